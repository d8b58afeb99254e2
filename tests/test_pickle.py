"""Every class pickles, copies and deep-copies through its constructor arguments and state, has
an informative repr, and refuses malformed state; pickled callables work across processes."""

import copy
import multiprocessing
import os
import pickle
import re

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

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
    **{name: (lambda name=name: _model(name)) for name in
       ("MLE", "Lidstone", "Laplace", "KneserNeyInterpolated", "WittenBellInterpolated",
        "StupidBackoff")},
    "KneserNeyLM": lambda: _model("KneserNeyLM"),
    **{f"{n}CollocationFinder": (lambda n=n: _finder(n)) for n in ("Bigram", "Trigram", "Quadgram")},
    "PerceptronTagger": lambda: _trained(morvane.PerceptronTagger()),
    "DefaultTagger": lambda: morvane.DefaultTagger("NN"),
    "UnigramTagger": lambda: _trained(morvane.UnigramTagger("UNK")),
    "BigramTagger": lambda: _trained(morvane.BigramTagger()),
    "TrigramTagger": lambda: _trained(morvane.TrigramTagger()),
    "AffixTagger": lambda: _trained(morvane.AffixTagger(2, False)),
    "RegexpTagger": lambda: morvane.RegexpTagger([(r"s$", "VBZ"), (r"^\w+$", "W")]),
    "TnT": lambda: _trained(morvane.TnT()),
    "HiddenMarkovModelTagger": lambda: _trained(morvane.HiddenMarkovModelTagger()),
    "TweetTokenizer": lambda: morvane.TweetTokenizer(preserve_case=False, reduce_len=True),
    "PunktSentenceTokenizer": lambda: _punkt(),
    "SExprTokenizer": lambda: morvane.SExprTokenizer("{}", strict=False),
    "ToktokTokenizer": lambda: morvane.ToktokTokenizer(),
    "MWETokenizer": lambda: morvane.MWETokenizer([["Do", "n't"], ["p.m", "."]], separator="~"),
    "TextTilingTokenizer": lambda: morvane.TextTilingTokenizer(w=2, k=1, demo_mode=True),
    "SentimentIntensityAnalyzer": lambda: morvane.SentimentIntensityAnalyzer(),
    "Chat": lambda: morvane.Chat([("(?i)stop", ["Why stop?"]), ("line", ["A line."])]),
    "Tree": lambda: morvane.Tree.from_string("(S (NP a) (VP b))"),
    "CFG": lambda: morvane.CFG.from_string("S -> NP VP\nNP -> 'John'\nVP -> 'runs'"),
    "EarleyChartParser": lambda: morvane.EarleyChartParser(),
    "RegexpParser": lambda: morvane.RegexpParser("NP: {<DT><NN>}"),
    "Category": lambda: morvane.from_string("(S\\NP)/NP"),
    "CCGLexicon": lambda: morvane.CCGLexicon([("John", "NP"), ("runs", "S\\NP")]),
    "CCGChartParser": lambda: morvane.CCGChartParser(
        morvane.CCGLexicon([("John", "NP"), ("runs", "S\\NP")]), max_span=4),
    "NaiveBayesClassifier": lambda: _classifier(morvane.NaiveBayesClassifier()),
    "MaxentClassifier": lambda: _classifier(morvane.MaxentClassifier()),
    "TextCat": lambda: morvane.TextCat(),
    "SentenceStream": lambda: _stream("Ask Dr. Smith. The end. Dr."),
    "KMeansClusterer": lambda: _clusterer(),
    "ProverResult": lambda: morvane.ResolutionProver().prove("q", ["p", "-p | q"]),
    "TableauProver": lambda: morvane.TableauProver(max_depth=7),
    "ResolutionProver": lambda: morvane.ResolutionProver(max_iterations=3),
    "DiscourseThread": lambda: _thread(),
    "DefaultRule": lambda: morvane.DefaultRule("bird", "fly", "fly", name="r1"),
    "DefaultReasoner": lambda: morvane.DefaultReasoner(
        [morvane.DefaultRule("", "p", "p"), morvane.DefaultRule("", "np", "~p")], max_extensions=4),
    "ClosedWorldReasoner": lambda: morvane.ClosedWorldReasoner(["b", "a", "b"]),
}


