"""ToktokTokenizer against sacremoses' Moses tokenizer on real English prose."""

from __future__ import annotations

from common import Row, side_by_side
from realtext import english_prose
from sacremoses import MosesTokenizer

from morvane._velkor import ToktokTokenizer


def run() -> list[Row]:
    text = english_prose(5_000_000)
    mb = len(text.encode()) / 1e6
    tok = ToktokTokenizer()
    moses = MosesTokenizer(lang="en")
    ours, peer = side_by_side(lambda: tok.tokenize(text),
                              lambda: moses.tokenize(text, escape=False), repeat=3)
    return [Row(f"ToktokTokenizer().tokenize vs sacremoses MosesTokenizer, {mb:.1f} MB", ours,
                peer, "<= 0.1x")]
