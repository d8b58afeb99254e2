"""The DFA word lexer against str.split, the floor for splitting text into str tokens."""

from __future__ import annotations

from common import Row, english_text, side_by_side

from morvane._velkor import veltra_word_tokenize


def run() -> list[Row]:
    text = english_text()
    mb = len(text.encode("utf-8")) / 1e6
    # The first calls also warm both paths (and any cached UTF-8 form of the text).
    n_ours = len(veltra_word_tokenize(text))
    n_peer = len(text.split())
    ours, peer = side_by_side(lambda: veltra_word_tokenize(text), text.split, repeat=9)
    return [
        Row(
            f"veltra_word_tokenize vs str.split ({mb:.1f} MB English)",
            ours,
            peer,
            "<= 1.25x",
            note=f"{n_ours} vs {n_peer} tokens",
        )
    ]
