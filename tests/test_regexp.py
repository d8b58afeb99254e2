"""RegexpTokenizer and the regular-expression engine behind it."""

import re

import pytest

from _isolated import run_interrupted, run_isolated
from _testing import testing
from morvane import RegexpTokenizer


@pytest.fixture(scope="module")
def R(velkor):
    return velkor.RegexpTokenizer


# --- tokens and gaps -----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, text, expected",
    [
        ((), "Hello, world!", ["Hello", "world"]),
        ((r"\s+", True), "  a  b\r\nc ", ["a", "b", "c"]),  # byte scanner
        ((r"\s+", True, 2), "  a  b\r\nc ", ["a", "b", "c"]),  # engine
        ((r"\s+", True), "a\fb", ["a\fb"]),
        ((r"\s+", True, 8), "a\fb", ["a", "b"]),
        (("x*",), "axb", ["", "x", ""]),
        (("x*", True), "axb", ["a", "b"]),
        ((",", True), ",a,,b,", ["a", "b"]),
        ((r"\w+", False, 256), "naïve", ["na", "ve"]),
        (("",), "ab", ["", "", ""]),
        (("|a",), "a", ["", ""]),
        (("a|",), "ab", ["a", ""]),
        (("a", True), "aaa", []),
        (("a", True), "", []),
        (("x*",), "", [""]),
        ((r"[A-Z]\w+",), "Ann met Bob in Oslo", ["Ann", "Bob", "Oslo"]),
    ],
)
def test_tokenize(R, args, text, expected):
    assert R(*args).tokenize(text) == expected


@pytest.mark.parametrize(
    "args, text, expected",
    [
        ((), "é a", [(0, 2), (3, 4)]),
        ((), "日本 語", [(0, 6), (7, 10)]),
        ((r"\s+", True, 2), "é  ü", [(0, 2), (4, 6)]),
        ((",", True), ",a,,b,", [(1, 2), (4, 5)]),
        ((r"\S+",), "a\r b", [(0, 2), (3, 4)]),
        (("x*",), "axb", [(0, 0), (1, 2), (3, 3)]),
    ],
)
def test_span_tokenize(R, args, text, expected):
    assert R(*args).span_tokenize(text) == expected


@pytest.mark.parametrize(
    "text",
    ["", "plain ascii words", "ünïcödé wörds, 日本語 and ❤️ emoji", "  lead\ttab\n\nline  ", "x"],
)
@pytest.mark.parametrize(
    "args",
    [(), (r"\S+", False, 1), (r"\s+", True, 1), (r"[.,!]", True), (r"\w+|[^\w\s]+",), ("x*",)],
)
def test_tokens_are_the_span_slices(R, args, text):
    tok = R(*args)
    raw = text.encode()
    assert tok.tokenize(text) == [raw[s:e].decode() for s, e in tok.span_tokenize(text)]


# --- the whitespace scanner ---------------------------------------------------------------------

MATCH_FAST = [r"\S+", r"[\S]+", r"[^ \t\n\r\f]+"]
GAP_FAST = [r"\s+", r"[\s]+", r"[ \t\n\r\f]+"]


@pytest.mark.parametrize(
    "text, expected",
    [
        ("a\fb", ["a\fb"]),
        ("a\vb", ["a\vb"]),
        ("a\r b", ["a\r", "b"]),
        ("a\r\nb", ["a", "b"]),
        ("a\r\r\nb", ["a\r", "b"]),
        ("\f\r a \f\rb", ["a", "b"]),
        ("a\u00a0b c\u2003d", ["a\u00a0b", "c\u2003d"]),
        ("\t\n", []),
        ("", []),
        ("x", ["x"]),
        ("a\tb\nc d", ["a", "b", "c", "d"]),
        ("end\r", ["end\r"]),
    ],
)
@pytest.mark.parametrize("pattern, gaps", [(p, False) for p in MATCH_FAST] + [(p, True) for p in GAP_FAST])
def test_whitespace_scanner(R, pattern, gaps, text, expected):
    tok = R(pattern, gaps)
    assert tok.tokenize(text) == expected
    raw = text.encode()
    assert [raw[s:e].decode() for s, e in tok.span_tokenize(text)] == expected


