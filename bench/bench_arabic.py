"""Arabic light stemmers against PyStemmer's Snowball stemmers, one Python call per word.

ARLSTem/ARLSTem2 stem Arabic-script words taken from the Persian GNOME help pages (the only
Arabic-script prose shipped in the project's data packages); ISRIStemmer stems English words,
standing in for Latin transliteration. The algorithms differ from the peer's, so the ratio shows
the cost of a call, not agreement.
"""

from __future__ import annotations

import glob
import re

from common import Row, english_text, side_by_side

FA_PAGES = "/usr/share/help/fa/gnome-help/*.page"
ARABIC_WORD = re.compile(r"[\u0600-\u06FF]+")


def arabic_words(limit: int = 200_000) -> list[str]:
    words: list[str] = []
    for path in sorted(glob.glob(FA_PAGES)):
        with open(path, encoding="utf-8", errors="replace") as f:
            words.extend(ARABIC_WORD.findall(f.read()))
    if not words:
        return []
    return (words * (limit // len(words) + 1))[:limit]


def run() -> list[Row]:
    import Stemmer

    from morvane import ARLSTem, ARLSTem2, ISRIStemmer

    rows = []
    ar = arabic_words()
    if ar:
        peer = Stemmer.Stemmer("arabic", 0)  # no word cache: ours has none either
        for name, stemmer in (("ARLSTem", ARLSTem()), ("ARLSTem2", ARLSTem2())):
            stem = stemmer.stem
            ours, theirs = side_by_side(
                lambda: [stem(w) for w in ar], lambda: [peer.stemWord(w) for w in ar]
            )
            rows.append(Row(f"{name}.stem, {len(ar)} Arabic-script words", ours, theirs,
                            "none set", note="peer: Snowball arabic, uncached"))

    en = english_text(2_000_000).split()[:200_000]
    isri = ISRIStemmer().stem
    peer_en = Stemmer.Stemmer("english", 0)
    ours, theirs = side_by_side(
        lambda: [isri(w) for w in en], lambda: [peer_en.stemWord(w) for w in en]
    )
    rows.append(Row(f"ISRIStemmer.stem, {len(en)} Latin words", ours, theirs, "none set",
                    note="peer: Snowball english, uncached"))
    return rows
