"""Treebank word tokenizer, detokenizer, word_tokenize and sent_tokenize."""

import os
import random

import pytest

from morvane import _velkor as v

WORDNET_DATA = "/usr/share/wordnet/data.noun"


@pytest.fixture(scope="module")
def tok():
    return v.TreebankWordTokenizer()


@pytest.fixture(scope="module")
def detok():
    return v.TreebankWordDetokenizer()


@pytest.fixture(scope="module")
def english():
    """About 100 kB of real English prose with its line structure (WordNet glosses)."""
    if not os.path.exists(WORDNET_DATA):
        pytest.skip("wordnet-base is not installed")
    lines = []
    with open(WORDNET_DATA, encoding="utf-8", errors="replace") as f:
        for line in f:
            bar = line.find("| ")
            if not line.startswith("  ") and bar >= 0:
                lines.append(line[bar + 2 :].rstrip("\n"))
            if len(lines) >= 1500:
                break
    return "\r\n".join(lines[:500]) + "\n" + "\n".join(lines[500:])


# --- the scanner -----------------------------------------------------------------------------

CLITICS = [
    ("They'll say I can't.", ["They", "'ll", "say", "I", "ca", "n't", "."]),
    ("Don't stop.", ["Do", "n't", "stop", "."]),
    ("I'd we're you've He's I'm get'em", ["I", "'d", "we", "'re", "you", "'ve", "He", "'s", "I", "'m", "get", "'em"]),
    ("isn't, (don't)", ["is", "n't", ",", "(do", "n't", ")"]),
    ("y'all's", ["y'all", "'s"]),  # only the last apostrophe is examined
    ("DON'T", ["DON'T"]),  # clitics are lower-case only
    ("can'tx o'clock rock'n'roll", ["can'tx", "o'clock", "rock'n'roll"]),  # the letter must end there
    ("'tis 's students'", ["'tis", "'s", "students'"]),  # apostrophe first, alone-ish, or last
    ("we'd've", ["we'd", "'ve"]),
]

PUNCTUATION = [
    ("(a,b)", ["(", "a", ",", "b", ")"]),
    ("hello!? @user a<b>c [x]{y};z:", ["hello", "!", "?", "@", "user", "a", "<", "b", ">", "c", "[", "x", "]", "{", "y", "}", ";", "z", ":"]),
    ("U.S. $3.50 e-mail \"quoted\" 50% #tag a/b x=y &", ["U.S.", "$3.50", "e-mail", '"quoted"', "50%", "#tag", "a/b", "x=y", "&"]),
    ("''quoted''", ["''", "quoted", "''"]),
    ("a---b", ["a", "--", "-b"]),
    ("well--maybe a-- -- -", ["well", "--", "maybe", "a", "--", "--", "-"]),
    ("x--y.z,w", ["x", "--", "y.z", ",", "w"]),  # a chunk with "--" is split character by character
]

ELLIPSES = [
    ("Wait...what?", ["Wait", "...", "what", "?"]),
    ("Hmm....", ["Hmm", "...", "."]),
    ("(hi...", ["(hi", "..."]),  # the raw prefix before an ellipsis is not split
    ("...hi a......b", ["...", "hi", "a", "...", "...", "b"]),
    ("end...", ["end", "..."]),
]

FINAL_PERIOD = [
    ("Mr. Smith left.", ["Mr.", "Smith", "left", "."]),
    ("in the U.S.", ["in", "the", "U.S", "."]),
    ("end..", ["end.", "."]),
    (".", ["."]),
    ("..", [".."]),
    ("...", ["..."]),
    ("Go. ", ["Go", "."]),
    ("Go.)", ["Go.", ")"]),  # only the last token is examined
]

