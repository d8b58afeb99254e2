"""veltra_word_tokenize: the DFA word lexer."""

import glob
import os
import pathlib
import random
import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from morvane._velkor import veltra_word_tokenize

# An independent statement of the lexer's rules as one leftmost-first regular expression, used
# as the differential oracle: words joined by apostrophe or hyphen, the clitics, the lone
# apostrophe, "--", sentence-punctuation runs, skipped whitespace, and any other character alone.
_W = "A-Za-z0-9\u00c0-\u00ff"
_ORACLE = re.compile(
    rf"[{_W}]+(?:['\-][{_W}]+)*|'(?:ll|re|ve|em|[sdmlrve])|'|--|[!,.:;?]+|[\t\n\f ]+|.",
    re.DOTALL,
)
_SKIPPED = "\t\n\f "


def reference(text):
    return [m for m in _ORACLE.findall(text) if m[0] not in _SKIPPED]


def check_invariants(text, tokens):
    assert type(tokens) is list
    assert all(type(t) is str and t for t in tokens)
    assert not any(c in t for t in tokens for c in _SKIPPED)
    assert "".join(tokens) == re.sub("[\t\n\f ]", "", text)


@pytest.mark.parametrize(
    "text, expected",
    [
        # whitespace is dropped, and only TAB, LF, FF and SPACE are whitespace
        ("", []),
        (" \t\n\f  ", []),
        ("a\r\nb", ["a", "\r", "b"]),
        ("a\x0bb", ["a", "\x0b", "b"]),
        ("a\u00a0b\u3000c", ["a", "\u00a0", "b", "\u3000", "c"]),
        # words, sentence punctuation runs
        ("Hello, world!", ["Hello", ",", "world", "!"]),
        ("Wait... What?!", ["Wait", "...", "What", "?!"]),
        ("a,,b;:c", ["a", ",,", "b", ";:", "c"]),
        ("3.14 $100 100%", ["3", ".", "14", "$", "100", "100", "%"]),
        ("10:30 a/b", ["10", ":", "30", "a", "/", "b"]),
        ("a_b", ["a", "_", "b"]),
        ('"Quote" #tag @me x+y=z', ['"', "Quote", '"', "#", "tag", "@", "me", "x", "+", "y", "=", "z"]),
        # joiners inside words
        ("I can't go; it's John's e-mail.",
         ["I", "can't", "go", ";", "it's", "John's", "e-mail", "."]),
        ("rock'n'roll state-of-the-art", ["rock'n'roll", "state-of-the-art"]),
        ("students' books", ["students", "'", "books"]),
        ("abc-", ["abc", "-"]),
        ("a'-b", ["a", "'", "-", "b"]),
        ("a''b", ["a", "'", "'", "b"]),
        ("x-'s", ["x", "-", "'s"]),
        # "n't" and its neighbours take the word rule's boundaries
        ("n't", ["n't"]),
        ("n'importe", ["n'importe"]),
        ("n'", ["n", "'"]),
        ("n't.", ["n't", "."]),
        ("don't", ["don't"]),
        # clitics after a space, and what does not make one
        ("He said 'em 'll 're 've 's 'd 'm",
         ["He", "said", "'em", "'ll", "'re", "'ve", "'s", "'d", "'m"]),
        ("'ex 'tis", ["'e", "x", "'", "tis"]),
        ("'sa 'llama 'rex", ["'s", "a", "'ll", "ama", "'re", "x"]),
        ("'l 'r 'v 'e", ["'l", "'r", "'v", "'e"]),
        ("'lx 'vx", ["'l", "x", "'v", "x"]),
        ("'S 'LL '", ["'", "S", "'", "LL", "'"]),
        ("''s", ["'", "'s"]),
        # hyphens and brackets
        ("a---b", ["a", "--", "-", "b"]),
        ("----", ["--", "--"]),
        ("-5", ["-", "5"]),
        ("f(x)[0]{y}", ["f", "(", "x", ")", "[", "0", "]", "{", "y", "}"]),
        ("((", ["(", "("]),
    ],
)
def test_rules(text, expected):
    assert veltra_word_tokenize(text) == expected
    assert reference(text) == expected


@pytest.mark.parametrize(
    "text, expected",
    [
        ("café naïve", ["café", "naïve"]),
        ("Łódź", ["Ł", "ód", "ź"]),
        ("×÷", ["×÷"]),
        ("ÀÿÆ-ø", ["ÀÿÆ-ø"]),
        # U+00BF and U+0100 sit just outside the word range
        ("a¿b", ["a", "¿", "b"]),
        ("aĀb", ["a", "Ā", "b"]),
        ("日本語 😀👍", ["日", "本", "語", "😀", "👍"]),
        # a combining mark is not a word character
        ("cafe\u0301", ["cafe", "\u0301"]),
        # the typographic apostrophe does not join
        ("don\u2019t", ["don", "\u2019", "t"]),
        ("\x00a\x7f", ["\x00", "a", "\x7f"]),
    ],
)
def test_non_ascii(text, expected):
    assert veltra_word_tokenize(text) == expected


def test_long_words_cross_scanning_blocks():
    word = "a" * 40 + "é" + "b" * 17
    assert veltra_word_tokenize(f"{word}-{word}'{word}. x") == [f"{word}-{word}'{word}", ".", "x"]


