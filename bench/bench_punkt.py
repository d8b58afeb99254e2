"""PunktSentenceTokenizer with loaded parameters against rule-based sentence splitters."""

from __future__ import annotations

import pysbd
import sentencex
import syntok.segmenter as syntok_segmenter
from common import Row, side_by_side
from realtext import english_prose

from morvane._velkor import PunktSentenceTokenizer

# A small English parameter set of the kind a trained model holds.
PARAMS = {
    "abbrev_types": {"dr", "mr", "mrs", "ms", "prof", "st", "jr", "sr", "inc", "co", "ltd", "no",
                     "vs", "etc", "e.g", "i.e", "fig", "al", "approx", "u.s", "jan", "feb",
                     "aug", "sept", "oct", "nov", "dec", "gen", "col", "rev", "gov", "sen"},
    "sent_starters": {"the", "but", "and", "it", "in", "this", "he", "she", "they", "a", "we",
                      "however", "there", "if", "when", "for", "i", "you"},
    "collocations": frozenset(),
}


def run() -> list[Row]:
    text = english_prose(5_000_000)
    mb = len(text.encode()) / 1e6
    punkt = PunktSentenceTokenizer()
    punkt.load(PARAMS)
    rows = []

    ours, peer = side_by_side(lambda: punkt.tokenize(text),
                              lambda: list(sentencex.segment("en", text)), repeat=5)
    rows.append(Row(f"Punkt (loaded).tokenize vs sentencex.segment, {mb:.1f} MB", ours, peer,
                    "<= 1.0x"))

    # The pure-Python splitters run on a 200 kB slice; the ratio is per byte either way.
    part = text[:200_000]
    segmenter = pysbd.Segmenter(language="en", clean=False)
    ours, peer = side_by_side(lambda: punkt.tokenize(part), lambda: segmenter.segment(part),
                              repeat=3)
    rows.append(Row("Punkt (loaded).tokenize vs pysbd, 200 kB", ours, peer, "<= 0.02x"))

    def syntok_split():
        return [s for para in syntok_segmenter.process(part) for s in para]

    ours, peer = side_by_side(lambda: punkt.tokenize(part), syntok_split, repeat=3)
    rows.append(Row("Punkt (loaded).tokenize vs syntok, 200 kB", ours, peer, "<= 0.02x"))

    ours, peer = side_by_side(lambda: punkt.span_tokenize(text),
                              lambda: list(sentencex.segment("en", text)), repeat=5)
    rows.append(Row(f"Punkt (loaded).span_tokenize vs sentencex.segment, {mb:.1f} MB", ours,
                    peer, "<= 1.0x"))
    return rows
