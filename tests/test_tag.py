"""Tagger common operations, DefaultTagger, RegexpTagger and the n-gram and affix taggers."""

import pytest

from _isolated import run_isolated
from morvane import _velkor as v

GOLD = [[("the", "DT"), ("dog", "NN"), ("the", "DT")]]


def trained(cls, data=GOLD, *args):
    t = cls(*args)
    t.train(data)
    return t


PARALLEL = [
    lambda: v.RegexpTagger([(r"ing$", "VBG"), (r"^[A-Z]", "NNP"), (".*", "NN")]),
    lambda: trained(v.UnigramTagger, GOLD),
    lambda: trained(v.BigramTagger, GOLD),
    lambda: trained(v.TrigramTagger, GOLD),
    lambda: trained(v.AffixTagger, GOLD),
]
ALL = PARALLEL + [lambda: v.DefaultTagger("NN")]


@pytest.mark.parametrize("make", ALL)
def test_tag_sents_equals_tag_in_order(make):
    t = make()
    words = ["the", "dog", "Sings", "running", "", "é\U0001F600", "the"]
    sents = [words[i % 5 : i % 7 + 1] for i in range(500)] + [[]]
    assert t.tag_sents(sents) == [t.tag(s) for s in sents]
    assert t.tag_sents(tuple(tuple(s) for s in sents[:3])) == [t.tag(s) for s in sents[:3]]
    assert t.tag([]) == [] and t.tag_sents([]) == []


@pytest.mark.parametrize("make", ALL)
@pytest.mark.parametrize(
    "method, arg, message",
    [
        ("tag", "word", "a str is not split"),
        ("tag", {"a"}, "'set' object is not an instance of 'Sequence'"),
        ("tag", ["a", 1], "'int' object is not an instance of 'str'"),
        ("tag_sents", [["a"], "b"], "a str is not split"),
        ("tag_sents", [["a"], [None]], "'NoneType' object is not an instance of 'str'"),
    ],
)
def test_bad_words_are_refused_before_tagging(make, method, arg, message):
    with pytest.raises(TypeError, match=message) as e:
        getattr(make(), method)(arg)
    name = "tokens" if method == "tag" else "sentences"
    assert e.value.__notes__ == [f"while processing '{name}'"]


def test_words_come_back_unchanged_and_tags_are_str():
    class S(str):
        pass

    out = v.DefaultTagger("NN").tag(["a", S("b")])
    assert out == [("a", "NN"), ("b", "NN")]
    assert type(out[1][0]) is str


def test_default_tagger():
    t = v.DefaultTagger("NN")
    assert t.tag(["a", "b"]) == [("a", "NN"), ("b", "NN")]
    assert t.evaluate([[("a", "NN"), ("b", "VB")]]) == 0.5
    assert t.evaluate([]) == 0.0 and t.evaluate([[]]) == 0.0
    assert t.evaluate(([("a", "NN")],)) == 1.0  # any sequence of gold sentences
    with pytest.raises(TypeError) as e:
        t.evaluate([[("a", "NN", "x")]])
    assert e.value.__notes__ == ["while processing 'tagged_sentences'"]
    assert repr(t) == "DefaultTagger('NN')"


def test_regexp_tagger_first_unanchored_match_wins():
    both = v.RegexpTagger([(r"ing$", "VBG"), (r".*", "NN")])
    assert both.tag(["running", "ingot"]) == [("running", "VBG"), ("ingot", "NN")]
    only = v.RegexpTagger([(r"ing$", "VBG")], None)
    assert only.tag(["ingot"]) == [("ingot", "")]
    assert v.RegexpTagger([("a", "A")]).tag(["cat"]) == [("cat", "A")]
    assert v.RegexpTagger([(r"^\w+$", "W")]).tag(["हिन्दी", "a b"]) == [("हिन्दी", "W"), ("a b", "")]
    assert v.RegexpTagger([], "NN").tag(["x"]) == [("x", "")]  # _backoff has no effect


@pytest.mark.parametrize(
    "pattern, message",
    [("(", "missing closing parenthesis"), (r"(a)\1", "back-references"), ("(?=a)", "look")],
)
def test_regexp_tagger_bad_pattern(pattern, message):
    with pytest.raises(ValueError, match=message):
        v.RegexpTagger([("a", "A"), (pattern, "X")])


def test_regexp_tagger_match_limit_is_an_error_not_a_hang():
    t = v.RegexpTagger([(r"^(a|a)*$", "X")])
    with pytest.raises(ValueError):
        t.tag_sents([["a" * 40 + "b"]] * 4)


# A word on which the pattern backtracks for about a million steps: well inside the budget of
# a call that tags it alone, while 400 of them in one call are not. Each call pays for all its
# words from one budget, the batch on the thread pool included.
@pytest.mark.parametrize(
    "call",
    [
        "t.tag([WORD] * 400)",
        "t.tag_sents([[WORD] * 10] * 40)",
        "t.evaluate([[(WORD, 'X')] * 10] * 40)",
    ],
)
def test_regexp_tagger_pays_for_the_whole_call_from_one_budget(call):
    out = run_isolated(
        f"""
        from morvane import RegexpTagger
        WORD = "a" * 24 + "b"
        t = RegexpTagger([(r"^(a|aa)+$", "X")])
        assert t.tag([WORD]) == [(WORD, "")]
        try:
            {call}
        except ValueError as e:
            print(e)
        """,
        timeout=20,
        memory_mb=1024,
    )
    assert out.stdout.startswith("regex match limit exceeded: pattern '^(a|aa)+$'"), out


