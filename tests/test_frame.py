"""The binding frame: module, registration, signatures, argument errors, conversions, error
mapping, and the absence of leaks on error paths."""

import gc
import inspect
import threading
import tracemalloc

import pytest

import morvane
from morvane import _velkor

from _isolated import UNDER_ASAN
from _testing import testing

SPEC_ORDER = """
SpaceTokenizer TabTokenizer LineTokenizer CharTokenizer RegexpTokenizer WhitespaceTokenizer
WordPunctTokenizer BlanklineTokenizer TreebankWordTokenizer TreebankWordDetokenizer TweetTokenizer
PunktSentenceTokenizer SExprTokenizer ToktokTokenizer MWETokenizer TextTilingTokenizer sent_tokenize
word_tokenize veltra_word_tokenize SnowballStemmer PorterStemmer LancasterStemmer ISRIStemmer Cistem
RSLPStemmer RegexpStemmer WordNetLemmatizer ARLSTem ARLSTem2 find PerceptronTagger DefaultTagger
UnigramTagger BigramTagger TrigramTagger AffixTagger RegexpTagger TnT HiddenMarkovModelTagger FreqDist
ConditionalFreqDist MLEProbDist LaplaceProbDist edit_distance jaro_similarity jaro_winkler_similarity
dice_similarity precision recall f_measure jaccard_distance binary_distance masi_distance windowdiff pk
BigramAssocMeasures kappa pi alpha spearman MLE Lidstone Laplace KneserNeyInterpolated
WittenBellInterpolated StupidBackoff NaiveBayesClassifier TextCat MaxentClassifier
BigramCollocationFinder TrigramCollocationFinder QuadgramCollocationFinder SentimentIntensityAnalyzer
bleu_score corpus_bleu RegexpParser Category from_string CCGChartParser CCGLexicon ProverResult
TableauProver ResolutionProver DiscourseThread DefaultRule DefaultReasoner ClosedWorldReasoner parse_drs
drs_to_fol Chat KMeansClusterer PlaintextCorpusReader Tree CFG EarleyChartParser fromstring simplify
evaluate_formula
""".split()
# Names registered after the table's 98, in registration order.
ADDITIONS = """
KneserNeyLM read_conllu SentenceStream krippendorff_alpha fleiss_kappa cohen_kappa
""".split()
ORDER = SPEC_ORDER + ADDITIONS

PUBLIC = [name for name in vars(_velkor) if not name.startswith("_")]


def test_module_identity():
    assert len(SPEC_ORDER) == 98
    assert _velkor.__doc__ == "The Python extension module: `morvane._velkor`."
    assert _velkor.__name__ == "morvane._velkor"
    assert _velkor.__file__.endswith("_velkor.abi3.so")


def test_registered_names_follow_the_table_order():
    # Every registered name is in the table, in the table's relative order.
    assert PUBLIC, "no names registered"
    assert all(name in ORDER for name in PUBLIC)
    positions = [ORDER.index(name) for name in PUBLIC]
    assert positions == sorted(positions)


def test_package_reexports_every_name():
    for name in PUBLIC:
        assert getattr(morvane, name) is getattr(_velkor, name)


def _callables():
    for name in PUBLIC:
        obj = getattr(_velkor, name)
        yield name, obj
        if isinstance(obj, type):
            for attr, member in vars(obj).items():
                if isinstance(member, staticmethod):
                    member = member.__func__  # static methods carry the signature themselves
                if not attr.startswith("__") and callable(member):
                    yield f"{name}.{attr}", member