def _thread():
    t = morvane.DiscourseThread()
    t.add_drs("([x],[man(x)])")
    t.add_drs("([x,y],[walks(x),dog(y)])")
    return t

# Classes whose repr is a fixed text form of their own: the slash notation of a category,
# "r1: bird : fly / fly" for a default rule.
FIXED_REPRS = {"Category", "DefaultRule"}

# Classes that have no instances: their class object pickles by reference.
NO_INSTANCES = {"BigramAssocMeasures"}


def _model(name):
    cls = getattr(morvane, name)
    lm = cls(3, 0.5) if name in ("Lidstone", "StupidBackoff") else cls(3)
    lm.fit([["the", "cat", "sat"], ["the", "dog", "sat", "down"]])
    return lm


def _finder(n):
    return getattr(morvane, f"{n}CollocationFinder").from_words(
        "the cat sat on the mat and the cat ran".split())

_TAGGED = [[("the", "DT"), ("dog", "NN"), ("runs", "VBZ")], [("a", "DT"), ("çiçek", "NN")]] * 3


def _trained(tagger):
    tagger.train(_TAGGED)
    return tagger


def _punkt():
    t = morvane.PunktSentenceTokenizer()
    t.load({"abbrev_types": {"p.m"}, "sent_starters": {"next"},
            "collocations": frozenset({("a", "b")})})
    return t


def _stream(text):
    s = morvane.SentenceStream(_punkt())
    s.feed(text)
    return s


def _classifier(clf):
    clf.train([({"w": "ß", "x": "1"}, "a"), ({"w": "b"}, "b"), ({"x": "1"}, "a")])
    return clf


def _clusterer():
    km = morvane.KMeansClusterer(2, 10)
    km.cluster([[0.0, 1.0], [5.0, 5.0], [0.5, 1.5], [6.0, 4.0]])
    return km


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
    if hasattr(obj, "tag_sents"):
        return obj.tag_sents([["the", "dog", "runs"], ["a", "çiçek", "zz"], []])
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
    if hasattr(obj, "logscore"):
        return [obj.score(w, ["the", "cat"]) for w in ("sat", "ran", "zzz")], obj.vocab_size()
    if name.endswith("CollocationFinder"):
        return obj.nbest("pmi", 5), obj.score_ngrams("likelihood_ratio")
    if name in ("Tree", "Category"):
        return str(obj), repr(obj)
    if name == "CFG":
        return str(obj), morvane.EarleyChartParser().parse(obj, ["John", "runs"])
    if name == "EarleyChartParser":
        return obj.parse(morvane.CFG.from_string("S -> 'a' S | 'a'"), ["a", "a"])
    if name == "RegexpParser":
        return obj.parse([("the", "DT"), ("dog", "NN")])
    if name == "CCGLexicon":
        return obj.entries()
    if name == "CCGChartParser":
        return obj.parse(["John", "runs"])
    if name.endswith("Classifier"):
        return obj.labels(), obj.prob_classify({"w": "ß"}), obj.show_most_informative_features(5)
    if name == "SentenceStream":
        # Runs a stream restored from the state, leaving obj as it is.
        fresh = morvane.SentenceStream(morvane.PunktSentenceTokenizer())
        fresh.__setstate__(obj.__reduce__()[2])
        return repr(obj), fresh.feed(" Who was next. It"), fresh.close()
    if name == "TextCat":
        return obj.guess_language_scores("Activez les touches rebond pour ignorer les appuis.")
    if name == "KMeansClusterer":
        return obj.centroids(), obj.labels(), obj.classify([4.0, 4.0])
    if name == "ProverResult":
        return obj.success, obj.proof, str(obj)
    if name.endswith("Prover"):
        return repr(obj), str(obj.prove("q", ["p", "-p | q"])), str(obj.prove("p", ["p"]))
    if name == "DiscourseThread":
        return obj.get_drss(), obj.merge(), obj.to_fol()
    if name == "DefaultRule":
        return str(obj), obj.prerequisite, obj.justification, obj.consequent, obj.name
    if name == "DefaultReasoner":
        return obj.extensions(), [str(r) for r in obj.rules()]
    if name == "ClosedWorldReasoner":
        return obj.facts(), obj.negative_facts(), obj.query("a")
    raise AssertionError(f"no behaviour probe for {name}")


