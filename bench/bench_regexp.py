"""RegexpTokenizer against Python's re module and str.split on real English text."""

from __future__ import annotations

import gc
import os
import re

from common import Row, english_text, side_by_side

from morvane._velkor import RegexpTokenizer


def rss_mb() -> float:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def run() -> list[Row]:
    text = english_text()
    rows = []

    words = RegexpTokenizer(r"\w+")
    ours, peer = side_by_side(lambda: words.tokenize(text), lambda: re.findall(r"\w+", text))
    rows.append(Row(r"RegexpTokenizer(r'\w+').tokenize vs re.findall", ours, peer, "< 1.0x"))

    spans = RegexpTokenizer(r"\w+")
    finditer = re.compile(r"\w+").finditer
    ours, peer = side_by_side(
        lambda: spans.span_tokenize(text), lambda: [m.span() for m in finditer(text)]
    )
    rows.append(Row(r"RegexpTokenizer(r'\w+').span_tokenize vs re.finditer spans", ours, peer, "< 1.0x"))

    gaps = RegexpTokenizer(r",\s*", gaps=True)
    ours, peer = side_by_side(lambda: gaps.tokenize(text), lambda: re.split(r",\s*", text))
    rows.append(Row(r"RegexpTokenizer(r',\s*', gaps=True) vs re.split", ours, peer, "< 1.0x"))

    fast = RegexpTokenizer(r"\S+")
    ours, peer = side_by_side(lambda: fast.tokenize(text), text.split)
    rows.append(Row(r"RegexpTokenizer(r'\S+') fast path vs str.split", ours, peer, "<= 1.2x"))

    sentence = "The quick brown fox jumps over the lazy dog, twice: once at 9 and again at 10."
    short = RegexpTokenizer(r"\w+")
    findall = re.compile(r"\w+").findall
    n = 20_000

    def ours_short():
        for _ in range(n):
            short.tokenize(sentence)

    def peer_short():
        for _ in range(n):
            findall(sentence)

    ours, peer = side_by_side(ours_short, peer_short)
    rows.append(Row(r"per call, short sentence: RegexpTokenizer(r'\w+').tokenize vs compiled findall",
                    ours / n * 1e9, peer / n * 1e9, "<= 0.5x", unit=" ns"))

    # Tokenizers own their compiled patterns: creating and dropping many with distinct
    # patterns must leave nothing behind.
    def burst(start):
        for i in range(start, start + 100_000):
            RegexpTokenizer(f"w{i}|\\d+").tokenize("w1 22")

    burst(0)  # warm-up: allocator pools and the interpreter's own caches
    gc.collect()
    before = rss_mb()
    burst(100_000)
    gc.collect()
    grown = rss_mb() - before
    rows.append(Row("RSS growth after 100,000 RegexpTokenizers with distinct patterns, freed",
                    grown, 5.0, "<= 5 MB", unit="MB"))

    fast_gaps = RegexpTokenizer(r"\s+", gaps=True)
    ours, peer = side_by_side(lambda: fast_gaps.tokenize(text), text.split)
    rows.append(Row(r"RegexpTokenizer(r'\s+', gaps=True) fast path vs str.split", ours, peer, "<= 1.2x"))
    return rows
