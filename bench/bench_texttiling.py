"""TextTilingTokenizer on concatenated GNOME help pages: throughput, and WindowDiff and Pk of
its boundaries against the joins between pages (the gold topic boundaries)."""

from __future__ import annotations

import time

from common import Row
from realtext import help_pages

from morvane._velkor import TextTilingTokenizer


def boundary_string(segment_lengths: list[int]) -> str:
    """1 after the last token of every segment but the last, 0 elsewhere, per token."""
    out = []
    for n in segment_lengths:
        out += ["0"] * (n - 1) + ["1"]
    out[-1] = "0"
    return "".join(out)


def windowdiff(ref: str, hyp: str, k: int) -> float:
    wrong = sum((ref[i : i + k].count("1") != hyp[i : i + k].count("1"))
                for i in range(len(ref) - k + 1))
    return wrong / (len(ref) - k + 1)


def pk(ref: str, hyp: str, k: int) -> float:
    wrong = sum((ref[i : i + k].count("1") > 0) != (hyp[i : i + k].count("1") > 0)
                for i in range(len(ref) - k + 1))
    return wrong / (len(ref) - k + 1)


def run() -> list[Row]:
    pages, size = [], 0
    for p in help_pages():
        pages.append(p)
        size += len(p.encode())
        if size >= 1_000_000:
            break
    while size < 1_000_000:  # fewer pages than a megabyte: take them again
        pages += pages
        size *= 2
    text = "\n\n".join(pages)
    mb = len(text.encode()) / 1e6
    tt = TextTilingTokenizer()
    times = []
    for _ in range(5):
        t0 = time.perf_counter()
        segments, _, _, _ = tt.tokenize(text)
        times.append(time.perf_counter() - t0)
    secs = sorted(times)[2]
    ref = boundary_string([len(p.split()) for p in pages])
    hyp = boundary_string([len(s.split()) for s in segments])
    k = max(2, round(len(ref) / len(pages) / 2))
    note = f"{len(pages)} pages, {len(segments)} segments, k={k}"
    return [
        Row(f"TextTilingTokenizer().tokenize throughput, {mb:.1f} MB", mb / secs, 1.0, "report",
            "MB/s", note),
        Row("TextTiling WindowDiff against page joins (0 = perfect)", windowdiff(ref, hyp, k),
            1.0, "report", "", note),
        Row("TextTiling Pk against page joins (0 = perfect)", pk(ref, hyp, k), 1.0, "report", "",
            note),
    ]
