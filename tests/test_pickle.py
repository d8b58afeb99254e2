"""Every class pickles, copies and deep-copies through its constructor arguments and state, has
an informative repr, and refuses malformed state; pickled callables work across processes."""

import copy
import multiprocessing
import os
import pickle
import re

import pytest

import morvane
from morvane import _velkor


def _corpus():
    import tempfile

    root = tempfile.mkdtemp(prefix="morvane-pickle-")
    for name, text in [("a.txt", "Hello world. Bye now."), ("b.txt", "Second file.")]:
        with open(os.path.join(root, name), "w", encoding="utf-8") as f:
            f.write(text)
    return morvane.PlaintextCorpusReader(root)


def _fd():
    return morvane.FreqDist(["a", "b", "a", "ß"])


# One instance of every class, with state where the class has any.
INSTANCES = {
    "SpaceTokenizer": lambda: morvane.SpaceTokenizer(),
    "TabTokenizer": lambda: morvane.TabTokenizer(),
    "LineTokenizer": lambda: morvane.LineTokenizer(),
    "CharTokenizer": lambda: morvane.CharTokenizer(),
    "RegexpTokenizer": lambda: morvane.RegexpTokenizer(r"\s+", gaps=True, flags=2),
    "WhitespaceTokenizer": lambda: morvane.WhitespaceTokenizer(),
    "WordPunctTokenizer": lambda: morvane.WordPunctTokenizer(),
    "BlanklineTokenizer": lambda: morvane.BlanklineTokenizer(),
    "TreebankWordTokenizer": lambda: morvane.TreebankWordTokenizer(),
    "TreebankWordDetokenizer": lambda: morvane.TreebankWordDetokenizer(),
    "SnowballStemmer": lambda: morvane.SnowballStemmer("de"),
    "PorterStemmer": lambda: morvane.PorterStemmer(),
    "LancasterStemmer": lambda: morvane.LancasterStemmer(),
    "ISRIStemmer": lambda: morvane.ISRIStemmer(),
    "Cistem": lambda: morvane.Cistem(),
    "RSLPStemmer": lambda: morvane.RSLPStemmer(),
    "RegexpStemmer": lambda: morvane.RegexpStemmer(3),
    "WordNetLemmatizer": lambda: morvane.WordNetLemmatizer(),
    "ARLSTem": lambda: morvane.ARLSTem(),
    "ARLSTem2": lambda: morvane.ARLSTem2(),
    "FreqDist": _fd,
    "ConditionalFreqDist": lambda: _cfd(),
    "MLEProbDist": lambda: morvane.MLEProbDist(_fd()),
    "LaplaceProbDist": lambda: morvane.LaplaceProbDist(_fd(), 10),
    "PlaintextCorpusReader": _corpus,
    "TweetTokenizer": lambda: morvane.TweetTokenizer(preserve_case=False, reduce_len=True),
    "PunktSentenceTokenizer": lambda: _punkt(),
    "SExprTokenizer": lambda: morvane.SExprTokenizer("{}", strict=False),
    "ToktokTokenizer": lambda: morvane.ToktokTokenizer(),
    "MWETokenizer": lambda: morvane.MWETokenizer([["Do", "n't"], ["p.m", "."]], separator="~"),
    "TextTilingTokenizer": lambda: morvane.TextTilingTokenizer(w=2, k=1, demo_mode=True),
    "SentimentIntensityAnalyzer": lambda: morvane.SentimentIntensityAnalyzer(),
    "Chat": lambda: morvane.Chat([("(?i)stop", ["Why stop?"]), ("line", ["A line."])]),
}


def _punkt():
    t = morvane.PunktSentenceTokenizer()
    t.load({"abbrev_types": {"p.m"}, "sent_starters": {"next"},
            "collocations": frozenset({("a", "b")})})
    return t


def _cfd():
    cfd = morvane.ConditionalFreqDist()
    for c, s in [("x", "a"), ("x", "b"), ("y", "a")]:
        cfd.inc(c, s)
    return cfd


# What an instance answers, to compare an original with its copies.
def _behaviour(obj):
    name = type(obj).__name__
    if name == "MWETokenizer":
        return obj.tokenize(["Do", "n't", "stop", "at", "3", "p.m", "."])
    if name == "SentimentIntensityAnalyzer":
        return obj.polarity_scores("Don't stop, it's GREAT!")
    if name == "Chat":
        return obj.converse("Don't STOP the line")
    if name.endswith("Tokenizer") and hasattr(obj, "tokenize"):
        return obj.tokenize("Don't stop,\tit's 3 p.m.\n\nNext  line.")
    if name == "TreebankWordDetokenizer":
        return obj.detokenize(["Do", "n't", "stop", "."])
    if hasattr(obj, "stem"):
        return [obj.stem(w) for w in ("running", "Häuser", "wktbwn", "والكتاب")]
    if hasattr(obj, "lemmatize"):
        return obj.lemmatize("geese")
    if name == "FreqDist":
        return sorted(obj.most_common()), obj.N()
    if name == "ConditionalFreqDist":
        return sorted(obj.most_common()), obj.N()
    if name.endswith("ProbDist"):
        return [obj.prob(s) for s in ("a", "b", "z")], obj.samples()
    if name == "PlaintextCorpusReader":
        return obj.fileids(), obj.words()
    raise AssertionError(f"no behaviour probe for {name}")


