"""The simple splitting tokenizers: exact pieces, byte spans, and the differences between
tokenize and span_tokenize that are part of their behaviour."""

import pytest

from morvane import (
    BlanklineTokenizer,
    CharTokenizer,
    LineTokenizer,
    SpaceTokenizer,
    TabTokenizer,
    WhitespaceTokenizer,
    WordPunctTokenizer,
)

CASES = [
    # (class, text, tokens, spans or None when the class has no span_tokenize)
    (SpaceTokenizer, "", [""], [(0, 0)]),
    (SpaceTokenizer, " a ", ["", "a", ""], [(0, 0), (1, 2), (3, 3)]),
    (SpaceTokenizer, "a\tb\nc  d", ["a\tb\nc", "", "d"], [(0, 5), (6, 6), (7, 8)]),
    (SpaceTokenizer, "é b", ["é", "b"], [(0, 2), (3, 4)]),
    (TabTokenizer, "", [""], []),
    (TabTokenizer, "\ta\t", ["", "a", ""], [(1, 2)]),
    (TabTokenizer, "a\t\tb", ["a", "", "b"], [(0, 1), (3, 4)]),
    (LineTokenizer, "", [], []),
    (LineTokenizer, "a\n\n  \nb\n", ["a", "b"], [(0, 1), (3, 5), (6, 7)]),
    (LineTokenizer, "a\r\n  \nb", ["a", "b"], [(0, 2), (3, 5), (6, 7)]),
    (LineTokenizer, "x\ry\n\u3000\n z ", ["x\ry", " z "], [(0, 3), (4, 7), (8, 11)]),
    (CharTokenizer, "", [], []),
    (CharTokenizer, "aé", ["a", "é"], [(0, 1), (1, 3)]),
    (CharTokenizer, "e\u0301😀", ["e", "\u0301", "😀"], [(0, 1), (1, 3), (3, 7)]),
    (WhitespaceTokenizer, "", [], []),
    (WhitespaceTokenizer, "é b", ["é", "b"], [(0, 2), (3, 4)]),
    (WhitespaceTokenizer, "日本 語", ["日本", "語"], [(0, 6), (7, 10)]),
    (WhitespaceTokenizer, "a\u00a0b\u3000c\x0bd\u2028e\u200bf", ["a", "b", "c", "d", "e\u200bf"],
     [(0, 1), (3, 4), (7, 8), (9, 10), (13, 18)]),
    (WhitespaceTokenizer, " \t\n\r\x0c\x85 ", [], []),
    (BlanklineTokenizer, "", [], None),
    (BlanklineTokenizer, "p1\n\n\n\np2", ["p1", "p2"], None),
    (BlanklineTokenizer, "  \n\n  ", [], None),
    (BlanklineTokenizer, "a\n \nb", ["a\n \nb"], None),
    (BlanklineTokenizer, "a\r\n\r\nb", ["a\r\n\r\nb"], None),
    (BlanklineTokenizer, " a \n\n\n b\u3000", ["a", "b"], None),
    (WordPunctTokenizer, "", [], []),
    (WordPunctTokenizer, "Pay $3.88 now.\nOk", ["Pay", "$", "3", ".", "88", "now", ".", "Ok"],
     [(0, 3), (4, 5), (5, 6), (6, 7), (7, 9), (10, 13), (13, 14), (15, 17)]),
    (WordPunctTokenizer, "can't", ["can", "'", "t"], [(0, 3), (3, 4), (4, 5)]),
    (WordPunctTokenizer, "...!?", ["...!?"], [(0, 5)]),
    (WordPunctTokenizer, "naïve, café!", ["naïve", ",", "café", "!"],
     [(0, 6), (6, 7), (8, 13), (13, 14)]),
    (WordPunctTokenizer, "!é", ["!", "é"], [(0, 1), (1, 3)]),
    (WordPunctTokenizer, "a\vb", ["a", "\v", "b"], [(0, 1), (1, 2), (2, 3)]),
    # Non-ASCII whitespace is not skipped between runs, but it ends a punctuation run.
    (WordPunctTokenizer, "!\u00a0x", ["!", "\u00a0", "x"], [(0, 1), (1, 3), (3, 4)]),
    (WordPunctTokenizer, "x_1²Ⅻ ٣", ["x_1²Ⅻ", "٣"], [(0, 8), (9, 11)]),
]


