"""PunktSentenceTokenizer: the fixed rule and the loaded Punkt rules."""

import copy
import pickle

import pytest


@pytest.fixture
def P(velkor):
    return velkor.PunktSentenceTokenizer


def loaded(P, **params):
    t = P()
    t.load(params)
    return t


@pytest.mark.parametrize(
    "text, expected",
    [
        ("Hi. You  ", ["Hi.", "You  "]),
        ("It costs 3.50 now", ["It costs 3.50 now"]),
        ("", []),
        ("   \n", []),
        ("Hi.\tYou", ["Hi.\tYou"]),
        ('He said "Hi." Then', ['He said "Hi.', '" Then']),
        ("Go! Now? Yes.\nNo", ["Go!", "Now?", "Yes.", "No"]),
        ("Stop. ", ["Stop."]),
        ("A.  \u3000 B", ["A.", "B"]),
    ],
)
def test_fixed_rule(P, text, expected):
    assert P().tokenize(text) == expected
    assert P().sentences_from_text(text) == expected


def test_fixed_rule_spans(P):
    assert P().span_tokenize("Hi. You  ") == [(0, 3), (4, 9)]
    assert P().span_tokenize("é. b") == [(0, 3), (4, 5)]


@pytest.mark.parametrize(
    "params, text, expected",
    [
        ({"abbrev_types": {"dr"}, "sent_starters": {"the"}}, "I saw Dr. Smith. The end.",
         ["I saw Dr. Smith.", "The end."]),
        ({"abbrev_types": {"dr"}, "sent_starters": {"the"}}, "Ask Dr. The expert.",
         ["Ask Dr.", "The expert."]),
        ({"abbrev_types": {"dr"}}, "Ask Dr. the man.", ["Ask Dr. the man."]),
        ({"abbrev_types": {"dr"}}, "Ask Dr.", ["Ask Dr."]),
        ({}, "See U.S. Army. ok", ["See U.S. Army.", "ok"]),
        ({}, "See U.S. 5 ok", ["See U.S.", "5 ok"]),
        ({}, "See U.S. Élan", ["See U.S.", "Élan"]),  # non-ASCII capital
        ({}, "Wait... ok", ["Wait... ok"]),
        ({}, "Wow!Really", ["Wow!", "Really"]),
        ({}, "  Hello. World.  ", ["  Hello.", "World."]),
        ({}, "   ", ["   "]),
        ({}, "", [""]),
        ({"abbrev_types": {"u.s"}}, "See U.S. Army.", ["See U.S. Army."]),  # lowercased, stripped
        ({"abbrev_types": {"Ét"}}, "Ét. Bon", ["Ét. Bon"]),
        ({"abbrev_types": {"ét"}}, "ÉT. élan", ["ÉT. élan"]),
    ],
)
def test_loaded_rules(P, params, text, expected):
    t = loaded(P, **params)
    assert t.tokenize(text) == expected
    assert [text[a:b] for a, b in t.span_tokenize(text)] == expected or not text.isascii()


def test_loaded_empty_text_span(P):
    assert loaded(P).span_tokenize("") == [(0, 0)]
    assert P().span_tokenize("") == []


def test_load_tolerates_malformed_values(P):
    t = P()
    t.load(None)  # nothing changes: still the fixed rule
    assert t.tokenize("") == []
    t.load({"collocations": {("a", "b")}, "abbrev_types": ["dr"], "sent_starters": {1, "the"}})
    assert t.tokenize("") == [""]  # loaded mode, even with empty sets
    assert t.tokenize("Dr. Smith.") == ["Dr.", "Smith."]  # the list was ignored
    t.load({"abbrev_types": frozenset({"dr"})})
    assert t.tokenize("Dr. Smith.") == ["Dr.", "Smith."]
    t.load({"abbrev_types": {"dr", 3, None}, "collocations": frozenset({("a", "b"), ("c",), 5})})
    assert t.tokenize("Dr. Smith.") == ["Dr. Smith."]
    t.load({})  # replaces every set
    assert t.tokenize("Dr. Smith.") == ["Dr.", "Smith."]


def test_load_refuses_non_dict(P):
    with pytest.raises(TypeError, match="'list' object is not an instance of 'dict'") as e:
        P().load([])
    assert e.value.__notes__ == ["while processing 'params'"]


def test_constructor_ignores_training(P):
    assert P(train_text="Some text.", language="german").tokenize("A. B") == ["A.", "B"]
    with pytest.raises(TypeError):
        P(train_text=3)


def test_pickle_copy_repr(P):
    t = loaded(P, abbrev_types={"dr"}, sent_starters={"the"}, collocations=frozenset({("a", "b")}))
    text = "Ask Dr. The expert. I saw Dr. Smith."
    for clone in (pickle.loads(pickle.dumps(t)), copy.copy(t), copy.deepcopy(t)):
        assert clone.tokenize(text) == t.tokenize(text)
        assert repr(clone) == repr(t)
    assert repr(t) == (
        "PunktSentenceTokenizer(<1 abbreviation types, 1 collocations, 1 sentence starters>)"
    )
    fresh = pickle.loads(pickle.dumps(P()))
    assert repr(fresh) == "PunktSentenceTokenizer()"
    assert fresh.tokenize("") == []


@pytest.mark.parametrize("cut", [1, 2, 5])
def test_bad_state_leaves_instance_intact(P, cut):
    t = loaded(P, abbrev_types={"dr"})
    version, blob = t.__reduce__()[2]
    with pytest.raises(ValueError, match="^invalid state for PunktSentenceTokenizer: "):
        t.__setstate__((version, blob[:-cut]))
    with pytest.raises(ValueError, match="trailing bytes"):
        t.__setstate__((version, blob + b"x"))
    assert t.tokenize("Dr. Smith.") == ["Dr. Smith."]


def test_long_prose_matches_spans(P):
    text = "The cat sat. It was happy! Was it? Yes. " * 5000
    t = loaded(P)
    spans = t.span_tokenize(text)
    assert len(spans) == 20000
    assert [text[a:b] for a, b in spans] == t.tokenize(text)
