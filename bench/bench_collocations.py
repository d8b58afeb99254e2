"""Collocation finding on the King James Bible (Debian ``sword-text-kjv``).

Peers: pip ``gensim`` ``Phrases`` (build the phrase model, then export its phrases) and a
plain-Python scorer (``Counter(zip(...))`` and the log-likelihood ratio of every bigram, top 100
with ``heapq``). Both peers rank with their own formulas; what is compared is the time to get
ranked bigrams out of the same text.
"""

from __future__ import annotations

import heapq
import math
from collections import Counter

from common import Row, side_by_side
from lmdata import kjv_sentences, kjv_words

from morvane import BigramCollocationFinder


def _log_l(k, m, x):
    head = k * math.log(x) if k else 0.0
    rest = m - k
    return head + rest * math.log(1 - x) if rest else head


def plain_nbest(words, n=100):
    wc = Counter(words)
    pairs = Counter(zip(words, words[1:]))
    N = len(words)
    scored = []
    for (w1, w2), c12 in pairs.items():
        c1, c2 = wc[w1], wc[w2]
        p, l1, l2, l3, l4 = c2 / N, 0.0, 0.0, 0.0, 0.0
        if c12 and c1 > 0:
            l1 = _log_l(c12, c1, c12 / c1)
            l3 = _log_l(c12, c1, p)
        if N - c1 > 0 and c2 - c12 > 0:
            p2 = (c2 - c12) / (N - c1)
            l2 = _log_l(c2 - c12, N - c1, p2)
            l4 = _log_l(c2 - c12, N - c1, p)
        scored.append((2 * (l1 + l2 - l3 - l4), (w1, w2)))
    return [list(w) for _, w in heapq.nlargest(n, scored)]


def run() -> list[Row]:
    words = kjv_words()
    sents = kjv_sentences()
    note = f"KJV, {len(words) / 1e6:.2f} M tokens"

    def ours():
        return BigramCollocationFinder.from_words(words).nbest("likelihood_ratio", 100)

    top = ours()
    # Same text, same measure: the top of the plain scorer agrees (up to rounding ties).
    assert len(set(map(tuple, top[:50])) & set(map(tuple, plain_nbest(words)[:50]))) >= 45

    rows = []
    t_ours, t_plain = side_by_side(ours, lambda: plain_nbest(words), repeat=3)
    rows.append(Row("from_words + nbest(likelihood_ratio, 100) vs plain Counter(zip) scorer",
                    t_ours, t_plain, "<= 0.1x (10x)",
                    note=note + f"; load average {__import__('os').getloadavg()[0]:.1f}"))
    try:
        from gensim.models.phrases import Phrases
    except ImportError:
        rows.append(Row("from_words + nbest vs gensim Phrases", math.nan, math.nan,
                        "<= 0.1x (10x)", note="pip gensim is not installed"))
        return rows

    def gensim_peer():
        return Phrases(sents, min_count=1, threshold=1.0).export_phrases()

    t_ours, t_gensim = side_by_side(ours, gensim_peer, repeat=3)
    rows.append(Row("from_words + nbest(likelihood_ratio, 100) vs gensim Phrases + export",
                    t_ours, t_gensim, "<= 0.1x (10x)",
                    note=note + f", {len(sents)} sentences for gensim"))
    finder = BigramCollocationFinder.from_words(words)
    t_nbest, t_all = side_by_side(lambda: finder.nbest("likelihood_ratio", 100),
                                  lambda: finder.score_ngrams("likelihood_ratio"), repeat=5)
    rows.append(Row("nbest(likelihood_ratio, 100) vs score_ngrams (all windows)", t_nbest, t_all,
                    "report", note="partial sort against the full ranking"))
    return rows
