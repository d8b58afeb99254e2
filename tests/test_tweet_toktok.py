"""TweetTokenizer and ToktokTokenizer."""

import copy
import random
import pickle

import pytest

from _isolated import run_isolated
from _testing import testing


def assert_in_child(code):
    """Runs `code` (which asserts its own result) in a child under a time and memory limit: a
    tokenizer that turned quadratic on these inputs would run past the timeout."""
    proc = run_isolated("import morvane\n" + code + "\nprint('ok')", timeout=30, memory_mb=1500)
    assert proc.returncode == 0 and proc.stdout == "ok\n", proc.stderr[-2000:]

TEXT = "@bob: Check https://x/y :-) #fun"


@pytest.mark.parametrize(
    "kwargs, text, expected",
    [
        ({}, TEXT, ["@bob", ":", "Check", "https://x/y", ":-)", "#fun"]),
        ({"strip_handles": True}, TEXT + " @", [":", "Check", "https://x/y", ":-)", "#fun", "@"]),
        ({"preserve_case": False}, "LOL :D", ["lol", ":d"]),
        ({"preserve_case": False}, "ΟΔΟΣ İ", ["οδος", "i̇"]),  # full mapping, final sigma
        ({"reduce_len": True}, "waaaaay !!!!!", ["waaay", "!", "!", "!", "!", "!"]),
        ({"reduce_len": True}, "ééééé aaa", ["ééé", "aaa"]),
        ({"reduce_len": True, "preserve_case": False}, "NOOOOoooo", ["nooo"]),
        ({}, "3.14 3. don't", ["3.14", "3", ".", "don't"]),
        ({}, "8)", ["8", ")"]),
        ({}, "mail me: a.b@c.de <3 >:( ;-P", ["mail", "me", ":", "a.b@c.de", "<", "3", ">:(", ";-P"]),
        ({}, "see www.x.org/a?b=1 ok", ["see", "www.x.org/a?b=1", "ok"]),
        ({}, "", []),
        # Unicode \w and \d: Devanagari vowel signs, Arabic-Indic digits, CJK, accents.
        ({}, "हिन्दी ٣٤.٥ 東京に行く café #مرحبا", ["हिन्दी", "٣٤.٥", "東京に行く", "café", "#مرحبا"]),
        ({}, "Привет,мир!", ["Привет", ",", "мир", "!"]),
    ],
)
def test_tweet_tokenize(velkor, kwargs, text, expected):
    assert velkor.TweetTokenizer(**kwargs).tokenize(text) == expected


@pytest.mark.parametrize(
    "text, expected",
    [
        ('"a" * 1_000_000', '["a" * 1_000_000]'),
        ('":" * 1_000_000', '["::"] * 500_000'),  # a run of "::" emoticons
        ('"@" * 1_000_000', '["@"] * 1_000_000'),
        # An e-mail address that never completes, tried at every start.
        ('"a." * 500_000 + "@"', '["a", "."] * 500_000 + ["@"]'),
        ('"1." * 500_000 + "@x"', '["1.1", "."] * 250_000 + ["@x"]'),
        ('("a." * 3000 + "@ ") * 100', '(["a", "."] * 3000 + ["@"]) * 100'),
    ],
)
def test_tweet_hostile_inputs_are_linear(text, expected):
    assert_in_child(f"assert morvane.TweetTokenizer().tokenize({text}) == {expected}")


# The pattern as Python's re reads it; on ASCII text it gives the same matches.
PATTERN = (
    r"https?://[^\s<>\[\]{}|\\^`]+|www\.[^\s<>\[\]{}|\\^`]+|[\w.]+@[\w.]+\.[a-z]{2,}|"
    r"\d+\.\d+|[\#@]?\w+(?:'\w+)?|[<>]?[:;=8][\-o\*\']?[\)\]\(\[dDpP/\:\}\{@\|\\]|"
    r"[\-o\*\']?[\)\]\(\[dDpP/\:\}\{@\|\\][:;=8][<>]?|\S"
)


