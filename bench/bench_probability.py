"""Frequency distributions against collections.Counter on real English word tokens."""

from __future__ import annotations

import collections

from common import Row, english_text, side_by_side

from morvane import FreqDist

MIN_TOKENS = 5_000_000


def _tokens() -> list[str]:
    tokens = english_text(30_000_000).split()
    assert len(tokens) >= MIN_TOKENS, len(tokens)
    return tokens


def run() -> list[Row]:
    tokens = _tokens()
    note = f"{len(tokens) / 1e6:.2f} M tokens"

    ours, peer = side_by_side(lambda: FreqDist(tokens), lambda: collections.Counter(tokens),
                              repeat=7)
    rows = [Row("FreqDist(tokens) vs Counter(tokens)", ours, peer, "<= 1.0x", note=note)]

    fd, counter = FreqDist(tokens), collections.Counter(tokens)
    # Counter breaks ties by first appearance, FreqDist by sample: compare the counts.
    assert [c for _, c in fd.most_common(100)] == [c for _, c in counter.most_common(100)]
    ours, peer = side_by_side(lambda: fd.most_common(100), lambda: counter.most_common(100),
                              repeat=9, number=5)
    rows.append(Row("most_common(100) vs Counter.most_common(100)", ours, peer, "<= 1.0x",
                    note=f"{fd.B()} distinct samples"))

    ours, peer = side_by_side(lambda: fd.update(tokens), lambda: counter.update(tokens), repeat=5)
    rows.append(Row("update(tokens) vs Counter.update(tokens)", ours, peer, "report",
                    note=note))
    return rows
