"""Shared helpers for the benchmarks: real English text, timing, and result rows.

Each ``bench/bench_<subsystem>.py`` defines ``run() -> list[Row]``; ``bench/run.py`` runs them
all in one process and writes ``bench/results/latest.md``.
"""

from __future__ import annotations

import dataclasses
import functools
import gc
import os
import statistics
import time

WORDNET_DIR = "/usr/share/wordnet"
# Bench-only data unpacked or generated here (git-ignored).
HERE_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


@dataclasses.dataclass
class Row:
    """One measured comparison: ours against a peer (or a limit), lower ratio is better."""

    name: str
    ours: float  # seconds (or the measured quantity, see unit)
    peer: float  # seconds of the peer, or the limit for absolute targets
    target: str  # the figure to reach, e.g. "<= 1.15x"
    unit: str = "s"
    note: str = ""

    @property
    def ratio(self) -> float:
        return self.ours / self.peer if self.peer else float("inf")


@functools.lru_cache(maxsize=None)
def wordnet_glosses() -> str:
    """The gloss text of WordNet 3.0 (about 8.8 MB of English prose), one gloss per line."""
    lines = []
    for pos in ("noun", "verb", "adj", "adv"):
        with open(os.path.join(WORDNET_DIR, f"data.{pos}"), encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("  "):
                    continue  # licence header
                bar = line.find("| ")
                if bar >= 0:
                    lines.append(line[bar + 2 :].rstrip("\n").strip())
    return "\n".join(lines) + "\n"


def english_text(min_bytes: int = 10_000_000) -> str:
    """Real English prose of at least ``min_bytes`` UTF-8 bytes (the glosses, repeated)."""
    base = wordnet_glosses()
    n = max(1, -(-min_bytes // len(base.encode("utf-8"))))
    return base * n


def median_time(fn, repeat: int = 5, number: int = 1) -> float:
    """Median wall time in seconds of ``number`` calls of ``fn``, over ``repeat`` runs."""
    times = []
    gc.collect()
    for _ in range(repeat):
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        times.append((time.perf_counter() - t0) / number)
    return statistics.median(times)


def side_by_side(ours, peer, repeat: int = 7, number: int = 1) -> tuple[float, float]:
    """Times ours and peer interleaved, so both see the same machine state; returns medians."""
    a, b = [], []
    gc.collect()
    for _ in range(repeat):
        for fn, out in ((ours, a), (peer, b)):
            t0 = time.perf_counter()
            for _ in range(number):
                fn()
            out.append((time.perf_counter() - t0) / number)
    return statistics.median(a), statistics.median(b)


KJV_DIR = "/usr/share/sword/modules/texts/ztext/engKJV2006eb"


@functools.lru_cache(maxsize=None)
def kjv_verses() -> tuple[str, ...]:
    """The King James Bible (Debian's sword-text-kjv), one verse per item, markup removed."""
    import re

    from morvane import _sword

    note = re.compile(r"<note\b.*?</note>", re.S)
    tag = re.compile(r"<[^>]*>")
    verses = []
    for testament in ("ot", "nt"):
        for raw in _sword.raw_entries(os.path.basename(KJV_DIR), testament):
            text = " ".join(tag.sub("", note.sub("", raw.decode("utf-8", "replace"))).split())
            if text:
                verses.append(text)
    return tuple(verses)