@pytest.mark.parametrize("make", PARALLEL)
def test_evaluate_rules(make):
    t = make()
    assert t.evaluate([]) == 0.0 and t.evaluate([[]]) == 0.0
    gold = [("the", "DT"), ("dog", "NN")]
    assert t.evaluate([gold, 5, [("x",)], gold]) == t.evaluate([gold])  # bad items skipped
    with pytest.raises(TypeError, match="'tuple' object is not an instance of 'list'") as e:
        t.evaluate((gold,))
    assert e.value.__notes__ == ["while processing 'sentences'"]


@pytest.mark.parametrize("exc", [KeyboardInterrupt, MemoryError])
def test_evaluate_skips_bad_items_but_not_an_interrupt(exc):
    class Raising:  # a sequence whose conversion runs Python code that raises
        def __len__(self):
            return 1

        def __getitem__(self, i):
            raise exc

    t = trained(v.UnigramTagger)
    with pytest.raises(exc):
        t.evaluate([[("the", "DT")], Raising()])


def test_unigram_tagger():
    t = trained(v.UnigramTagger)
    assert t.tag(["the", "dog", "cat"]) == [("the", "DT"), ("dog", "NN"), ("cat", "DT")]
    assert trained(v.UnigramTagger, GOLD, "X").tag(["cat"]) == [("cat", "X")]
    assert v.UnigramTagger().tag(["a"]) == [("a", "")]
    t.train([[("cat", "NN"), ("cat", "NN"), ("cat", "VB")]])  # merges, default moves to NN
    assert t.tag(["the", "cat", "zz"]) == [("the", "DT"), ("cat", "NN"), ("zz", "NN")]
    t.train([])
    assert t.tag(["zz"]) == [("zz", "")]
    assert t.evaluate([[("the", "DT"), ("cat", "VB")]]) == 0.5


def test_unigram_train_conversion_failure_changes_nothing():
    t = trained(v.UnigramTagger)
    with pytest.raises(TypeError):
        t.train([[("a", "X")], [("b", 2)]])
    assert t.tag(["a", "zz"]) == [("a", "DT"), ("zz", "DT")]


@pytest.mark.parametrize("cls", [v.BigramTagger, v.TrigramTagger])
def test_sequence_taggers(cls):
    t = cls()
    assert t.tag(["a", "b"]) == [("a", "NN"), ("b", "NN")]
    t.train([])
    assert t.tag(["a"]) == [("a", "NN")]
    t.train([[("a", "X"), ("b", "Y")]])
    assert t.tag(["a", "b"]) == [("a", "X"), ("b", "Y")]
    # A word after an unseen first word falls back: the most frequent tag (tie: X or Y).
    assert t.tag(["zz", "b"])[1][1] in ("X", "Y")
    assert cls("ignored").tag(["a"]) == [("a", "NN")]


def test_bigram_context_and_merge():
    t = v.BigramTagger()
    t.train([[("I", "PRP"), ("can", "MD")], [("a", "DT"), ("can", "NN")], [("x", "NN")]])
    assert t.tag(["I", "can"])[1] == ("can", "MD")
    assert t.tag(["a", "can"])[1] == ("can", "NN")
    t.train([[("<S>", "<S>"), ("q", "NN")]])  # "<S>" and "NN" share the constants' ids
    assert t.tag(["<S>", "q"]) == [("<S>", "<S>"), ("q", "NN")]
    assert t.tag(["I", "can"])[1] == ("can", "MD")  # earlier contexts kept


def test_trigram_uses_two_tags_of_context():
    t = v.TrigramTagger()
    t.train([[("a", "A"), ("b", "B"), ("c", "C1")], [("x", "X"), ("b", "B"), ("c", "C2")]])
    assert t.tag(["a", "b", "c"])[2] == ("c", "C1")
    assert t.tag(["x", "b", "c"])[2] == ("c", "C2")


def test_too_many_tags_is_an_error_not_a_wrap():
    t = v.BigramTagger()
    sent = [(f"w{i}", f"T{i}") for i in range(70_000)]
    with pytest.raises(ValueError, match="65,536"):
        t.train([sent])


@pytest.mark.parametrize(
    "args, data, words, tags",
    [
        ((), [[("running", "VBG"), ("sing", "NN")]], ["going", "cat"], ["NN", ""]),
        ((3,), [[("is", "VBZ")]], ["is", "his"], ["VBZ", ""]),
        ((2, False), [[("unhappy", "JJ")]], ["under", "x"], ["JJ", ""]),
        ((0,), [[("a", "X"), ("b", "Y")]], ["zz", ""], ["Y", "Y"]),
        ((2,), [[("kılığı", "N")]], ["ğı", "ığı"], ["N", "N"]),  # characters, not bytes
    ],
)
def test_affix_tagger(args, data, words, tags):
    t = trained(v.AffixTagger, data, *args)
    assert [tag for _, tag in t.tag(words)] == tags


@pytest.mark.parametrize(
    "call, exc",
    [
        (lambda: v.AffixTagger(-1), OverflowError),
        (lambda: v.AffixTagger(1.5), TypeError),
        (lambda: v.AffixTagger(3, 1), TypeError),
        (lambda: v.UnigramTagger(5), TypeError),
        (lambda: v.BigramTagger(b"x"), TypeError),
        (lambda: v.RegexpTagger([("a", "b")], 1), TypeError),
        (lambda: v.RegexpTagger([("a",)]), TypeError),
    ],
)
def test_constructor_arguments_are_checked(call, exc):
    with pytest.raises(exc):
        call()


def test_huge_sentence():
    words = ["the", "dog"] * 500_000
    for t in (trained(v.UnigramTagger), trained(v.TrigramTagger), v.DefaultTagger("X")):
        out = t.tag(words)
        assert len(out) == 1_000_000 and out[-1][0] == "dog"