WHITESPACE = [
    ("", []),
    ("   \t\n ", []),
    ("  a\t b \n", ["a", "b"]),
    ("I'm here.\r\n", ["I", "'m", "here", "."]),
    ("a\fb", ["a\fb"]),  # form feed does not end a chunk
    ("a\u00a0b", ["a\u00a0b"]),
    ("a \fb", ["a", "b"]),  # ... but is skipped between chunks
    ("\ra b\r\r c", ["a", "b\r", "c"]),  # one carriage return before a separator is dropped
    ("x\r", ["x\r"]),  # a final carriage return with nothing after it stays
]


@pytest.mark.parametrize(
    "text, expected", CLITICS + PUNCTUATION + ELLIPSES + FINAL_PERIOD + WHITESPACE
)
def test_tokenize(tok, text, expected):
    assert tok.tokenize(text) == expected


@pytest.mark.parametrize(
    "text, spans",
    [
        ("é, b.", [(0, 2), (2, 3), (4, 5), (5, 6)]),
        ("naïve café's.", [(0, 6), (7, 12), (12, 14), (14, 15)]),
        ("  日本 (語)", [(2, 8), (9, 10), (10, 13), (13, 14)]),
        ("", []),
    ],
)
def test_span_tokenize_byte_offsets(tok, text, spans):
    assert tok.span_tokenize(text) == spans


@pytest.mark.parametrize(
    "text",
    ["Ça n'a pas d'importance... «non»!", "They'll say I can't.\r\nÉté--hiver.", "x\u2028y z."],
)
def test_spans_cover_exactly_the_tokens(tok, text):
    raw = text.encode("utf-8")
    tokens = tok.tokenize(text)
    spans = tok.span_tokenize(text)
    assert [raw[s:e].decode("utf-8") for s, e in spans] == tokens
    assert all(a[1] <= b[0] for a, b in zip(spans, spans[1:]))


def test_spans_on_real_text(tok, english):
    raw = english.encode("utf-8")
    tokens = tok.tokenize(english)
    spans = tok.span_tokenize(english)
    assert len(tokens) > 10_000
    assert [raw[s:e].decode("utf-8") for s, e in spans] == tokens


# A direct, slow transcription of the scanner's rules over bytes, to check the fast scanner
# against on real and random text.

SEPARATORS = b" \t\n"
SKIPPED = b"\t\n\x0c\r "
TRIGGERS = b"!'(),:;<>?@[]{}"
SPLITS = b"!(),:;<>?@[]{}"


def _is_letter(b):
    return 65 <= b <= 90 or 97 <= b <= 122


def _contraction(w):
    if len(w) < 3:
        return None
    d = w.rfind(b"'")
    if d <= 0 or d == len(w) - 1:
        return None
    x, f = w[d + 1 : d + 2], len(w) - d - 1

    def ends(k):
        return k + 1 >= len(w) or not _is_letter(w[k + 1])

    if x == b"t" and w[d - 1 : d] == b"n" and ends(d + 1):
        return d - 1, d + 2
    if f >= 2 and w[d + 1 : d + 3] in (b"ll", b"re", b"ve") and ends(d + 2):
        return d, d + 3
    if x in (b"d", b"m", b"s") and ends(d + 1):
        return d, d + 2
    if x not in (b"d", b"m", b"s") and f == 1:
        return None
    if w[d + 1 : d + 3] == b"em" and ends(d + 2):
        return d, d + 3
    return None


def _chunk(w, off, out):
    def raw(a, b):
        if b > a:
            out.append((off + a, off + b))

    while True:
        p = w.find(b"...")
        if p >= 0:
            raw(0, p)
            out.append((off + p, off + p + 3))
            if p + 3 >= len(w):
                return
            w, off = w[p + 3 :], off + p + 3
            continue
        if b"--" not in w and not any(c in TRIGGERS for c in w):
            out.append((off, off + len(w)))
            return
        cut = _contraction(w)
        if cut is None:
            s = k = 0
            while k < len(w):
                c = w[k]
                if c in SPLITS:
                    raw(s, k)
                    out.append((off + k, off + k + 1))
                    s = k = k + 1
                elif c in b"'-" and k + 1 < len(w) and w[k + 1] == c:
                    raw(s, k)
                    out.append((off + k, off + k + 2))
                    s = k = k + 2
                else:
                    k += 1
            raw(s, len(w))
            return
        raw(0, cut[0])
        out.append((off + cut[0], off + cut[1]))
        if cut[1] >= len(w):
            return
        w, off = w[cut[1] :], off + cut[1]