@pytest.mark.parametrize("qualname,obj", list(_callables()), ids=lambda x: x if isinstance(x, str) else "")
def test_docstrings_carry_text_signatures(qualname, obj):
    # The interpreter splits "name(sig)\n--\n\nbody" into __text_signature__ and __doc__.
    short = qualname.rsplit(".", 1)[-1]
    assert obj.__doc__ and obj.__doc__.strip()
    if isinstance(obj, type) and obj.__flags__ & (1 << 7):
        # A class without a constructor (Py_TPFLAGS_DISALLOW_INSTANTIATION) has no signature.
        assert obj.__module__ == "morvane._velkor"
        return
    assert obj.__text_signature__ is not None and obj.__text_signature__.startswith("(")
    sig = inspect.signature(obj)
    if isinstance(obj, type):
        assert obj.__module__ == "morvane._velkor"
        assert obj.__qualname__ == obj.__name__ == short
    assert "$self" not in str(sig)


def test_class_docstring_shape():
    assert morvane.SpaceTokenizer.__text_signature__ == "()"
    assert morvane.SpaceTokenizer.__doc__.startswith(
        "Tokenize a string by splitting on ASCII space (`0x20`).")
    assert morvane.WhitespaceTokenizer.tokenize.__text_signature__ == "($self, text)"
    assert str(inspect.signature(morvane.WhitespaceTokenizer().tokenize)) == "(text)"


ARG_ERRORS = [
    (lambda t: t.tokenize(), "WhitespaceTokenizer.tokenize() missing 1 required positional argument: 'text'"),
    (lambda t: t.tokenize("a", "b"), "WhitespaceTokenizer.tokenize() takes 1 positional arguments but 2 were given"),
    (lambda t: t.tokenize("a", foo=1), "WhitespaceTokenizer.tokenize() got an unexpected keyword argument 'foo'"),
    (lambda t: t.tokenize("a", text="b"), "WhitespaceTokenizer.tokenize() got multiple values for argument 'text'"),
    (lambda t: type(t)("x"), "WhitespaceTokenizer() takes 0 positional arguments but 1 was given"),
    (lambda t: type(t)(text="x"), "WhitespaceTokenizer() got an unexpected keyword argument 'text'"),
]


@pytest.mark.parametrize("call,message", ARG_ERRORS)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as err:
        call(morvane.WhitespaceTokenizer())
    assert str(err.value) == message
    assert not getattr(err.value, "__notes__", None)


def test_keyword_arguments_work():
    assert morvane.WhitespaceTokenizer().tokenize(text="a b") == ["a", "b"]


@pytest.mark.parametrize("value,type_name", [(5, "int"), (None, "NoneType"), (b"a", "bytes"),
                                             (["a"], "list"), (3.5, "float")])
def test_string_conversion_errors(value, type_name):
    with pytest.raises(TypeError) as err:
        morvane.WhitespaceTokenizer().tokenize(value)
    assert str(err.value) == f"'{type_name}' object is not an instance of 'str'"
    assert err.value.__notes__ == ["while processing 'text'"]


def test_lone_surrogates_raise_the_interpreters_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        morvane.WhitespaceTokenizer().tokenize("a\udc80")


def test_results_are_fresh_objects():
    tok = morvane.WhitespaceTokenizer()
    a, b = tok.tokenize("x y"), tok.tokenize("x y")
    assert a == b and a is not b
    a.append("z")
    assert tok.tokenize("x y") == ["x", "y"]


def test_subclassing_and_instances_of_our_classes():
    class Mine(morvane.WhitespaceTokenizer):
        extra = 1

    m = Mine()
    assert m.tokenize("a b") == ["a", "b"] and isinstance(m, morvane.WhitespaceTokenizer)


def test_internal_failures_derive_from_base_exception():
    for check in ("internal_failure", "exception"):
        with pytest.raises(BaseException) as err:
            testing._selftest(check)
        assert not isinstance(err.value, Exception)
        assert type(err.value).__module__ == "morvane._velkor"
    with pytest.raises(ValueError, match="unknown self-test 'nope'"):
        testing._selftest("nope")


def test_module_allocations_come_from_mimalloc():
    # The sanitizer build brings its own allocator, and says so with None.
    assert testing._selftest("heap") is (None if UNDER_ASAN else True)


def test_borrow_counter_rules():
    assert testing._selftest("borrow") is True


def test_parallel_map_keeps_order_and_reports_errors():
    assert testing._selftest("parallel_map") is True


