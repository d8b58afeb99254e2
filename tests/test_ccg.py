"""CCG categories, lexicon and chart parser."""

import copy
import pickle

import pytest

from morvane import CCGChartParser, CCGLexicon, Category, from_string


@pytest.mark.parametrize(
    "text, printed, functional",
    [
        ("(S\\NP)/NP", "(S\\NP)/NP", True),
        ("S/NP/NP", "S/(NP/NP)", True),  # chains group to the right
        ("(S/NP)/NP", "(S/NP)/NP", True),
        ("S/NP\\NP", "S/(NP\\NP)", True),
        ("((S\\NP)/NP)/NP", "((S\\NP)/NP)/NP", True),
        ("S/(S\\NP)", "S/(S\\NP)", True),
        ("  NP  ", "NP", False),
        ("NP[sg]", "NP", False),
        ("N1", "N", False),
        ("(S\\NP)junk", "S\\NP", True),
        ("S / NP", "S/NP", True),
        ("(S\\NP) / NP", "(S\\NP)/NP", True),
        ("((NP))", "NP", False),
        ("S(NP)/X", "S/X", True),
    ],
)
def test_reads_and_prints_categories(text, printed, functional):
    c = from_string(text)
    assert str(c) == repr(c) == printed
    assert (c.is_functional(), c.is_primitive()) == (functional, not functional)
    assert from_string(printed) == c


@pytest.mark.parametrize("text", ["", "   ", "1NP", "(S\\NP", "/NP", "S/", "()", "( NP)", "S/ 1"])
def test_invalid_categories(text):
    with pytest.raises(ValueError) as e:
        from_string(text)
    assert str(e.value) == f"Invalid category: {text}"


def test_category_values():
    a = from_string("(S\\NP)/NP")
    assert a == from_string("( S\\NP)/ NP".replace("( ", "("))
    assert a != from_string("(S/NP)/NP") and a != from_string("S\\(NP/NP)")
    assert len({a, from_string("(S\\NP)/NP"), from_string("NP")}) == 2
    with pytest.raises(TypeError):
        Category()
    for clone in (pickle.loads(pickle.dumps(a)), copy.copy(a), copy.deepcopy(a)):
        assert clone == a and type(clone) is Category


def test_deep_categories():
    n = 200_000
    text = "(" * n + "S/NP" + ")" * n
    assert str(from_string(text)) == "S/NP"
    chain = "/".join(["S"] * n)
    c = from_string(chain)
    assert from_string(str(c)) == c


def test_lexicon():
    lex = CCGLexicon([("b", "NP"), ("a", "N"), ("a", "NP")])
    lex.add("dog", "N")
    lex.add("dog", " N ")
    assert [str(c) for c in lex.lookup("dog")] == ["N", "N"]
    assert lex.lookup("Dog") == [] and lex.lookup("cat") == []
    assert lex.entries() == [("a", ["N", "NP"]), ("b", ["NP"]), ("dog", ["N", "N"])]
    with pytest.raises(ValueError, match=r"^Invalid category: 1X$"):
        lex.add("x", "1X")
    with pytest.raises(ValueError, match=r"^Invalid category: \(S$"):
        CCGLexicon([("x", "(S")])
    with pytest.raises(TypeError):
        CCGLexicon([("x",)])
    assert lex.lookup("x") == []
    for clone in (pickle.loads(pickle.dumps(lex)), copy.copy(lex), copy.deepcopy(lex)):
        assert clone.entries() == lex.entries()
    assert repr(CCGLexicon([("a", "S/NP")])) == "CCGLexicon([('a', 'S/NP')])"


LOVES = [("John", "NP"), ("Mary", "NP"), ("loves", "(S\\NP)/NP")]


@pytest.mark.parametrize(
    "entries, words, lines",
    [
        (LOVES, "John loves Mary", ["Parse 1: S (rule: BA)"]),
        (LOVES, "John loves", ["No parse found"]),
        (LOVES, "loves Mary", ["Derivation 1: S\\NP (rule: FA)"]),
        (LOVES, "Mary", ["Derivation 1: NP (rule: lex)"]),
        ([], "unknown words", ["No parse found"]),
        ([], "word", ["Derivation 1: NP (rule: lex)", "Derivation 2: N (rule: lex)"]),
        ([("x", "S")], "x", ["Parse 1: S (rule: lex)"]),
        ([("a", "A\\Z"), ("b", "B\\A")], "a b", ["Derivation 1: B\\Z (rule: BC)"]),
        ([("a", "X/Y"), ("b", "Y\\Z")], "a b", ["Derivation 1: X\\Z (rule: FX)"]),
        ([("a", "X/Y"), ("b", "Y/Z")], "a b", ["Derivation 1: X/Z (rule: FC)"]),
        ([("a", "Y/Z"), ("b", "X\\Y")], "a b", ["Derivation 1: X/Z (rule: BX)"]),
        # two derivations of S over the same words are both listed
        ([("a", "S/S"), ("b", "S"), ("c", "S\\S")], "a b c",
         ["Parse 1: S (rule: FA)", "Parse 2: S (rule: BA)"]),
    ],
)
def test_chart_parser(entries, words, lines):
    assert CCGChartParser(CCGLexicon(entries)).parse(words.split()) == lines