def reference_spans(text):
    data = text.encode("utf-8")
    out, i, n = [], 0, len(data)
    while i < n:
        if data[i] == 13:
            i += 1
            continue
        seps = [p for p in (data.find(bytes([c]), i) for c in SEPARATORS) if p >= 0]
        if not seps:
            _chunk(data[i:], i, out)
            break
        end = min(seps)
        stop = end - 1 if end > i and data[end - 1] == 13 else end
        if stop > i:
            _chunk(data[i:stop], i, out)
        i = stop + 1
        while i < n and data[i] in SKIPPED:
            i += 1
    if out:
        s, e = out[-1]
        last = data[s:e]
        if last.endswith(b".") and last not in (b".", b"..") and not last.endswith(b"..."):
            out[-1] = (s, e - 1)
            out.append((e - 1, e))
    return out


def test_scanner_matches_reference_on_real_text(tok, english):
    for piece in (english, english[:777], english[1234:99999]):
        assert tok.span_tokenize(piece) == reference_spans(piece)


def test_scanner_matches_reference_on_random_text(tok):
    import random

    rng = random.Random(1234)
    alphabet = "ab nt'ldmsvre.-,;!?()[]{}<>@:\"$%&*+=/#\t\n\r\x0c\x0bé日 \u00a0"
    for _ in range(3000):
        text = "".join(rng.choice(alphabet) for _ in range(rng.randrange(0, 200)))
        assert tok.span_tokenize(text) == reference_spans(text), repr(text)
    # Long chunks that run across the scanner's 64-byte blocks.
    for _ in range(300):
        text = "".join(
            rng.choice("abc" * 20 + alphabet) for _ in range(rng.randrange(60, 1000))
        )
        assert tok.span_tokenize(text) == reference_spans(text), repr(text)


# --- word_tokenize and sent_tokenize ---------------------------------------------------------


@pytest.mark.parametrize(
    "text, preserve_line, expected",
    [
        ("A b.\nC d.", True, ["A", "b", ".", "C", "d", "."]),
        ("A b.\nC d.", False, ["A", "b.", "C", "d", "."]),
        ("A b.\r\nC d.\r\n", True, ["A", "b", ".", "C", "d", "."]),
        ("A b.\n\n\nC d.\n", True, ["A", "b", ".", "C", "d", "."]),
        ("Don't stop.", False, ["Do", "n't", "stop", "."]),
        ("", True, []),
    ],
)
def test_word_tokenize(text, preserve_line, expected):
    assert v.word_tokenize(text, preserve_line=preserve_line) == expected


def test_word_tokenize_language_and_none(tok):
    assert v.word_tokenize("Hi there.", "german") == ["Hi", "there", "."]
    assert v.word_tokenize("Hi there.", language="english", preserve_line=False) == [
        "Hi",
        "there",
        ".",
    ]


def test_word_tokenize_long_text_matches_scanner(tok, english):
    # Long texts take a different result path (one str per distinct token) than spans.
    long = english * 3
    assert len(long.encode()) > 100_000
    raw = long.encode("utf-8")
    words = v.word_tokenize(long)
    assert words == [raw[s:e].decode("utf-8") for s, e in tok.span_tokenize(long)]
    assert words == tok.tokenize(long)
    by_line = v.word_tokenize(long, preserve_line=True)
    expected = [t for line in long.split("\n") for t in tok.tokenize(line.removesuffix("\r"))]
    assert by_line == expected
    assert by_line != words  # periods at line ends split off


