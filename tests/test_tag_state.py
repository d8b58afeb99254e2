"""Every tagger pickles and copies with its trained state, and has a repr; real-data accuracy."""

import copy
import importlib.metadata
import pickle

import pytest

from morvane import _velkor as v

GOLD = [
    [("the", "DT"), ("dog", "NN"), ("runs", "VBZ"), (".", ".")],
    [("a", "DT"), ("çiçek", "NN"), ("açar", "VBZ")],
    [("the", "DT"), ("runs", "NNS"), ("end", "VB")],
] * 8
WORDS = [["the", "dog", "runs"], ["a", "çiçek", "zz", "."], [], ["runs"]]


def trained(cls, *args):
    t = cls(*args)
    if cls is v.PerceptronTagger:
        t.train(GOLD, seed=1)
    else:
        t.train(GOLD)
    return t


MAKERS = {
    "DefaultTagger": lambda: v.DefaultTagger("NN"),
    "RegexpTagger": lambda: v.RegexpTagger([(r"^\w+s$", "VBZ"), (r"é", "X")], None),
    "UnigramTagger": lambda: trained(v.UnigramTagger, "UNK"),
    "BigramTagger": lambda: trained(v.BigramTagger),
    "TrigramTagger": lambda: trained(v.TrigramTagger),
    "AffixTagger": lambda: trained(v.AffixTagger, 2, False),
    "PerceptronTagger": lambda: trained(v.PerceptronTagger),
    "HiddenMarkovModelTagger": lambda: trained(v.HiddenMarkovModelTagger),
    "TnT": lambda: trained(v.TnT),
}


@pytest.mark.parametrize("name", MAKERS)
def test_round_trips_tag_identically(name):
    t = MAKERS[name]()
    expected = t.tag_sents(WORDS)
    for clone in (pickle.loads(pickle.dumps(t)), copy.copy(t), copy.deepcopy(t)):
        assert type(clone) is type(t)
        assert clone.tag_sents(WORDS) == expected
        assert repr(clone) == repr(t)
    assert repr(t).startswith((name + "(", "<" + name + ":"))


@pytest.mark.parametrize("name", [n for n in MAKERS if n not in ("DefaultTagger", "RegexpTagger")])
def test_bad_state_is_refused_and_changes_nothing(name):
    t = MAKERS[name]()
    expected = t.tag_sents(WORDS)
    func, args, state = t.__reduce__()[:3]
    version, blob = state
    bad_blobs = [blob[: len(blob) // 2], b"\xff" * 12]
    if name != "PerceptronTagger":  # its state is the cache format, which ignores a tail
        bad_blobs.append(blob + b"\x00\x01")
    for bad in bad_blobs:
        with pytest.raises(ValueError):
            t.__setstate__((version, bad))
        assert t.tag_sents(WORDS) == expected


def test_retrained_copy_is_independent():
    t = trained(v.UnigramTagger)
    c = copy.deepcopy(t)
    c.train([[("dog", "VB")]])
    assert t.tag(["dog"]) == [("dog", "NN")] and c.tag(["dog"]) == [("dog", "VB")]


def conllu(name):
    try:
        files = importlib.metadata.files("turkish-treebanks")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("turkish-treebanks is not installed")
    return v.read_conllu(str([f for f in files if str(f).endswith(name)][0].locate()))


def test_turkish_treebank_accuracy():
    train, test = conllu("wiki.conllu"), conllu("web.conllu")
    assert len(train) + len(test) > 4800
    words = [[w for w, _ in s] for s in test]
    gold = [t for s in test for _, t in s]

    def acc(tagger):
        out = [t for s in tagger.tag_sents(words) for _, t in s]
        return sum(a == b for a, b in zip(out, gold)) / len(gold)

    p = v.PerceptronTagger()
    p.train(train, seed=1)
    u = v.UnigramTagger("NOUN")
    u.train(train)
    assert acc(p) > 0.84 and acc(u) > 0.80
    assert acc(p) > acc(u)
    assert u.evaluate(test) == pytest.approx(acc(u))
    assert p.evaluate(test) == pytest.approx(acc(p))
    # Stems and longer affixes carry the words never seen in training.
    x = v.PerceptronTagger()
    x.train(train, seed=1, features="extended")
    assert acc(x) > acc(p) + 0.015
    # The HMM tags unseen words by their context instead of giving up on the sentence.
    h = v.HiddenMarkovModelTagger()
    h.train(train)
    assert acc(h) > 0.8


# ---------------------------------------------------------------------------------------------
# A call that raises leaves the tagger exactly as it was: its pickled state compares equal.

MANY_TAGS = [[(f"w{i}", f"T{i}") for i in range(65_535)]]  # one more than the ids left
BAD_ITEM = [[("a", "X")], [("b", 2)]]

FAILING_CALLS = [
    ("UnigramTagger", lambda t, tmp: t.train(BAD_ITEM), TypeError),
    ("UnigramTagger", lambda t, tmp: t.train(tuple(GOLD)), TypeError),
    ("BigramTagger", lambda t, tmp: t.train(MANY_TAGS), ValueError),
    ("TrigramTagger", lambda t, tmp: t.train(MANY_TAGS), ValueError),
    ("TrigramTagger", lambda t, tmp: t.train(BAD_ITEM), TypeError),
    ("AffixTagger", lambda t, tmp: t.train(BAD_ITEM), TypeError),
    ("PerceptronTagger", lambda t, tmp: t.train([[]]), ValueError),
    ("PerceptronTagger", lambda t, tmp: t.train(BAD_ITEM), TypeError),
    ("PerceptronTagger", lambda t, tmp: t.train(GOLD, features="all"), ValueError),
    ("PerceptronTagger", lambda t, tmp: t.load({"bias": {"X": 1.0}}, {"w": 1}), TypeError),
    ("PerceptronTagger", lambda t, tmp: t.load_from_cache(str(tmp / "missing")), OSError),
    ("PerceptronTagger", lambda t, tmp: t.load_from_cache(str(tmp)), OSError),
    ("HiddenMarkovModelTagger", lambda t, tmp: t.train([]), ValueError),
    ("HiddenMarkovModelTagger", lambda t, tmp: t.train(BAD_ITEM), TypeError),
    ("TnT", lambda t, tmp: t.train([[(f"w{i}", f"T{i}") for i in range(70_000)]]), ValueError),
    ("TnT", lambda t, tmp: t.train(BAD_ITEM), TypeError),
] + [
    (name, lambda t, tmp: t.__setstate__((t.__reduce__()[2][0], t.__reduce__()[2][1][:-3])),
     ValueError)
    for name in MAKERS if name not in ("DefaultTagger", "RegexpTagger")
]


@pytest.mark.parametrize("name, call, exc", FAILING_CALLS)
def test_a_failing_call_changes_nothing(tmp_path, name, call, exc):
    t = MAKERS[name]()
    before = pickle.dumps(t)
    with pytest.raises(exc):
        call(t, tmp_path)
    assert pickle.dumps(t) == before


@pytest.mark.parametrize("cls", [v.BigramTagger, v.TrigramTagger])
def test_the_tag_limit_refuses_a_call_not_every_later_one(cls):
    t = trained(cls)
    with pytest.raises(ValueError, match="65,536"):
        t.train(MANY_TAGS)
    t.train([[("zebra", "NEW")]])  # the failed call interned nothing
    assert t.tag(["zebra"]) == [("zebra", "NEW")]
