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


# ---------------------------------------------------------------------------------------------
# Training, parameters() and the shipped English parameters

import random  # noqa: E402
import textwrap  # noqa: E402

import morvane  # noqa: E402
from _isolated import run_interrupted  # noqa: E402

WORDS = ("the cat saw a dog in garden we found old house near river it was quiet and calm "
         "people walked there every morning with friends").split()
STARTERS = ("The", "It", "We", "People", "Every")


def training_text(sentences=400, seed=7):
    """Prose with three obvious abbreviations: "Dr." before names, "approx." before numbers,
    "etc." before commas; every sentence ends in a word that also occurs without a period."""
    rng = random.Random(seed)
    out = []
    for i in range(sentences):
        words = [rng.choice(STARTERS)] + [rng.choice(WORDS) for _ in range(rng.randint(5, 12))]
        if i % 3 == 0:
            words.insert(2, f"Dr. {rng.choice(['Brown', 'Smith', 'Jones', 'Lee'])}")
        if i % 5 == 0:
            words.insert(3, f"approx. {rng.randint(2, 99)} days")
        if i % 7 == 0:
            words.insert(4, "cats, dogs, etc., and")
        out.append(" ".join(words) + rng.choice([".", ".", ".", "!", "?"]))
    return " ".join(out)


@pytest.fixture(scope="module")
def trained():
    t = morvane.PunktSentenceTokenizer()
    t.train(training_text())
    return t


def test_train_learns_abbreviations_and_starters(trained):
    params = trained.parameters()
    assert {"dr", "approx", "etc"} <= params["abbrev_types"]
    # Words that end sentences here also occur inside them: no abbreviations.
    assert not params["abbrev_types"] & set(WORDS)
    assert {"the", "it", "we"} <= params["sent_starters"]
    assert "brown" not in params["sent_starters"]
    assert isinstance(params["collocations"], frozenset)
    assert trained.tokenize("I met Dr. Brown at home. It took approx. 5 days, etc., and "
                            "more. We left.") == [
        "I met Dr. Brown at home.", "It took approx. 5 days, etc., and more.", "We left."]


def test_train_replaces_parameters_and_keeps_constructor_inert():
    t = morvane.PunktSentenceTokenizer(train_text=training_text())  # ignored, as before
    assert t.parameters() is None and t.tokenize("") == []
    t.load({"abbrev_types": {"zzz"}, "sent_starters": {"qqq"}})
    t.train(training_text())
    params = t.parameters()
    assert "zzz" not in params["abbrev_types"] and "qqq" not in params["sent_starters"]
    # Text without periods or words still switches to the learned (empty) parameters.
    for text in ("", "   ", "no periods at all", "!!! ???", "... ."):
        t.train(text)
        assert t.parameters() == {"abbrev_types": set(), "collocations": frozenset(),
                                  "sent_starters": set()} or text == "no periods at all"
        assert t.tokenize("") == [""]


def test_train_refuses_non_str():
    with pytest.raises(TypeError) as e:
        morvane.PunktSentenceTokenizer().train(b"Dr. Smith.")
    assert e.value.__notes__ == ["while processing 'text'"]


def test_parameters_round_trip_through_load_and_pickle(trained):
    params = trained.parameters()
    assert set(params) == {"abbrev_types", "collocations", "sent_starters"}
    copy_ = morvane.PunktSentenceTokenizer()
    copy_.load(params)
    assert copy_.parameters() == params
    text = training_text(60, seed=11)
    assert copy_.span_tokenize(text) == trained.span_tokenize(text)
    for clone in (pickle.loads(pickle.dumps(trained)), copy.deepcopy(trained)):
        assert clone.parameters() == params
        assert clone.span_tokenize(text) == trained.span_tokenize(text)
    # An unloaded tokenizer has no parameters: load(None) leaves a fresh one as it is.
    fresh = morvane.PunktSentenceTokenizer()
    assert fresh.parameters() is None
    fresh.load(morvane.PunktSentenceTokenizer().parameters())
    assert fresh.tokenize("") == []


def test_non_ascii_types_are_lowercased_and_learned():
    text = " ".join(f"Çok güzel bir gün vb. şeyler {i} kez oldu. Örn. Ahmet geldi."
                    for i in range(40))
    t = morvane.PunktSentenceTokenizer()
    t.train(text)
    abbrevs = t.parameters()["abbrev_types"]
    assert {"vb", "örn"} <= abbrevs
    assert t.tokenize("Elma vb. meyveler. Örn. Ahmet geldi.") == [
        "Elma vb. meyveler.", "Örn. Ahmet geldi."]


def test_ctrl_c_stops_training_and_keeps_parameters():
    code, out, err, seconds = run_interrupted(textwrap.dedent("""
        import morvane
        t = morvane.PunktSentenceTokenizer()
        t.load({"abbrev_types": {"zzz"}})
        before = t.parameters()
        text = "Dr. Smith saw 123 items today. It was fine, etc., and more. " * 1_500_000
        print("ready", flush=True)
        try:
            t.train(text)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted", t.parameters() == before)
    """), delay=0.3, timeout=60)
    assert out.split() == ["ready", "interrupted", "True"], err


# Standard English boundary cases for the shipped parameters.
ENGLISH_CASES = [
    ("Dr. Smith arrived late. He sat down.", ["Dr. Smith arrived late.", "He sat down."]),
    ("Mr. and Mrs. Jones met Dr. Brown.", ["Mr. and Mrs. Jones met Dr. Brown."]),
    ("The U.S. Army left. The war ended.", ["The U.S. Army left.", "The war ended."]),
    ("She lives in the U.S. It is big.", ["She lives in the U.S.", "It is big."]),
    ("J. R. R. Tolkien wrote it. Then he slept.", ["J. R. R. Tolkien wrote it.",
                                                   "Then he slept."]),
    ("President John F. Kennedy spoke.", ["President John F. Kennedy spoke."]),
    ("Use a tool, e.g. a hammer. It works.", ["Use a tool, e.g. a hammer.", "It works."]),
    ("Bring pens, paper, etc. and a bag.", ["Bring pens, paper, etc. and a bag."]),
    ("It costs 3.50 dollars. We paid.", ["It costs 3.50 dollars.", "We paid."]),
    ("Version 2.0 is out. Update now!", ["Version 2.0 is out.", "Update now!"]),
    ("We won 3 games. Then we lost 2.", ["We won 3 games.", "Then we lost 2."]),
    ("Is it done? Yes. Go home!", ["Is it done?", "Yes.", "Go home!"]),
    ("He woke at 7 a.m. and left.", ["He woke at 7 a.m. and left."]),
    ("Wait... what happened?", ["Wait... what happened?"]),
]


@pytest.mark.parametrize("text, expected", ENGLISH_CASES)
def test_shipped_english_parameters(text, expected):
    assert morvane.load_punkt("english").tokenize(text) == expected


def test_load_punkt_gives_fresh_tokenizers_and_refuses_unknown_languages():
    a, b = morvane.load_punkt(), morvane.load_punkt("english")
    assert a is not b and a.parameters() == b.parameters()
    a.load({})
    assert b.parameters()["abbrev_types"]  # the cached parameters were not shared
    with pytest.raises(ValueError, match="no Punkt parameters for language 'klingon'"):
        morvane.load_punkt("klingon")
    with pytest.raises(TypeError):
        morvane.load_punkt(3)