def test_word_tokenize_long_text_keeps_words_that_differ_past_16_bytes_apart(tok):
    # The distinct-token table keys a word by its first 16 bytes and its size: words that
    # share those and differ later, or differ only in size, must stay apart.
    base = "abcdefghijklmnop"
    kinds = [base[:15], base, base + "q", base + "r", base + "qq", base[:8] + "é" + base[8:],
             base * 2, base * 2 + "s", base * 2 + "t", base * 4 + "x", base * 4 + "y", "a", "b"]
    kinds += [base + str(i) for i in range(600)]  # enough to regrow the table
    rng = random.Random(7)
    text = " ".join(kinds + [rng.choice(kinds) for _ in range(4000)])
    assert len(text.encode()) > 20_000
    raw = text.encode("utf-8")
    words = v.word_tokenize(text)
    assert words == [raw[s:e].decode("utf-8") for s, e in tok.span_tokenize(text)]
    assert set(words) == set(kinds)


@pytest.mark.parametrize(
    "text, expected",
    [
        ("Hi!  You? Yes. ", ["Hi!", " You?", "Yes. "]),
        ("", []),
        ("No end", ["No end"]),
        ("Wait! What? Yes.", ["Wait!", "What?", "Yes."]),
        ("Mr. Smith", ["Mr.", "Smith"]),  # no abbreviation handling
        ("a.b c", ["a.b c"]),
        ("a.\nb", ["a.\nb"]),  # only a space follows a boundary
        (" a. b", [" a.", "b"]),
        ("a.  ", ["a.", " "]),
        ("é. ü! ", ["é.", "ü! "]),
    ],
)
def test_sent_tokenize(text, expected):
    assert v.sent_tokenize(text) == expected
    assert v.sent_tokenize(text, "english") == expected


def test_sent_tokenize_long_text(english):
    text = english.replace("\r\n", " ").replace("\n", " ")
    sentences = v.sent_tokenize(text)
    assert " ".join(sentences) == text
    assert len(sentences) > 1


# --- detokenizer -----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "tokens, text",
    [
        (["I", "ca", "n't", "go", "!"], "I can't go!"),
        (["He", "said", "``", "no", "''"], "He said`` no''"),
        (["say", "(", "hi", ")"], "say( hi)"),
        (["They", "'ll", "go", "'", "x"], "They'll go' x"),
        (["50", "%", "of", "[", "a", "]", "{", "b", "}", ";", ":", "?", ".", ","], "50% of[ a]{ b};:?.,"),
        (["a", "", "b"], "a  b"),  # an empty token still gets its space
        (["a", "n'", "'"], "a n''"),
        ([], ""),
        (["solo"], "solo"),
        (("a", "b"), "a b"),
    ],
)
def test_detokenize(detok, tokens, text):
    assert detok.detokenize(tokens) == text


@pytest.mark.parametrize(
    "text", ["I can't go!", "They'll say I can't.", "Hello, world.", "Hello, world; fine: 5% ok?", "Ça va, l'été?"]
)
def test_detokenize_round_trip(tok, detok, text):
    assert detok.detokenize(tok.tokenize(text)) == text


# --- argument errors and registration --------------------------------------------------------


def _type_error(call):
    with pytest.raises(TypeError) as info:
        call()
    return info.value


@pytest.mark.parametrize(
    "call, message, note",
    [
        (lambda: v.word_tokenize(5), "'int' object is not an instance of 'str'", "text"),
        (lambda: v.word_tokenize("a", preserve_line=1), "'int' object is not an instance of 'bool'", "preserve_line"),
        (lambda: v.word_tokenize("a", language=None), "'NoneType' object is not an instance of 'str'", "language"),
        (lambda: v.sent_tokenize(b"a. b"), "'bytes' object is not an instance of 'str'", "text"),
        (lambda: v.TreebankWordTokenizer().tokenize(None), "'NoneType' object is not an instance of 'str'", "text"),
        (lambda: v.TreebankWordTokenizer().span_tokenize(1.5), "'float' object is not an instance of 'str'", "text"),
        (lambda: v.TreebankWordDetokenizer().detokenize({"a"}), "'set' object is not an instance of 'Sequence'", "tokens"),
        (lambda: v.TreebankWordDetokenizer().detokenize(["a", 1]), "'int' object is not an instance of 'str'", "tokens"),
    ],
)
def test_conversion_errors(call, message, note):
    err = _type_error(call)
    assert str(err) == message
    assert err.__notes__ == [f"while processing '{note}'"]


