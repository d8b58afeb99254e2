"""Snowball stemming of real English words: SnowballStemmer.stem_many against PyStemmer."""

from __future__ import annotations

from common import Row, english_text, side_by_side


def run() -> list[Row]:
    import Stemmer

    from morvane import _velkor

    words = english_text().split()
    ours = _velkor.SnowballStemmer("english")
    peer = Stemmer.Stemmer("english")
    if ours.stem_many(words[:100_000]) != peer.stemWords(words[:100_000]):
        raise AssertionError("SnowballStemmer and PyStemmer disagree")

    t_ours, t_peer = side_by_side(lambda: ours.stem_many(words), lambda: peer.stemWords(words))
    rows = [Row(f"SnowballStemmer('english').stem_many, {len(words):,} words", t_ours, t_peer,
                "<= 1.15x", note="peer: PyStemmer stemWords (with its default cache)")]

    sample = words[:200_000]
    t_ours, t_peer = side_by_side(lambda: [ours.stem(w) for w in sample],
                                  lambda: [peer.stemWord(w) for w in sample], repeat=5)
    rows.append(Row(f"stem() per word in a Python loop, {len(sample):,} words", t_ours, t_peer,
                    "informational", note="peer: PyStemmer stemWord"))
    return rows