def test_every_class_has_an_instance_here():
    classes = {n for n, o in vars(_velkor).items() if isinstance(o, type) and not n.startswith("_")}
    missing = classes - set(INSTANCES)
    assert not missing, f"add an instance of {sorted(missing)} to INSTANCES"


@pytest.mark.parametrize("name", sorted(INSTANCES))
def test_round_trips(name):
    if not hasattr(morvane, name):
        pytest.skip(f"{name} is not registered")
    obj = INSTANCES[name]()
    expected = _behaviour(obj)
    for clone in (pickle.loads(pickle.dumps(obj, protocol=p)) for p in (2, pickle.HIGHEST_PROTOCOL)):
        assert type(clone) is type(obj)
        assert _behaviour(clone) == expected
    assert _behaviour(copy.copy(obj)) == expected
    assert _behaviour(copy.deepcopy(obj)) == expected


@pytest.mark.parametrize("name", sorted(INSTANCES))
def test_reprs_are_informative(name):
    if not hasattr(morvane, name):
        pytest.skip(f"{name} is not registered")
    text = repr(INSTANCES[name]())
    assert " object at 0x" not in text
    assert name in text


@pytest.mark.parametrize("obj,text", [
    (morvane.PorterStemmer(), "PorterStemmer()"),
    (morvane.SnowballStemmer("english"), "SnowballStemmer('english')"),
    (morvane.RegexpStemmer(3), "RegexpStemmer(3)"),
    (morvane.RegexpTokenizer(r"\w+"), "RegexpTokenizer('\\\\w+', gaps=False, flags=0)"),
    (morvane.FreqDist(["a", "a"]), "<FreqDist with 1 samples and 2 outcomes>"),
])
def test_repr_shows_constructor_arguments(obj, text):
    assert repr(obj) == text


def test_copies_are_independent():
    fd = _fd()
    clone = copy.deepcopy(fd)
    clone.inc("a", 5)
    assert fd["a"] == 2 and clone["a"] == 7
    cfd = _cfd()
    other = pickle.loads(pickle.dumps(cfd))
    other.inc("z", "q")
    assert "z" not in cfd and "z" in other


@pytest.mark.parametrize("state,message", [
    (None, "expected a (version, state) tuple"),
    ((1,), "expected a (version, state) tuple"),
    (("1", []), "expected a (version, state) tuple"),
    ((99, []), "unsupported state version"),
    ((1, "ab"), "cannot be converted to a list"),
    ((1, [("a", -1)]), "invalid state for FreqDist"),
    ((1, [("a", "x")]), "invalid state for FreqDist"),
    ((1, [("a", 1, 2)]), "invalid state for FreqDist"),
    ((1, [("a", 2**64 - 1), ("b", 1)]), "invalid state for FreqDist"),
    ((1, [("a", 1), ("a", 1)]), "duplicate sample in state"),
])
def test_malformed_state_is_refused_and_changes_nothing(state, message):
    fd = _fd()
    before = _behaviour(fd)
    with pytest.raises(ValueError, match=re.escape(message)):
        fd.__setstate__(state)
    assert _behaviour(fd) == before


def test_hostile_reduce_round_trip_is_refused():
    # State crafted for one class and given to another is malformed state, not a crash.
    cfd_state = _cfd().__reduce__()[2]
    fd = _fd()
    with pytest.raises(ValueError):
        fd.__setstate__(cfd_state)
    assert _behaviour(fd) == _behaviour(_fd())


def _count(chunk):
    return morvane.FreqDist(chunk)


def test_across_processes():
    ctx = multiprocessing.get_context("spawn")
    words = ["running", "houses", "generously"] * 10
    texts = ["Don't stop.", "It's 5 p.m. Now."] * 5
    with ctx.Pool(2) as pool:
        stems = pool.map(morvane.SnowballStemmer("english").stem, words)
        tokens = pool.map(morvane.word_tokenize, texts)
        parts = pool.map(_count, [texts[i::2] for i in range(2)])
    assert stems == [morvane.SnowballStemmer("english").stem(w) for w in words]
    assert tokens == [morvane.word_tokenize(t) for t in texts]
    merged = parts[0] + parts[1]
    assert sorted(merged.most_common()) == sorted(morvane.FreqDist(texts).most_common())