def test_parser_keeps_its_own_lexicon_and_pickles():
    lex = CCGLexicon(LOVES)
    p = CCGChartParser(lex, max_span=5)
    lex.add("John", "S")
    assert p.parse(["John"]) == ["Derivation 1: NP (rule: lex)"]
    assert repr(p).startswith("CCGChartParser(CCGLexicon([") and repr(p).endswith("max_span=5)")
    for clone in (pickle.loads(pickle.dumps(p)), copy.deepcopy(p)):
        assert clone.parse("John loves Mary".split()) == ["Parse 1: S (rule: BA)"]
        with pytest.raises(ValueError):
            clone.parse(["x"] * 6)


def test_input_errors():
    p = CCGChartParser(CCGLexicon(LOVES), max_span=3)
    with pytest.raises(ValueError, match=r"^input too long \(4 words, max 3\)$"):
        p.parse(["a", "b", "c", "d"])
    with pytest.raises(ValueError, match="^empty input$"):
        p.parse([])
    with pytest.raises(ValueError, match="^empty input$"):
        CCGChartParser(CCGLexicon(), max_span=0).parse([])
    with pytest.raises(TypeError):
        p.parse("John loves")
    with pytest.raises(TypeError):
        CCGChartParser("lexicon")


def test_exploding_lexicon_hits_the_chart_limit():
    lex = CCGLexicon([("a", "S"), ("a", "S/S"), ("a", "S\\S"), ("a", "S/S")])
    p = CCGChartParser(lex)
    assert len(p.parse(["a"] * 5)) == 1134  # below the limit: every derivation listed
    with pytest.raises(ValueError, match=r"more than 100000 edges in the cell for the span of 7 words from word 0"):
        p.parse(["a"] * 20)
    wide = CCGLexicon([("a", "A")] * 20_000)
    with pytest.raises(ValueError, match=r"more than 100000000 edge pairs tried"):
        CCGChartParser(wide).parse(["a", "a"])


# ---------------------------------------------------------------------------------------------
# Work and memory bounds, failed and interrupted calls

from _isolated import run_interrupted, run_isolated  # noqa: E402

# Two halves of one size that differ only at the end: composing a word with itself compares
# them in full, for every pair of its 1,000 categories.
SLOW_LEXICON = """
    from morvane import CCGChartParser, CCGLexicon
    half = "/".join(["A"] * 500)
    lex = CCGLexicon([("a", "(" + half + "/B)/(" + half + "/C)")] * 1000)
    p = CCGChartParser(lex)
"""


def test_large_categories_count_against_a_work_limit():
    out = run_isolated(SLOW_LEXICON + """
    try:
        p.parse(["a"] * 20)
    except ValueError as e:
        print(e)
    """, timeout=15)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == (
        "CCG chart limit reached: more than 200000000 chart steps (split points tried, category "
        "nodes and name bytes compared or copied), at the span of 2 words from word 0")


def test_categories_built_count_against_a_memory_limit():
    # Each composition copies the large result category; 13 words used to need gigabytes.
    out = run_isolated("""
        from morvane import CCGChartParser, CCGLexicon
        big = "(" + "/".join(["A"] * 5000) + ")/Y"
        p = CCGChartParser(CCGLexicon([("a", big), ("b", "Y/Y")]))
        print(len(p.parse(["a", "b", "b", "b"])))
        try:
            p.parse(["a"] + ["b"] * 12)
        except ValueError as e:
            print(e)
    """, timeout=30, memory_mb=600)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == [
        "5",
        "CCG chart limit reached: more than 134217728 bytes of categories built, at the span of "
        "9 words from word 0",
    ]


@pytest.mark.parametrize("call", [
    lambda lex: lex.add("x", "1X"),
    lambda lex: lex.add("x", "(S"),
    lambda lex: lex.add(3, "N"),
    lambda lex: lex.add("x", None),
])
def test_failed_calls_leave_the_lexicon_as_it_was(call):
    lex = CCGLexicon([("a", "N"), ("a", "S/NP")])
    before = pickle.dumps(lex)
    with pytest.raises((TypeError, ValueError)):
        call(lex)
    assert pickle.dumps(lex) == before


def test_ctrl_c_stops_parsing():
    code, out, err, seconds = run_interrupted(SLOW_LEXICON + """
    print("ready", flush=True)
    try:
        while True:
            try:
                p.parse(["a"] * 20)
            except ValueError:
                pass
    except KeyboardInterrupt:
        print("interrupted")
    """, delay=0.5, timeout=10)
    assert out.split() == ["ready", "interrupted"], err


def test_long_sentences_meet_the_step_limit_before_the_chart_is_built():
    # 5,000 words: 12.5 million cells and 2 * 10^10 split points (memory, then minutes)
    out = run_isolated("""
        from morvane import CCGChartParser, CCGLexicon
        p = CCGChartParser(CCGLexicon(), max_span=10**6)
        print(p.parse(["w"] * 1000))
        try:
            p.parse(["w"] * 5000)
        except ValueError as e:
            print(e)
    """, timeout=20, memory_mb=400)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == [
        "['No parse found']",
        "sentence too long for the chart: 5000 words have 20833332500 split points, more "
        "than the limit of 200000000 chart steps",
    ]