@pytest.mark.parametrize(
    "args, expected",
    [
        ((r"\S+", True), ["\f"]),  # the scanner serves each pattern in its own mode only
        ((r"\s+", False), ["\f"]),
        ((r"\S+", False, 1), ["a", "b"]),  # any flag bit sends the pattern to the engine
        ((r"\s+", True, 1), ["a", "b"]),
        ((r" \S+",), []),
    ],
)
def test_other_patterns_use_the_engine(R, args, expected):
    assert R(*args).tokenize("a\fb") == expected


# --- flags --------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "pattern, flags, text, expected",
    [
        ("hello", 0, "Hello HELLO hello", ["hello"]),
        ("hello", 2, "Hello HELLO hello", ["Hello", "HELLO", "hello"]),
        ("straße", 2, "STRASSE Straße", ["Straße"]),
        ("école", 2, "ÉCOLE école", ["ÉCOLE", "école"]),
        ("école", 2 | 256, "ÉCOLE école ÉCOLE", ["école"]),
        ("[é]+", 2 | 256, "ÉéÉ", ["é"]),
        ("ÉCOLE", 2 | 256, "école Écolé ÉcOlE", ["ÉcOlE"]),
        (r"\é+", 2 | 256, "ééÉ", ["éé"]),
        (r"\c[a", 0, "\x1ba", ["\x1ba"]),
        (r"a(?#(?=x)b", 0, "ab", ["ab"]),
        (r"\w+$", 0, "one\ntwo\n", []),
        (r"\w+$", 0, "one\ntwo", ["two"]),
        (r"\w+$", 8, "one\ntwo\n", ["one", "two"]),
        (r"(?m)\w+$", 0, "one\ntwo\n", ["one", "two"]),
        (r"^\w+", 0, "one\ntwo", ["one"]),
        (r"^\w+", 8, "one\ntwo", ["one", "two"]),
        (r"(?m)^", 0, "a\n", ["", ""]),
        (r"a.b", 0, "a\nb a\rb", ["a\rb"]),
        (r"a.b", 16, "a\nb", ["a\nb"]),
        ("a b # comment\n c", 64, "abc a b c", ["abc"]),
        (r"(?x) a b # (?=c) in a comment", 0, "ab", ["ab"]),
        (r"\d+", 0, "١٢٣ 45", ["١٢٣", "45"]),
        (r"\d+", 256, "١٢٣ 45", ["45"]),
        (r"\s+", 2, "a\u2003b", ["\u2003"]),
        (r"\s+", 256 | 2, "a\u2003b c", [" "]),
        (r"\w+", 1 | 4 | 32 | 128 | 512 | 1 << 31, "über x", ["über", "x"]),
    ],
)
def test_flags(R, pattern, flags, text, expected):
    assert R(pattern, False, flags).tokenize(text) == expected


def test_cache_keeps_flag_sets_apart(R):
    assert R("ab").tokenize("AB ab") == ["ab"]
    assert R("ab", flags=2).tokenize("AB ab") == ["AB", "ab"]
    assert R("ab").tokenize("AB ab") == ["ab"]


# --- Unicode word characters --------------------------------------------------------------------


