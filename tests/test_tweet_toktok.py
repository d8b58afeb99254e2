"""TweetTokenizer and ToktokTokenizer."""

import copy
import pickle

import pytest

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
    "text",
    ["a" * 1_000_000, ":" * 1_000_000, "@" * 1_000_000, "a." * 500_000 + "@",
     "1." * 500_000 + "@x", ("a." * 3000 + "@ ") * 100],
)
def test_tweet_hostile_inputs_are_linear(velkor, text):
    tokens = velkor.TweetTokenizer().tokenize(text)
    assert "".join(tokens) == text.replace(" ", "")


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


@pytest.mark.parametrize("text", ["a" * 1_000_000, ":" * 1_000_000, "@" * 1_000_000, ". " * 500_000])
def test_toktok_hostile_inputs_are_linear(velkor, text):
    assert velkor.ToktokTokenizer().tokenize(text)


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