@pytest.mark.parametrize(
    "piece",
    ["x.y.z@q.com a.b.c@ 1.2.3 @h ", "x.y.z@q.com.a.b.c@.1.2.3.@h.", "a.b@c.d.ef.", "__@__.com.x",
     "http://a@b.c.www.x@y.zz."],
)
def test_tweet_long_chunks_match_the_pattern(velkor, piece):
    import re

    text = piece * 300  # chunks of several kB holding "@": the careful path
    assert velkor.TweetTokenizer().tokenize(text) == re.findall(PATTERN, text)


def test_tweet_options_are_strict_bools(velkor):
    with pytest.raises(TypeError):
        velkor.TweetTokenizer(preserve_case=1)


@pytest.mark.parametrize(
    "text, expected",
    [
        ("Hello, world!", ["Hello", ",", "world", "!"]),
        ("It costs $1,000.", ["It", "costs", "$", "1,000", "."]),
        ("1,2,3", ["1,2", ",", "3"]),
        ("a\tb", ["a", "&#9;", "b"]),
        ("x|y", ["x", "&#124;", "y"]),
        ("R & D", ["R", "&amp;", "D"]),
        ("R& D", ["R&amp;", "D"]),
        ("Wait...", ["Wait", "..", "."]),
        ("a.\nb.", ["a", ".", "b", "."]),
        ("don't", ["don", "'", "t"]),
        ("«Bonjour» (x) [y] {z}", ["«", "Bonjour", "»", "(", "x", ")", "[", "y", "]", "{", "z", "}"]),
        ("€5 — ok?", ["€", "5", "—", "ok", "?"]),
        ("a\u00a0b", ["a", "b"]),
        ("He said \"no.\"", ["He", "said", '"', "no", ".", '"']),
        ("   ", []),
        ("", []),
    ],
)
def test_toktok(velkor, text, expected):
    assert velkor.ToktokTokenizer().tokenize(text) == expected


@pytest.mark.parametrize(
    "text, expected", [("a b", ["a b"]), ("1,000", ["1,000"]), ("", [""]), (" x, ", ["x ,"])]
)
def test_toktok_return_str(velkor, text, expected):
    assert velkor.ToktokTokenizer().tokenize(text, return_str=True) == expected


@pytest.mark.parametrize("text, expected", [
    ('"a" * 1_000_000', '["a" * 1_000_000]'),
    ('":" * 1_000_000', '[":" * 1_000_000]'),
    ('"@" * 1_000_000', '["@" * 1_000_000]'),
    ('". " * 500_000', '["."] * 500_000'),
    ('"a.\\n" * 300_000', '["a", "."] * 300_000'),  # a final "." on every line
])
def test_toktok_hostile_inputs_are_linear(text, expected):
    assert_in_child(f"assert morvane.ToktokTokenizer().tokenize({text}) == {expected}")


@pytest.mark.parametrize(
    "make, r",
    [
        (lambda v: v.TweetTokenizer(),
         "TweetTokenizer(preserve_case=True, reduce_len=False, strip_handles=False)"),
        (lambda v: v.TweetTokenizer(False, True, True),
         "TweetTokenizer(preserve_case=False, reduce_len=True, strip_handles=True)"),
        (lambda v: v.ToktokTokenizer(), "ToktokTokenizer()"),
    ],
)
def test_pickle_copy_repr(velkor, make, r):
    t = make(velkor)
    assert repr(t) == r
    text = "@Bob WAAAAY cool,  1,000 :-)"
    for clone in (pickle.loads(pickle.dumps(t)), copy.copy(t), copy.deepcopy(t), eval(r, vars(velkor))):
        assert repr(clone) == r
        assert clone.tokenize(text) == t.tokenize(text)


# The rewrite rules one by one, through the engine directly: the tokenizer runs some of them
# merged into one pass and must give the same text.
_OPEN = (r"\[({⸨\u201a\u201e\u2045\u207d\u208d\u2329\u27e6\u27e8\u27ea\u27ec\u27ee\u2983\u2985"
         r"\u2987\u2989\u298b\u298d\u298f\u2991\u2993\u2995\u2997\u29d8\u29da\u29fc\u2e22\u2e24"
         r"\u2e26\u2e28\u3008\u300a\u300c\u300e\u3010\u3014\u3016\u3018\u301a\u301d\ufe17\ufe59"
         r"\ufe5b\ufe5d\uff08\uff3b\uff5b\uff5f\uff62")
