"""RegexpParser: chunk grammar reading and IOB chunking."""

import pytest

from _isolated import run_isolated
from morvane import RegexpParser


def tagged(text):
    return [tuple(w.rsplit("/", 1)) for w in text.split()]


def iob(grammar, text):
    return [t[2] for t in RegexpParser(grammar).parse(tagged(text))]


@pytest.mark.parametrize(
    "grammar, text, tags",
    [
        # quantifiers between tags are skipped: exactly DT, JJ, NN
        ("NP: {<DT>?<JJ>*<NN>}", "the/DT big/JJ dog/NN", ["B-NP", "I-NP", "I-NP"]),
        ("NP: {<DT>?<JJ>*<NN>}", "the/DT dog/NN", ["O", "O"]),
        ("NP: {<NN.*>}", "a/NN b/NNS c/NNP d/VB", ["B-NP", "B-NP", "B-NP", "O"]),
        ("X: {<.*>}", "a/NN b/.", ["B-X", "B-X"]),
        # "|" alternates over the anchored expression: ^NN|VB$
        ("X: {<NN|VB>}", "a/NNS b/XVB c/VBD d/XNN", ["B-X", "B-X", "O", "O"]),
        ("NP: {<DT><NN>}", "a/DT b/NN c/DT d/NN", ["B-NP", "I-NP", "B-NP", "I-NP"]),
        # literal characters: "$", "+" and brackets match themselves
        ("X: {<PRP$>}", "his/PRP$ it/PRP", ["B-X", "O"]),
        ("X: {<-LRB->}", "(/-LRB-", ["B-X"]),
        ("X: {<A+>}", "a/A+ b/AA", ["B-X", "O"]),
        # a later rule overwrites an earlier chunk where they overlap
        ("NP: {<DT><NN>}\nVP: {<NN><VB>}", "a/DT b/NN c/VB", ["B-NP", "B-VP", "I-VP"]),
        ("# comments only\n\n", "a/DT", ["O"]),
        ("NP: {}", "a/DT", ["O"]),
        ("NP: { < DT > }", "a/DT", ["B-NP"]),
        ("NP: {<DT><NN>} trailing", "a/DT b/NN", ["B-NP", "I-NP"]),
        ("NP: {<Ñ>}", "a/Ñ", ["B-NP"]),
    ],
)
def test_chunking(grammar, text, tags):
    assert iob(grammar, text) == tags


def test_triples_and_empty_sentence():
    p = RegexpParser("NP: {<DT><NN>}")
    assert p.parse([("the", "DT"), ("dog", "NN"), ("ran", "VBD")]) == [
        ("the", "DT", "B-NP"),
        ("dog", "NN", "I-NP"),
        ("ran", "VBD", "O"),
    ]
    assert p.parse([]) == []
    assert p.parse((("a", "DT"),)) == [("a", "DT", "O")]


@pytest.mark.parametrize(
    "grammar, message",
    [
        ("NP {<DT>}", "Expected 'LABEL: pattern' format, got: NP {<DT>}"),
        ("NP: <DT>}", "Expected '{' in rule: NP: <DT>}"),
        ("NP: {<DT>", "Expected '}' in rule: NP: {<DT>"),
        ("NP: {<DT><NN>*}", "Expected '<' in pattern, got: * in rule: NP: {<DT><NN>*}"),
        ("  NP: {<DT}  ", "Expected '>' closing tag in pattern: <DT in rule: NP: {<DT}"),
        ("NP: {>DT<}", "Expected '>' closing tag in pattern: >DT< in rule: NP: {>DT<}"),
    ],
)
def test_bad_grammar(grammar, message):
    with pytest.raises(ValueError) as e:
        RegexpParser(grammar)
    assert str(e.value) == message


def test_invalid_tag_pattern():
    with pytest.raises(ValueError, match=r"^Invalid tag pattern \*\*: .+ in rule: NP: \{<\*\*>\}$"):
        RegexpParser("NP: {<**>}")


def test_one_budget_pays_for_every_distinct_tag():
    # The pattern backtracks for about a million steps on each of these tags: one tag is well
    # inside the budget of a call, two hundred distinct ones in one call are not.
    out = run_isolated(
        """
        from morvane import RegexpParser
        tags = ["a" * 30 + "c" + str(i) for i in range(200)]
        assert RegexpParser("NP: {<a*a*a*a*a*a*>}").parse([("w", tags[0])]) == [("w", tags[0], "O")]
        try:
            print(RegexpParser("NP: {<a*a*a*a*a*a*>}").parse([("w", t) for t in tags])[0])
        except ValueError as e:
            print(e)
        """,
        timeout=20,
        memory_mb=1024,
    )
    assert out.stdout.startswith("regex match limit exceeded: pattern '^a*a*a*a*a*a*$'"), out


@pytest.mark.parametrize(
    "tokens",
    ["the/DT", [("a", "DT", "x")], [["a", "DT"]], [("a", 1)], {("a", "DT")}],
)
def test_argument_errors(tokens):
    with pytest.raises(TypeError) as e:
        RegexpParser("NP: {<DT>}").parse(tokens)
    assert "while processing 'tokens'" in e.value.__notes__


def test_pickle_copy_and_repr():
    import copy
    import pickle

    p = RegexpParser("NP: {<DT><NN>}")
    assert repr(p) == "RegexpParser('NP: {<DT><NN>}')"
    tokens = tagged("a/DT b/NN")
    for clone in (pickle.loads(pickle.dumps(p)), copy.copy(p), copy.deepcopy(p)):
        assert clone.parse(tokens) == p.parse(tokens)