def test_every_class_has_an_instance_here():
    classes = {n for n, o in vars(_velkor).items() if isinstance(o, type) and not n.startswith("_")}
    missing = classes - set(INSTANCES) - NO_INSTANCES
    assert not missing, f"add an instance of {sorted(missing)} to INSTANCES"
    assert set(INSTANCES) | NO_INSTANCES <= classes


@pytest.mark.parametrize("name", sorted(INSTANCES))
def test_round_trips(name):
    obj = INSTANCES[name]()
    expected = _behaviour(obj)
    for clone in (pickle.loads(pickle.dumps(obj, protocol=p)) for p in (2, pickle.HIGHEST_PROTOCOL)):
        assert type(clone) is type(obj)
        assert _behaviour(clone) == expected
    assert _behaviour(copy.copy(obj)) == expected
    assert _behaviour(copy.deepcopy(obj)) == expected


@pytest.mark.parametrize("name", sorted(INSTANCES))
def test_reprs_are_informative(name):
    text = repr(INSTANCES[name]())
    assert " object at 0x" not in text
    assert name in text or name in FIXED_REPRS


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
    (None, "state must be a (version, state) tuple, got None"),
    ((1,), "state must be a (version, state) tuple, got (1,)"),
    (("1", []), "state must be a (version, state) tuple, got ('1', [])"),
    ((99, []), "state version must be 1, got 99"),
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


# Arbitrary nested values in place of a saved state: every stateful class refuses what it
# cannot read with ValueError (or TypeError for a value no state could be) and is left as it was.
_leaf = st.one_of(st.none(), st.booleans(), st.integers(-2**70, 2**70), st.floats(),
                  st.text(max_size=8), st.binary(max_size=8))
_values = st.recursive(_leaf, lambda inner: st.one_of(st.lists(inner, max_size=4),
                                                      st.tuples(inner, inner)), max_leaves=12)


@pytest.mark.parametrize("name", ["FreqDist", "ConditionalFreqDist", "WordNetLemmatizer",
                                  "PerceptronTagger", "UnigramTagger", "TrigramTagger",
                                  "AffixTagger", "TnT", "HiddenMarkovModelTagger"])
@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(payload=_values, version=st.sampled_from([1, 0, 2, -1]))
# A lemmatizer given a directory without the database warns, as its constructor does.
@pytest.mark.filterwarnings("ignore:WordNetLemmatizer found no WordNet database")
def test_fuzzed_state_never_corrupts(name, payload, version):
    obj = INSTANCES[name]()
    before = _behaviour(obj)
    try:
        obj.__setstate__((version, payload))
    except ValueError:
        assert _behaviour(obj) == before
    else:
        _behaviour(obj)  # a state that was accepted gives a working instance


# Every string a saved state holds must be UTF-8. Each instance below carries the marker "~x" in
# its state; the forged state turns it into "~" followed by a byte (or, in a str, a lone
# surrogate) that is not UTF-8, and must be refused without touching the instance.
_MARK = "~x"
_TAGGED_MARK = [[("the", "DT"), (_MARK, _MARK), ("runs", "VBZ")], [("a", "DT"), (_MARK, "NN")]]


def _trained_on_mark(tagger):
    tagger.train(_TAGGED_MARK)
    return tagger


def _cfd_with_mark():
    cfd = morvane.ConditionalFreqDist()
    cfd.inc(_MARK, "a")
    return cfd


def _thread_with_mark():
    t = morvane.DiscourseThread()
    t.add_drs("([x],[man(x)])")
    return t