@pytest.mark.parametrize(
    "pattern, text, expected",
    [
        (r"\w+", "हिन्दी", ["हिन्दी"]),
        (r"\w+", "বাংলা ভাষা", ["বাংলা", "ভাষা"]),
        (r"\w+", "தமிழ்", ["தமிழ்"]),
        (r"\w+", "cafe\u0301 e\u0301te", ["cafe\u0301", "e\u0301te"]),
        (r"\w+", "x\u200dy a_b ⅷ", ["x\u200dy", "a_b", "ⅷ"]),
        (r"\w+", "don't 3.14", ["don", "t", "3", "14"]),
        (r"\W+", "हिन्दी, नमस्ते", [", "]),
        (r"\bन\w*", "नमस्ते अनन्त न", ["नमस्ते", "न"]),
        (r"\w\b", "cafe\u0301 x", ["\u0301", "x"]),
        (r"\Bo\B", "foo boo o", ["o", "o"]),
        (r"\b", "ab cd", ["", "", "", ""]),
        (r"[\w-]+", "well-known हिन्दी", ["well-known", "हिन्दी"]),
        (r"[^\w\s]+", "a-b c!? é", ["-", "!?"]),
        (r"[\W\d]+", "a1-2b", ["1-2"]),
        (r"[^\W\d]+", "a1-2bé", ["a", "bé"]),
        (r"[\W]+", "a, b", [", "]),
        (r"[^\W]+", "a, b", ["a", "b"]),
        (r"[\W^]+", "a^, b", ["^, "]),
        (r"[[:word:]]+", "हिन्दी, x", ["हिन्दी", "x"]),
        (r"[[:^word:]]+", "हिन्दी, x", [", "]),
    ],
)
def test_unicode_word_set(R, pattern, text, expected):
    assert R(pattern).tokenize(text) == expected


def test_combining_mark_splits_words_in_ascii_mode(R):
    assert R(r"\w+", flags=256).tokenize("हिन्दी cafe\u0301") == ["cafe"]
    assert R(r"\bx\b", flags=256).tokenize("éx x") == ["x", "x"]


# --- escapes ------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "pattern, text, expected",
    [
        (r"[\u2018\u2019]", "‘a’", ["‘", "’"]),
        (r"\u{201d}", "x”", ["”"]),
        (r"[\x22\x27]", "\"'", ['"', "'"]),
        (r"\xab", "«", ["«"]),
        (r"\x{3b1}+", "αα", ["αα"]),
        (r"\U0001F600", "😀", ["😀"]),
        (r"\U{1F600}", "😀", ["😀"]),
        (r"\\u2018", "\\u2018 ‘", ["\\u2018"]),  # an escaped backslash, then a literal "u2018"
        (r"[\\]u2018", "\\u2018", ["\\u2018"]),
        (r"\Q\u2018\E", "\\u2018", ["\\u2018"]),
        (r"\p{Greek}+", "abc αβγ", ["αβγ"]),
    ],
)
def test_escapes(R, pattern, text, expected):
    assert R(pattern).tokenize(text) == expected


# --- refused and invalid patterns ---------------------------------------------------------------


@pytest.mark.parametrize(
    "pattern, message",
    [
        ("(", "missing closing parenthesis at offset 1"),
        ("[a-", "missing terminating ] for character class at offset 3"),
        ("a{2,1}", "numbers out of order in {} quantifier"),
        (r"\w+(", "missing closing parenthesis at offset 4"),
        (r"(a)\1", "back-references are not supported at offset 3"),
        (r"(?P<n>a)(?P=n)", "back-references are not supported at offset 8"),
        (r"(?<n>a)\k<n>", "back-references are not supported"),
        (r"(a)\g1", "back-references are not supported"),
        (r"a(?=b)", "look-around, including look-ahead and look-behind, is not supported at offset 1"),
        (r"a(?!b)", "look-around"),
        (r"(?<=a)b", "look-around"),
        (r"(?<!a)b", "look-around"),
        (r"(*pla:a)b", "look-around"),
        (r"(*negative_lookbehind:a)b", "look-around"),
        (r"a(?R)?", "recursion and subroutine calls are not supported"),
        (r"(a)(?1)", "recursion and subroutine calls are not supported"),
        (r"(?(1)a|b)", "conditional groups are not supported"),
        (r"a\Kb", r"\K is not supported"),
        (r"(*SKIP)a", "backtracking verbs"),
        (r"(*LIMIT_MATCH=99999999)a", "backtracking verbs"),
        ("(?:" + "a|" * 200_000 + "b)", "regular expression is too large"),
    ],
)
def test_bad_pattern(R, pattern, message):
    tok = R(pattern)  # accepted until used
    for call in (tok.tokenize, tok.span_tokenize, tok.tokenize):
        with pytest.raises(ValueError) as err:
            call("some text")
        assert str(err.value).startswith(f"bad regex '{pattern}': ")
        assert message in str(err.value)


