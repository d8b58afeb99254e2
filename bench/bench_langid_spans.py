"""TextCat.language_spans on mixed text: for each GNOME help page translated into several of
the 34 named languages, the translations (paragraphs that differ from the English page, at
least 300 characters) are joined in a shuffled order, and a character counts as right when its
span names the language of the page it came from."""

from __future__ import annotations

import os
import random
import time

from bench_langid import HELP, gold, page_paragraphs
from common import Row

from morvane import TextCat


def run() -> list[Row]:
    c_dir = os.path.join(HELP, "C", "gnome-help")
    names = sorted(f for f in os.listdir(c_dir) if f.endswith(".page"))
    dirs = [d for d in sorted(os.listdir(HELP))
            if d != "C" and gold(d) != "unknown" and os.path.isdir(os.path.join(HELP, d, "gnome-help"))]
    rng = random.Random(3)
    tc = TextCat()
    right = total = joined_chars = 0
    per_language: dict[str, list[int]] = {}
    took = 0.0
    pages = 0
    for name in names:
        english = page_paragraphs(os.path.join(c_dir, name))
        parts = [("english", " ".join(english))]
        seen = set(english)
        for d in dirs:
            path = os.path.join(HELP, d, "gnome-help", name)
            if os.path.exists(path):
                parts.append((gold(d), " ".join(p for p in page_paragraphs(path) if p not in seen)))
        parts = [(lang, t) for lang, t in parts if len(t) >= 300]
        if len(parts) < 3:
            continue
        rng.shuffle(parts)
        joined, bounds = "", []
        for lang, t in parts:
            bounds.append((len(joined), len(joined) + len(t), lang))
            joined += t + "\n\n"
        t0 = time.perf_counter()
        spans = tc.language_spans(joined)
        took += time.perf_counter() - t0
        pages += 1
        joined_chars += len(joined)
        for start, end, lang in bounds:
            ok = sum(max(0, min(end, b) - max(start, a)) for a, b, n in spans if n == lang)
            right += ok
            total += end - start
            acc = per_language.setdefault(lang, [0, 0])
            acc[0] += ok
            acc[1] += end - start
    worst = sorted((r / t, lang) for lang, (r, t) in per_language.items())[:3]
    return [
        Row(f"language_spans character accuracy, {pages} joined help pages, "
            f"{len(per_language)} languages", right / total, 1.0, "report", unit="",
            note="worst: " + ", ".join(f"{lang} {a:.3f}" for a, lang in worst)),
        Row(f"language_spans throughput ({joined_chars / 1e6:.1f} M chars)", took, 1.0, "report",
            note=f"{joined_chars / took / 1e6:.1f} M chars/s"),
    ]