def test_calls_from_many_threads():
    tok = morvane.WordPunctTokenizer()
    text = "Hello, world! " * 1000
    expected = tok.tokenize(text)
    results = []

    def work():
        for _ in range(20):
            results.append(tok.tokenize(text) == expected)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(results) and len(results) == 80


ERROR_PATHS = [
    lambda t: t.tokenize(5),
    lambda t: t.tokenize(),
    lambda t: t.tokenize("a", bad=1),
    lambda t: t.tokenize("\ud800"),
    lambda t: testing._selftest("nope"),
]


def test_error_paths_do_not_leak():
    tok = morvane.WhitespaceTokenizer()

    def run(n):
        for _ in range(n):
            for call in ERROR_PATHS:
                try:
                    call(tok)
                except (TypeError, ValueError, UnicodeEncodeError):
                    pass
            tok.tokenize("a b c " * 50)

    run(2000)  # warm up caches
    gc.collect()
    tracemalloc.start()
    before = tracemalloc.take_snapshot()
    run(20000)
    gc.collect()
    after = tracemalloc.take_snapshot()
    tracemalloc.stop()
    grown = sum(stat.size_diff for stat in after.compare_to(before, "filename"))
    assert grown < 64 * 1024, f"memory grew by {grown} bytes over 100k failing calls"