MARKED = [
    ("Tree", lambda: morvane.Tree.from_string(f"(S (NP a) {_MARK})"), _MARK),
    ("Tree-bytes", lambda: morvane.Tree("S a", [_MARK, ""]), _MARK),  # not bracket notation
    ("CFG", lambda: morvane.CFG.from_string(f"S -> NP '{_MARK}'\nNP -> 'a'"), _MARK),
    ("FreqDist", lambda: morvane.FreqDist(["a", _MARK]), _MARK),
    ("ConditionalFreqDist", _cfd_with_mark, _MARK),
    ("DiscourseThread", _thread_with_mark, "man"),
    ("SentenceStream", lambda: _stream(f"Hi. {_MARK} there"), _MARK),
    ("PunktSentenceTokenizer",
     lambda: _set(morvane.PunktSentenceTokenizer(), "load",
                  {"abbrev_types": {_MARK}, "collocations": frozenset({(_MARK, "b")})}), _MARK),
    *[(name, lambda name=name: _set(_model_only(name), "fit", [["a", _MARK, "b"]]), _MARK)
      for name in ("MLE", "Lidstone", "Laplace", "KneserNeyInterpolated",
                   "WittenBellInterpolated", "StupidBackoff", "KneserNeyLM")],
    *[(f"{n}CollocationFinder",
       lambda n=n: getattr(morvane, f"{n}CollocationFinder").from_words(
           ["a", _MARK, "b", "a", _MARK, "c"]), _MARK)
      for n in ("Bigram", "Trigram", "Quadgram")],
    *[(name, lambda name=name: _set(getattr(morvane, name)(), "train",
                                    [({_MARK: "b"}, "a"), ({"f": "b"}, _MARK)]), _MARK)
      for name in ("NaiveBayesClassifier", "MaxentClassifier")],
    ("UnigramTagger", lambda: _trained_on_mark(morvane.UnigramTagger("UNK")), _MARK),
    *[(name, lambda name=name: _trained_on_mark(getattr(morvane, name)()), _MARK)
      for name in ("BigramTagger", "TrigramTagger", "TnT", "HiddenMarkovModelTagger",
                   "PerceptronTagger")],
    ("AffixTagger", lambda: _trained_on_mark(morvane.AffixTagger(2, False)), _MARK),
]

# Stateful classes whose state holds no string at all.
NO_STRINGS_IN_STATE = {"KMeansClusterer"}
# Its state is a directory name, checked by the WordNet tests.
STATE_IS_A_PATH = {"WordNetLemmatizer"}


def _set(obj, method, arg):
    getattr(obj, method)(arg)
    return obj


def _model_only(name):
    cls = getattr(morvane, name)
    return cls(3, 0.5) if name in ("Lidstone", "StupidBackoff") else cls(3)


def _forge(value, mark):
    if isinstance(value, bytes):
        return value.replace(mark.encode(), mark[:-1].encode() + b"\xff")
    if isinstance(value, str):
        return value.replace(mark, mark[:-1] + "\udcff")
    if isinstance(value, (tuple, list)):
        return type(value)(_forge(v, mark) for v in value)
    return value


def test_every_state_with_strings_is_forged_below():
    stateful = {name for name, make in INSTANCES.items() if len(make().__reduce__()) > 2}
    covered = {type(make()).__name__ for _, make, _ in MARKED}
    assert stateful - covered == NO_STRINGS_IN_STATE | STATE_IS_A_PATH


@pytest.mark.parametrize("make,mark", [(m, k) for _, m, k in MARKED],
                         ids=[name for name, _, _ in MARKED])
def test_strings_in_state_must_be_utf8(make, mark):
    obj = make()
    saved = pickle.dumps(obj)
    state = obj.__reduce__()[2]
    forged = _forge(state, mark)
    assert forged != state
    with pytest.raises(ValueError, match=f"^invalid state for {type(obj).__name__}: "):
        obj.__setstate__(forged)
    assert pickle.dumps(obj) == saved
