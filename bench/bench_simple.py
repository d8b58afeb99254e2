"""Simple tokenizers against str.split, the floor for splitting (creating the Python strings),
and the per-call overhead of the binding frame against a trivial str method."""

from __future__ import annotations

import re

from common import Row, english_text, side_by_side

import morvane


def run() -> list[Row]:
    text = english_text(10_000_000)
    mb = len(text.encode("utf-8")) / 1e6
    ws = morvane.WhitespaceTokenizer()
    sp = morvane.SpaceTokenizer()
    ch = morvane.CharTokenizer()
    assert ws.tokenize(text) == text.split()
    assert sp.tokenize(text) == text.split(" ")

    rows = []
    ours, peer = side_by_side(lambda: ws.tokenize(text), lambda: text.split(), repeat=9)
    rows.append(Row(f"WhitespaceTokenizer().tokenize vs str.split() ({mb:.1f} MB)", ours, peer,
                    "<= 1.15x"))
    ours, peer = side_by_side(lambda: sp.tokenize(text), lambda: text.split(" "), repeat=9)
    rows.append(Row(f'SpaceTokenizer().tokenize vs str.split(" ") ({mb:.1f} MB)', ours, peer,
                    "<= 1.15x"))

    n = 1_000_000
    tok = ch.tokenize
    a = "a"
    split = a.split

    def ours_loop():
        for _ in range(n):
            tok(a)

    def peer_loop():
        for _ in range(n):
            split()

    ours, peer = side_by_side(ours_loop, peer_loop, repeat=7)
    rows.append(Row('per call: CharTokenizer().tokenize("a") vs "a".split()', ours / n * 1e9,
                    peer / n * 1e9, "<= 1.0x", unit=" ns"))

    # For reference: a str method that, like ours, receives one argument.
    sep = "b"

    def peer_arg_loop():
        for _ in range(n):
            split(sep)

    ours, peer = side_by_side(ours_loop, peer_arg_loop, repeat=7)
    rows.append(Row('per call: CharTokenizer().tokenize("a") vs "a".split("b")', ours / n * 1e9,
                    peer / n * 1e9, "reference", unit=" ns",
                    note="the peer also parses one argument"))
    # Byte spans to str indices over 5 MB of English, against the thinnest Python way to get
    # the same character spans (re.finditer).
    five = english_text(5_000_000)
    spans = ws.span_tokenize(five)
    want = [(m.start(), m.end()) for m in re.finditer(r"\S+", five)]
    assert morvane.char_spans(five, spans) == want
    ours, peer = side_by_side(lambda: morvane.char_spans(five, spans),
                              lambda: [(m.start(), m.end()) for m in re.finditer(r"\S+", five)],
                              repeat=5)
    rows.append(Row("char_spans(span_tokenize spans) vs re.finditer spans (5 MB English)", ours,
                    peer, "<= 0.3x", note="ASCII text: the byte spans are the character spans"))
    return rows