def test_bad_pattern_fails_on_empty_text_too(R):
    with pytest.raises(ValueError, match=r"^bad regex '\(': "):
        R("(", gaps=True).tokenize("")


@pytest.mark.parametrize(
    "pattern, expected",
    [
        (r"[\1]", ["\x01"]),  # an octal escape inside a class, not a back-reference
        (r"\0", ["\x00"]),
        (r"(?<name>a)b", ["ab", "ab"]),
        (r"(?P<name>a)b", ["ab", "ab"]),
        (r"(?>a+)b", ["ab", "aab"]),  # atomic group, not look-behind
        (r"a++b", ["ab", "aab"]),  # possessive
    ],
)
def test_accepted_lookalikes(R, pattern, expected):
    assert R(pattern).tokenize("ab \x01 \x00 aab") == expected


# --- limits -------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "pattern, text",
    [
        ("(a|aa)+$", "a" * 5000 + "!"),
        (r"(\w+\s?)*$", "word " * 2000 + "!"),
        (r"(?:(a*)*)*[bc]", "a" * 3000),
        (r"([a-z]+[a-z]+)+[0-9]", "a" * 3000),
        (r"(\w|\w\w)+[.!]", "word" * 1000),
    ],
)
def test_catastrophic_backtracking_raises(R, pattern, text):
    with pytest.raises(ValueError, match="regex match limit exceeded"):
        R(pattern).tokenize(text)
    # The error does not stick to the pattern: a harmless text still works.
    R(pattern).tokenize("b")


def test_long_repetition_falls_back_without_error(R):
    text = "ab" * 1_000_000 + "c"
    assert R(r"(?:a|b)*c").span_tokenize(text) == [(0, len(text))]


# A pattern that takes about 900 engine steps at every start position of "abab...", more than
# the 100 a position that a call's budget allows: the steps of the first try at each position
# count too, so a long enough text exhausts the budget instead of being searched for free.
COSTLY = r"[ab]{0,20}[ab]{0,20}[ab]{0,20}[^ab]"


def test_every_step_is_paid_from_the_budget():
    out = run_isolated(
        f"""
        from morvane import RegexpTokenizer
        try:
            print(RegexpTokenizer({COSTLY!r}).tokenize("ab" * 100_000))
        except ValueError as e:
            print(e)
        """,
        timeout=20,
        memory_mb=1024,
    )
    assert out.stdout.startswith(f"regex match limit exceeded: pattern '{COSTLY}'"), out
    # A short text of the same kind is inside the budget.
    assert RegexpTokenizer(COSTLY).tokenize("ab" * 2000 + "!") == ["ab" * 30 + "!"]


@pytest.mark.parametrize(
    "call",
    [
        f"RegexpTokenizer({COSTLY!r}).tokenize(text)",
        f"RegexpTokenizer({COSTLY!r}, gaps=True).span_tokenize(text)",
        f"Chat([({COSTLY!r}, ['x'])]).respond(text)",
        f"RegexpTagger([({COSTLY!r}, 'X')]).tag(words)",
        "RegexpParser('NP: {<a*a*a*a*a*a*>}').parse(tagged)",
    ],
)
def test_long_matching_stops_on_ctrl_c(call):
    code, out, err, _ = run_interrupted(
        f"""
        from morvane import Chat, RegexpParser, RegexpTagger, RegexpTokenizer
        text = "ab" * 10_000_000
        words = [text] + ["ab"] * 1_000_000
        tagged = [("w", "a" * 30 + "c" + str(i)) for i in range(200_000)]
        print("ready", flush=True)
        {call}
        """,
        timeout=30,
    )
    assert code != 0 and err.rstrip().endswith("KeyboardInterrupt"), (code, out, err)


