"""Porter and Lancaster stemming, one word per call from a Python loop, against PyStemmer.

PyStemmer's "porter" algorithm is the original Porter stemmer (ours differs from it in a few
stated conditions, which costs nothing). Its stemWord keeps a 10,000-word cache by default; both
the default and the uncached stemmer are measured. The words are real English prose, lower-cased
alphabetic tokens, at least a million of them.
"""

from __future__ import annotations

from common import Row, english_text, side_by_side

N_WORDS = 1_200_000


def _words() -> list[str]:
    words = [w.lower() for w in english_text().split() if w.isalpha()]
    return words[:N_WORDS]


def run() -> list[Row]:
    import Stemmer

    from morvane import _velkor

    words = _words()
    porter = _velkor.PorterStemmer().stem
    lancaster = _velkor.LancasterStemmer().stem
    cached = Stemmer.Stemmer("porter").stemWord
    uncached = Stemmer.Stemmer("porter", 0).stemWord

    def loop(fn):
        def body():
            for w in words:
                fn(w)

        return body

    note = f"{len(words):,} words"
    rows = []
    ours, peer = side_by_side(loop(porter), loop(cached))
    rows.append(Row("PorterStemmer().stem vs PyStemmer porter stemWord (cached)", ours, peer,
                    "<= 1.3x", note=note))
    ours, peer = side_by_side(loop(porter), loop(uncached))
    rows.append(Row("PorterStemmer().stem vs PyStemmer porter stemWord (no cache)", ours, peer,
                    "<= 1.3x", note=note))
    ours, peer = side_by_side(loop(lancaster), loop(uncached))
    rows.append(Row("LancasterStemmer().stem vs PyStemmer porter stemWord (no cache)", ours, peer,
                    "report", note=note))
    return rows
