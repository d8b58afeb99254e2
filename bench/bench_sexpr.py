"""SExprTokenizer against sexpdata's parser on nested S-expressions built from real text."""

from __future__ import annotations

import re

import sexpdata
from common import Row, side_by_side, wordnet_glosses

from morvane._velkor import SExprTokenizer


def nested_sexprs(min_bytes: int) -> str:
    # Each gloss becomes (gloss (w w w) ((w w) w) ...): words nested two and three deep.
    out, size = [], 0
    while size < min_bytes:
        for line in wordnet_glosses().splitlines():
            words = re.findall(r"[A-Za-z0-9]+", line)
            if not words:
                continue
            groups = [words[i : i + 3] for i in range(0, len(words), 3)]
            body = " ".join(f"(({' '.join(g[:2])}) {' '.join(g[2:])})" for g in groups)
            expr = f"(gloss {body})\n"
            out.append(expr)
            size += len(expr)
            if size >= min_bytes:
                break
    return "".join(out)


def run() -> list[Row]:
    text = nested_sexprs(5_000_000)
    tok = SExprTokenizer()
    ours, peer = side_by_side(lambda: tok.tokenize(text), lambda: sexpdata.parse(text), repeat=3)
    return [Row(f"SExprTokenizer().tokenize vs sexpdata.parse, {len(text) / 1e6:.1f} MB", ours,
                peer, "<= 0.05x")]