# --- arguments ----------------------------------------------------------------------------------


def test_signature_and_docstring(R):
    assert R.__text_signature__ == '(pattern="\\\\w+", gaps=False, flags=0)'
    assert R.__doc__ == (
        "Tokenize a string using a regular expression pattern.\n\n"
        "If ``gaps`` is True, the pattern is used to find separators\n"
        "(splitting the text). Otherwise, the pattern is used to find matches.\n\n"
        "Fast paths: patterns `\\S+` and `\\s+` use a manual char scanner\n"
        "instead of the regex engine (~5x faster for whitespace splitting)."
    )
    assert R.tokenize.__text_signature__ == "($self, text)"
    assert R.span_tokenize.__text_signature__ == "($self, text)"


@pytest.mark.parametrize(
    "kwargs, exc, message, param",
    [
        ({"pattern": 5}, TypeError, "'int' object is not an instance of 'str'", "pattern"),
        ({"pattern": None}, TypeError, "'NoneType' object is not an instance of 'str'", "pattern"),
        ({"gaps": 1}, TypeError, "'int' object is not an instance of 'bool'", "gaps"),
        ({"flags": 2**32}, OverflowError, "out of range integral type conversion attempted", "flags"),
        ({"flags": -1}, OverflowError, "can't convert negative int to unsigned", "flags"),
        ({"flags": 2.0}, TypeError, "'float' object cannot be interpreted as an integer", "flags"),
    ],
)
def test_constructor_argument_errors(R, kwargs, exc, message, param):
    with pytest.raises(exc, match=re.escape(message)) as err:
        R(**kwargs)
    assert err.value.__notes__ == [f"while processing '{param}'"]


@pytest.mark.parametrize("method", ["tokenize", "span_tokenize"])
@pytest.mark.parametrize("args", [(r"\S+",), (r"\w+",)])
def test_text_must_be_str(R, method, args):
    with pytest.raises(TypeError, match="'bytes' object is not an instance of 'str'") as err:
        getattr(R(*args), method)(b"abc")
    assert err.value.__notes__ == ["while processing 'text'"]


def test_flags_given_by_keyword_and_none_text_refused(R):
    assert R(pattern="[a-z]+", gaps=False, flags=2).tokenize(text="Ab") == ["Ab"]
    with pytest.raises(TypeError):
        R().tokenize(None)


# --- against Python's re on text both engines read alike ----------------------------------------

SAMPLE = (
    "The quick brown fox (born 2019) jumped over 3.5 lazy dogs; it's 10:45 now.\n"
    "E-mail: fox@example.com, site: www.example.org -- 42% of 1,000,000!\n"
    "  Indented\tline with\ttabs\r\nand CRLF ends...\n\n"
) * 3


@pytest.mark.parametrize(
    "pattern, flags",
    [
        (r"\w+", 0),
        (r"[A-Z][a-z]+", 0),
        (r"\d+(?:[.,:]\d+)*", 0),
        (r"[^\w\s]+", 0),
        (r"\w+|[^\w\s]+", 0),
        (r"\b\w{3}\b", 0),
        (r"\w+@\w+\.\w+", 0),
        (r"(?i)the|it", 0),
        (r"^\s*\w+", 8),
        (r"\w+\.?$", 8),
        (r"\s+", 0),
        (r"e\w*", 2),
        (r"[aeiou]{2,}", 0),
    ],
)
def test_agrees_with_python_re_on_ascii(R, pattern, flags):
    expected = [m.span() for m in re.finditer(pattern, SAMPLE, flags)]
    assert R(pattern, False, flags).span_tokenize(SAMPLE) == expected
    pieces = [p for p in re.split(pattern, SAMPLE, flags=flags) if p]
    assert R(pattern, True, flags).tokenize(SAMPLE) == pieces


