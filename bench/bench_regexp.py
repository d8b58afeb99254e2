"""RegexpTokenizer against Python's re module and str.split on real English text."""

from __future__ import annotations

import re

from common import Row, english_text, side_by_side

from morvane._velkor import RegexpTokenizer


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

    fast_gaps = RegexpTokenizer(r"\s+", gaps=True)
    ours, peer = side_by_side(lambda: fast_gaps.tokenize(text), text.split)
    rows.append(Row(r"RegexpTokenizer(r'\s+', gaps=True) fast path vs str.split", ours, peer, "<= 1.2x"))
    return rows