@pytest.mark.parametrize("layout", ["distinct first", "interleaved with a common word"])
def test_many_distinct_and_repeated_tokens(layout):
    # Far more distinct tokens than any result-building shortcut keeps, of every short length,
    # each repeated, with equal tokens far apart; either rarely repeating at first or mixed
    # with a frequent word throughout.
    rng = random.Random(7)
    alphabet = "abcdefghijklmnopqrstuvwxyzé0123456789"
    words = sorted({"".join(rng.choices(alphabet, k=rng.randint(1, 20))) for _ in range(60000)})
    expected = words * 2
    if layout != "distinct first":
        expected = [t for w in expected for t in ("the", w)]
    assert veltra_word_tokenize(" ".join(expected)) == expected


def test_str_subclass_and_keyword():
    class S(str):
        pass

    tokens = veltra_word_tokenize(text=S("a b"))
    assert tokens == ["a", "b"] and all(type(t) is str for t in tokens)


def test_results_are_fresh_lists():
    first = veltra_word_tokenize("a b")
    first.append("c")
    assert veltra_word_tokenize("a b") == ["a", "b"]


@pytest.mark.parametrize("bad, type_name", [(5, "int"), (b"ab", "bytes"), (None, "NoneType"),
                                            (["a"], "list")])
def test_wrong_types(bad, type_name):
    with pytest.raises(TypeError) as e:
        veltra_word_tokenize(bad)
    assert str(e.value) == f"'{type_name}' object is not an instance of 'str'"
    assert e.value.__notes__ == ["while processing 'text'"]


def test_argument_errors():
    with pytest.raises(TypeError, match=re.escape(
            "veltra_word_tokenize() missing 1 required positional argument: 'text'")):
        veltra_word_tokenize()
    with pytest.raises(TypeError, match="unexpected keyword argument 'language'"):
        veltra_word_tokenize("a", language="english")
    with pytest.raises(TypeError, match=r"^veltra_word_tokenize\(\) takes 1 positional argument"):
        veltra_word_tokenize("a", "b")


def test_lone_surrogate_is_an_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        veltra_word_tokenize("a\ud800b")


def test_signature():
    assert veltra_word_tokenize.__text_signature__ == "(text)"
    assert "DFA lexer" in veltra_word_tokenize.__doc__


# Characters that exercise every rule, plus arbitrary Unicode.
_INTERESTING = list("aZn9stlrvedm'-.,!?;:()[]{}_\"$ \t\n\f\r\x0b") + [
    "é", "×", "ÿ", "À", "Ł", "’", "\u00a0", "日", "😀", "\u0301", "¿", "Ā", "\x00", "\u2028",
]
_texts = st.text(st.sampled_from(_INTERESTING) | st.characters(exclude_categories=["Cs"]),
                 max_size=80)


@given(_texts)
@settings(max_examples=400, deadline=None)
def test_matches_rules_and_keeps_every_non_whitespace_character(text):
    tokens = veltra_word_tokenize(text)
    check_invariants(text, tokens)
    assert tokens == reference(text)


@given(st.lists(st.sampled_from(["can", "'t", "n't", "'s", "-", "--", "e", "...", "x1", "é",
                                 "'", "ll", "re", " ", "\n", "’", "?"]), max_size=40))
@settings(max_examples=300, deadline=None)
def test_word_fragments_match_rules(parts):
    text = "".join(parts)
    tokens = veltra_word_tokenize(text)
    check_invariants(text, tokens)
    assert tokens == reference(text)


@pytest.mark.slow
def test_fuzz_random_unicode():
    rng = random.Random(20261213)
    pools = [
        lambda: chr(rng.randrange(0x80)),
        lambda: chr(rng.randrange(0x80, 0x800)),
        lambda: chr(rng.choice([rng.randrange(0x800, 0xD800), rng.randrange(0xE000, 0x10000)])),
        lambda: chr(rng.randrange(0x10000, 0x110000)),
        lambda: rng.choice(_INTERESTING),
    ]
    for _ in range(3000):
        weights = [rng.random() for _ in pools]
        n = rng.choice([1, 2, 3, 7, 15, 16, 17, 33, 200, 2000])
        text = "".join(rng.choices(pools, weights)[0]() for _ in range(n))
        tokens = veltra_word_tokenize(text)
        check_invariants(text, tokens)
        assert tokens == reference(text)


@pytest.mark.slow
def test_real_english_matches_rules(wordnet_dir):
    lines = []
    for pos in ("noun", "verb", "adj", "adv"):
        with open(os.path.join(wordnet_dir, f"data.{pos}"), encoding="utf-8") as f:
            lines += [line.partition("| ")[2] for line in f if not line.startswith("  ")]
    text = "".join(lines)
    tokens = veltra_word_tokenize(text)
    check_invariants(text, tokens)
    assert tokens == reference(text)


@pytest.mark.slow
@pytest.mark.parametrize("lang", ["de", "fr", "pl", "ru", "ja", "hi"])
def test_real_non_english_matches_rules(lang):
    pages = sorted(glob.glob(f"/usr/share/help/{lang}/gnome-help/*.page"))[:40]
    if not pages:
        pytest.skip("gnome-user-docs is not installed")
    text = "".join(pathlib.Path(p).read_text(encoding="utf-8") for p in pages)
    tokens = veltra_word_tokenize(text)
    check_invariants(text, tokens)
    assert tokens == reference(text)
