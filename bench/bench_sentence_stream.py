"""SentenceStream: characters per second when the text arrives 1, 5 or 1–20 characters at a
time, against one PunktSentenceTokenizer.tokenize call over the whole text (English GNOME help
pages and WordNet glosses, 2 MB)."""

from __future__ import annotations

import random
import time

from common import Row
from realtext import english_prose

from morvane import PunktSentenceTokenizer, SentenceStream

PARAMS = {"abbrev_types": {"e.g", "i.e", "etc", "vs", "dr", "mr", "mrs", "fig", "no"},
          "sent_starters": {"the", "if", "you", "to", "this", "it", "a", "in"}}


def chunks(text: str, lo: int, hi: int) -> list[str]:
    rng = random.Random(7)
    out, i = [], 0
    while i < len(text):
        n = rng.randint(lo, hi)
        out.append(text[i:i + n])
        i += n
    return out


def run() -> list[Row]:
    text = english_prose(2_000_000)[:2_000_000]
    punkt = PunktSentenceTokenizer()
    punkt.load(PARAMS)
    t0 = time.perf_counter()
    whole = punkt.tokenize(text)
    once = time.perf_counter() - t0
    rows = []
    for lo, hi in ((1, 1), (5, 5), (1, 20), (20, 20)):
        pieces = chunks(text, lo, hi)
        stream = SentenceStream(punkt)
        feed = stream.feed
        t0 = time.perf_counter()
        got = []
        for p in pieces:
            got += feed(p)
        got += stream.close()
        took = time.perf_counter() - t0
        assert [g[0] for g in got] == whole
        size = f"{lo}" if lo == hi else f"{lo}-{hi}"
        rows.append(Row(f"SentenceStream.feed, {size} chars a time vs tokenize once (2 MB)",
                        took, once, "report",
                        note=f"{len(text) / took / 1e6:.1f} M chars/s streamed, "
                             f"{len(text) / once / 1e6:.0f} M chars/s whole; "
                             f"{len(pieces):,} feeds"))
    return rows