def test_detokenize_refuses_a_str():
    err = _type_error(lambda: v.TreebankWordDetokenizer().detokenize("abc"))
    assert err.__notes__ == ["while processing 'tokens'"]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: v.word_tokenize(), "word_tokenize() missing 1 required positional argument: 'text'"),
        (lambda: v.word_tokenize("a", foo=1), "word_tokenize() got an unexpected keyword argument 'foo'"),
        (lambda: v.word_tokenize("a", "en", False, 1), "word_tokenize() takes from 1 to 3 positional arguments but 4 were given"),
        (lambda: v.sent_tokenize("a", text="b"), "sent_tokenize() got multiple values for argument 'text'"),
        (lambda: v.TreebankWordTokenizer(1), "TreebankWordTokenizer() takes 0 positional arguments but 1 was given"),
        (lambda: v.TreebankWordTokenizer().tokenize(), "TreebankWordTokenizer.tokenize() missing 1 required positional argument: 'text'"),
    ],
)
def test_argument_errors(call, message):
    assert str(_type_error(call)) == message


def test_lone_surrogate_is_the_interpreters_error():
    with pytest.raises(UnicodeEncodeError):
        v.word_tokenize("a\ud800b")


def test_signatures_and_docstrings():
    assert v.word_tokenize.__text_signature__ == '(text, language="english", preserve_line=False)'
    assert v.word_tokenize.__doc__ == "`word_tokenize` — word tokenization using Treebank rules."
    assert v.sent_tokenize.__text_signature__ == '(text, language="english")'
    assert v.sent_tokenize.__doc__ == (
        "`sent_tokenize` — simple sentence boundary detection.\n\n"
        "Splits on sentence-ending punctuation (. ! ?) followed by space.\n"
        "Full Punkt-trained implementation coming in a later phase."
    )
    assert v.TreebankWordTokenizer.__doc__ == "`TreebankWordTokenizer` — Penn Treebank tokenization."
    assert v.TreebankWordTokenizer.__text_signature__ == "()"
    assert v.TreebankWordTokenizer.tokenize.__text_signature__ == "($self, text)"
    assert v.TreebankWordTokenizer.span_tokenize.__text_signature__ == "($self, text)"
    assert v.TreebankWordDetokenizer.__doc__ == (
        "`TreebankWordDetokenizer` — detokenize Treebank tokens back to text."
    )
    assert v.TreebankWordDetokenizer.detokenize.__text_signature__ == "($self, tokens)"
    assert v.TreebankWordTokenizer.__module__ == "morvane._velkor"


def test_concurrent_calls_agree(english):
    # The lock is released during the work; calls from several threads must not disturb one
    # another.
    import threading

    text = english * 2
    expected = v.word_tokenize(text)
    results = [None] * 4

    def work(i):
        results[i] = v.word_tokenize(text)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(r == expected for r in results)


def test_long_results_hold_exact_references():
    # Equal tokens of a long result share one str; the reference counts must come out exact,
    # including for the interpreter's cached one-character strings.
    import sys

    text = "zqxjv wqpy, kk. " * 5000
    comma = ","
    before = sys.getrefcount(comma)
    # From 3.12 the cached one-character strings are immortal: their counts are not kept.
    immortal = before >= 2**30
    words = v.word_tokenize(text)
    assert len(words) == 20001
    word = words[0]
    assert word == "zqxjv"
    assert sys.getrefcount(word) == 5000 + 2  # the list's 5000, `word`, the argument
    assert immortal or sys.getrefcount(comma) == before + 5000
    del words
    assert sys.getrefcount(word) == 2
    assert immortal or sys.getrefcount(comma) == before