class Tokens:
    """A sequence that is neither list nor tuple."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class BadLength(Tokens):
    def __len__(self):
        raise RuntimeError("no length")


SEQUENCE_CASES = [
    (["a", "b", "a"], None),
    (("a", "b", "a"), None),
    (Tokens(["a", "b", "a"]), None),
    (BadLength(["a", "b", "a"]), None),  # a failing length query is ignored
    ("aba", (TypeError, "a str is not split into a list")),
    ({"a", "b"}, (TypeError, "'set' object is not an instance of 'Sequence'")),
    ({"a": 1}, (TypeError, "'dict' object is not an instance of 'Sequence'")),
    ((x for x in "ab"), (TypeError, "'generator' object is not an instance of 'Sequence'")),
    (5, (TypeError, "'int' object is not an instance of 'Sequence'")),
    (["a", 5], (TypeError, "'int' object is not an instance of 'str'")),
]


@pytest.mark.parametrize("value,error", SEQUENCE_CASES)
def test_sequence_of_str_conversion(value, error):
    if error is None:
        fd = morvane.FreqDist(value)
        assert (fd["a"], fd["b"], fd.N()) == (2, 1, 3)
        return
    exc, text = error
    with pytest.raises(exc) as err:
        morvane.FreqDist(value)
    assert text in str(err.value)
    assert err.value.__notes__ == ["while processing 'samples'"]


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


@pytest.mark.parametrize("count,error", [
    (3, None),
    (Index(3), None),
    (True, None),  # bool is an int
    (-1, OverflowError),
    (2**64, OverflowError),
    (3.0, TypeError),
    ("3", TypeError),
    (None, TypeError),
])
def test_unsigned_integer_conversion(count, error):
    fd = morvane.FreqDist()
    if error is None:
        fd.inc("x", count)
        assert fd["x"] == int(count)
    else:
        with pytest.raises(error) as err:
            fd.inc("x", count)
        assert err.value.__notes__ == ["while processing 'count'"]
        assert fd.B() == 0  # nothing happened


def test_instance_conversion_and_optional_none():
    fd = morvane.FreqDist(["a", "a", "b"])
    with pytest.raises(TypeError) as err:
        morvane.MLEProbDist({"a": 2})
    assert str(err.value) == "'dict' object is not an instance of 'FreqDist'"
    assert err.value.__notes__ == ["while processing 'freqdist'"]
    # None for a parameter whose default is None is the same as leaving it out.
    assert morvane.LaplaceProbDist(fd, None).prob("a") == morvane.LaplaceProbDist(fd).prob("a")
    assert fd.most_common(None) == fd.most_common()

    class MyFreqDist(morvane.FreqDist):
        pass

    assert morvane.MLEProbDist(MyFreqDist(["a"])).prob("a") == 1.0


def test_other_cxx_extensions_load_beside_the_module():
    # The allocator must stay private: a C++ extension imported afterwards (numpy) frees its
    # libstdc++ memory with the system allocator.
    import subprocess
    import sys

    pytest.importorskip("numpy")
    code = "import morvane, numpy; numpy.arange(10).tolist(); print('ok')"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0 and out.stdout.strip() == "ok", out.stderr
    ldd = subprocess.run(["ldd", _velkor.__file__], capture_output=True, text=True)
    assert "mimalloc" not in ldd.stdout


class Floaty:
    def __float__(self):
        return 2.5


CONVERSIONS = [
    # (conversion, value, result or (exception, message))
    ("str", "é", "é"),
    ("bool", True, True),
    ("bool", 1, (TypeError, "'int' object is not an instance of 'bool'")),
    ("bool", None, (TypeError, "'NoneType' object is not an instance of 'bool'")),
    ("i8", -128, -128),
    ("i8", 200, (OverflowError, "out of range integral type conversion attempted")),
    ("u32", 2**32, (OverflowError, "out of range integral type conversion attempted")),
    ("u32", -1, (OverflowError, None)),  # the interpreter's own message
    ("u64", 2**64 - 1, 2**64 - 1),
    ("i64", Index(-5), -5),
    ("i64", "5", (TypeError, None)),
    ("float", 3, 3.0),
    ("float", Floaty(), 2.5),
    ("float", "x", (TypeError, None)),
    ("float_list", [1, 2.5, True], [1.0, 2.5, 1.0]),
    ("str_list_list", [["a"], ("b", "c")], [["a"], ["b", "c"]]),
    ("str_list_list", ["ab"], (TypeError, "a str is not split into a list")),
    ("pair", ("a", "b"), ("a", "b")),
    ("pair", ["a", "b"], (TypeError, "'list' object is not an instance of 'tuple'")),
    ("pair", ("a",), (TypeError, "expected tuple of length 2, but got tuple of length 1")),
    ("pair", ("a", 1), (TypeError, "'int' object is not an instance of 'str'")),
    ("pair_list", [("a", "b"), ("c", "d")], [("a", "b"), ("c", "d")]),
    ("dict", {"b": 2, "a": 1.5}, {"a": 1.5, "b": 2.0}),
    ("dict", {"a": "x"}, (TypeError, None)),
    ("dict", [("a", 1)], (TypeError, "'list' object is not an instance of 'dict'")),
]


@pytest.mark.parametrize("kind,value,expected", CONVERSIONS)
def test_conversion_table(kind, value, expected):
    if isinstance(expected, tuple) and expected and isinstance(expected[0], type) \
            and issubclass(expected[0], BaseException):
        exc, message = expected
        with pytest.raises(exc) as err:
            testing._convert_probe(kind, value)
        if message:
            assert message in str(err.value)
        assert err.value.__notes__ == ["while processing 'value'"]
    else:
        assert testing._convert_probe(kind, value) == expected


def test_float_results_pass_nan_and_infinity_through():
    import math

    assert math.isnan(testing._convert_probe("float", float("nan")))
    assert testing._convert_probe("float", float("-inf")) == float("-inf")


def test_foreign_boolean_scalars():
    np = pytest.importorskip("numpy")
    assert testing._convert_probe("bool", np.bool_(True)) is True


def test_type_stubs_are_current():
    # python/morvane/__init__.pyi is generated from the module; regenerate it with
    # tools/gen_stubs.py after adding a class or function.
    import importlib.util
    import os

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    spec = importlib.util.spec_from_file_location("gen_stubs", os.path.join(root, "tools", "gen_stubs.py"))
    gen = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(gen)
    with open(os.path.join(root, "python", "morvane", "__init__.pyi"), encoding="utf-8") as f:
        assert f.read() == gen.render()