_CLOSE = (r")\]}⨀\u0f3b\u0f3d\u2046\u207e\u208e\u232a\u27e7\u27e9\u27eb\u27ed\u27ef\u2984\u2986"
          r"\u2988\u298a\u298c\u298e\u2990\u2992\u2994\u2996\u2998\u29d9\u29db\u29fd\u2e23\u2e25"
          r"\u2e27\u2e29\u3009\u300b\u300d\u300f\u3011\u3015\u3017\u3019\u301b\u301e\ufe18\ufe36"
          r"\ufe38\ufe3a\ufe3c\ufe3e\ufe40\ufe42\ufe44\ufe48\ufe5a\ufe5c\ufe5e\uff09\uff3d\uff5d"
          r"\uff60\uff63")
_CURRENCY = (r"$\xa2\xa3\xa4\xa5\u058f\u060b\u09f2\u09f3\u09fb\u0af1\u0bf9\u0e3f\u17db\u20a0"
             r"\u20a1\u20a2\u20a3\u20a4\u20a5\u20a6\u20a7\u20a8\u20a9\u20aa\u20ab\u20ac\u20ad"
             r"\u20ae\u20af\u20b0\u20b1\u20b2\u20b3\u20b4\u20b5\u20b6\u20b7\u20b8\u20b9\u20ba"
             r"\ua838\ufdfc\ufe69\uff04\uffe0\uffe1\uffe5\uffe6")
TOKTOK_RULES = [
    ("\u00a0", " "),
    (r"([،,;؛¿!\x22\]\)}»›\u{201d}؟¡%\u{066a}°±©®।॥\u{2026}])", " $1 "),
    (r"([({\[\u2018\u201c\u201e\u201a\u2019\xab\u2039\u300c\u300e])", " $1 "),
    (r"[\u{2013}\u{2014}]", " $0 "),
    ("& ", "&amp; "),
    ("\t", " &#9; "),
    (r"\|", " &#124; "),
    (r"([\x27\u2019`])", " $1 "),
    (" ` ` ", " `` "),
    (" ' ' ", " '' "),
    (r"(?m)\.$", " ."),
    (r"(?m)\.\s*([\x22\x27\u2019\xbb\u203a\u201d])\s*$", " . $1"),
    (r"(?m)\?$", " ?"),
    (r"(?m)!$", " !"),
    (r"(,{2,})", " $1 "),
    (r"(-{2,})", " $1 "),
    (r"(\.{2,})", " $1 "),
    ("([" + _OPEN + "])", "$1 "),
    ("([" + _CLOSE + "])", " $1"),
    ("([" + _CURRENCY + "])", "$1 "),
    (" {2,}", " "),
]


def toktok_reference(velkor, text):
    s = testing._regex_probe("replace_all", r"(\d),(\d)", text, "$1\x01$2")
    for pattern, replacement in TOKTOK_RULES:
        s = testing._regex_probe("replace_all", pattern, s, replacement)
    ws = " \t\n\r\x0b\x0c\x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008" \
         "\u2009\u200a\u2028\u2029\u202f\u205f\u3000"
    return s.strip(ws).replace("\x01", ",")


def test_toktok_matches_the_rules_applied_one_by_one(velkor):
    rng = random.Random(5)
    alphabet = list("ab1 ,.;!?\"'`-&|\t\n$€()[]{}«»“”‘’—–…。、「」（）") + ["\u00a0", "``", "''"]
    samples = ["".join(rng.choice(alphabet) for _ in range(rng.randint(0, 40))) for _ in range(400)]
    samples += ["It costs $1,000.", "«Bonjour» (x) [y] {z}", "He said \"no.\"\n'Yes' ``ok''",
                "Wait... -- ,, ok?!", "R& D | a\tb", "(1,2,3)… ¡Hola! ¿Qué?"]
    tok = velkor.ToktokTokenizer()
    for s in samples:
        assert tok.tokenize(s, return_str=True) == [toktok_reference(velkor, s)], s
