"""Simple tokenizers against str.split, the floor for splitting (creating the Python strings),
and the per-call overhead of the binding frame against a trivial str method."""

from __future__ import annotations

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
    return rows