# --- the wrapper's other operations (through the private probe) ---------------------------------


@pytest.fixture(scope="module")
def probe(velkor):
    return testing._regex_probe


@pytest.mark.parametrize(
    "pattern, text, template, expected",
    [
        (r"(\d),(\d)", "1,2,3 and 4,5", "$1\x01$2", "1\x012,3 and 4\x015"),
        (r"([!?])", "Hi! Yes?", " $1 ", "Hi !  Yes ? "),
        (r"[\u{2013}\u{2014}]", "a–b—c", " $0 ", "a – b — c"),
        (r"(?m)\.$", "a.\nb.", " .", "a .\nb ."),
        (r"(?P<w>\w+)", "ab cd", "<${w}|$w|${1}x|$1x|$9|$$|$>", "<ab|ab|abx|||$|$> <cd|cd|cdx|||$|$>"),
        (r"(a)|(b)", "ab", "[$1$2]", "[a][b]"),
        ("x*", "axb", "-", "-a-b-"),
        ("z", "abc", "-", "abc"),
        (" {2,}", "a   b  c", " ", "a b c"),
        (r"\w+", "हिन्दी ok", "<$0>", "<हिन्दी> <ok>"),
    ],
)
def test_replace_all(probe, pattern, text, template, expected):
    assert probe("replace_all", pattern, text, template) == expected


def test_replace_first(probe):
    stem = r"(?i)(ing|ed|s|ly|ness|ment|tion|able)$"
    assert probe("replace_first", stem, "RUNNING", "") == "RUNN"
    assert probe("replace_first", stem, "readings", "") == "reading"
    assert probe("replace_first", "a", "banana", "o") == "bonana"


@pytest.mark.parametrize(
    "op, pattern, text, arg, expected",
    [
        ("split", ",", ",a,,b", None, [(0, 0), (1, 2), (3, 3), (4, 5)]),
        ("split", "x*", "axb", None, [(0, 0), (0, 1), (2, 3), (3, 3)]),
        ("split", ",", "", None, [(0, 0)]),
        ("find_all", r"\w+", "é a", None, [(0, 2), (3, 4)]),
        ("find", "b", "abcb", "2", (3, 4)),
        ("find", "b", "abcb", "4", None),
        ("find", "$", "ab", "2", (2, 2)),
        ("match_prefix", "ab|a", "abc", None, (0, 2)),
        ("match_prefix", "b", "abc", None, None),
        ("contains", "a", "cat", None, True),
        ("contains", "^a", "cat", None, False),
        ("full_match", "a|ab", "ab", None, True),
        ("full_match", "NN|VB", "NNS", None, False),
        ("full_match", "", "", None, True),
        ("groups", r"(a)|(b)", "ab", None, [[(0, 1), (0, 1), None], [(1, 2), None, (1, 2)]]),
        ("groups", r"(\w)(\d)?", "a1 b", None, [[(0, 2), (0, 1), (1, 2)], [(3, 4), (3, 4), None]]),
        ("group_index", r"(?<n>a)(b)", "", "n", 1),
        ("group_index", r"(a)", "", "n", None),
        ("compile", r"(a)(?:b)(c)", "", None, 2),
    ],
)
def test_wrapper_operations(probe, op, pattern, text, arg, expected):
    assert probe(op, pattern, text, arg) == expected


def test_wrapper_errors_carry_the_engine_message_only(probe):
    with pytest.raises(ValueError, match=r"^missing closing parenthesis at offset 1$"):
        probe("compile", "(", "")
    with pytest.raises(ValueError, match="^regex search start offset is inside a UTF-8 character$"):
        probe("find", "a", "éa", "1")
    with pytest.raises(ValueError, match="^regex match limit exceeded"):
        probe("replace_all", "(a|aa)+$", "a" * 3000 + "!", "")


def test_shared_patterns_across_threads(velkor):
    assert testing._regex_thread_selftest(8, 300) is True