@pytest.mark.parametrize("cls,text,tokens,spans", CASES)
def test_tokens_and_spans(cls, text, tokens, spans):
    tok = cls()
    assert tok.tokenize(text) == tokens
    if spans is None:
        assert not hasattr(tok, "span_tokenize")
    else:
        assert tok.span_tokenize(text) == spans


@pytest.mark.parametrize("cls", [SpaceTokenizer, CharTokenizer, WhitespaceTokenizer,
                                 WordPunctTokenizer, TabTokenizer, LineTokenizer])
def test_spans_slice_the_utf8_encoding(cls):
    text = "Ünïcödé\ttext — with  «quotes»,\r\nand 日本語 lines.\n\n end"
    data = text.encode("utf-8")
    tokens = cls().tokenize(text)
    pieces = [data[a:b].decode("utf-8") for a, b in cls().span_tokenize(text)]
    if cls in (TabTokenizer, LineTokenizer):
        # Spans skip the empty pieces (and keep "\r" and blank lines for lines).
        assert all(p for p in pieces)
    else:
        assert pieces == tokens


def test_space_tokenizer_keeps_every_piece():
    text = "  a  b "
    assert SpaceTokenizer().tokenize(text) == text.split(" ")


def test_whitespace_tokenizer_matches_str_split_on_unicode_whitespace():
    text = "one\u2003two\u1680three\u205ffour\u202f five\u0085six\u2029seven"
    # str.split also splits on U+001C..U+001F, which are not White_Space; the text has none.
    assert WhitespaceTokenizer().tokenize(text) == text.split()


@pytest.mark.parametrize("cls", [SpaceTokenizer, TabTokenizer, LineTokenizer, CharTokenizer,
                                 WhitespaceTokenizer, BlanklineTokenizer, WordPunctTokenizer])
def test_wrong_types_are_refused(cls):
    with pytest.raises(TypeError) as err:
        cls().tokenize(b"bytes")
    assert str(err.value) == "'bytes' object is not an instance of 'str'"
    assert err.value.__notes__ == ["while processing 'text'"]
    with pytest.raises(UnicodeEncodeError):
        cls().tokenize("a\ud800b")


def test_str_subclass_is_accepted():
    class Text(str):
        pass

    assert WhitespaceTokenizer().tokenize(Text("a b")) == ["a", "b"]


WHITE_SPACE = "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000"

from hypothesis import given, settings, strategies as st  # noqa: E402

texts = st.text(alphabet=st.sampled_from(list(WHITE_SPACE) + list("ab.,'!é日\x1c\x7f\x00-") + ["\U0001F600"]),
                max_size=80) | st.text(max_size=80)


@settings(max_examples=400, deadline=None)
@given(texts)
def test_whitespace_and_space_splitting_agree_with_a_model(text):
    expected = "".join(" " if c in WHITE_SPACE else c for c in text).split(" ")
    expected = [t for t in expected if t]
    ws = WhitespaceTokenizer()
    assert ws.tokenize(text) == expected
    data = text.encode("utf-8", "surrogatepass")
    assert [data[a:b].decode("utf-8", "surrogatepass") for a, b in ws.span_tokenize(text)] == expected
    assert SpaceTokenizer().tokenize(text) == text.split(" ")
    # Long runs exercise the sixteen-byte scan.
    long = text * 7
    assert ws.tokenize(long) == [t for t in "".join(" " if c in WHITE_SPACE else c for c in long).split(" ") if t]
