"""String distances, rank correlation, segmentation error rates and BLEU against their peers.

Peers: rapidfuzz (Levenshtein, OSA, Jaro-Winkler), scipy.stats.spearmanr, segeval, sacrebleu.
Real data: words of the King James Bible (Debian sword-text-kjv) and of the WordNet glosses;
the KJV against the World English Bible (sword-text-web), aligned by verse, for BLEU.
"""

from __future__ import annotations

import itertools
import math
import os
import random
import re
import sys

from common import Row, side_by_side, wordnet_glosses

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import sword  # noqa: E402

from morvane import _velkor as v  # noqa: E402

_WORD = re.compile(r"[^\W\d_]+")


def _word_pairs(n: int = 200_000) -> tuple[list[str], list[str]]:
    """n pairs (KJV word, gloss word), each drawn at random from the running text."""
    kjv = _WORD.findall(" ".join(sword.verses("engKJV2006eb").values()))
    gloss = _WORD.findall(wordnet_glosses())
    rnd = random.Random(13)
    return [rnd.choice(kjv) for _ in range(n)], [rnd.choice(gloss) for _ in range(n)]


def _distances(rows: list[Row]) -> None:
    from rapidfuzz.distance import OSA, JaroWinkler, Levenshtein

    a, b = _word_pairs()
    n = len(a)
    one, yes = itertools.repeat(1, n), itertools.repeat(True, n)

    ours = list(map(v.edit_distance, a, b))
    peer = list(map(Levenshtein.distance, a, b))
    same = sum(x == y for x, y in zip(ours, peer))
    t_ours, t_peer = side_by_side(lambda: list(map(v.edit_distance, a, b)),
                                  lambda: list(map(Levenshtein.distance, a, b)))
    rows.append(Row(f"edit_distance, {n:,} KJV/gloss word pairs", t_ours, t_peer, "<= 1.0x",
                    note=f"identical values on {same:,}/{n:,} pairs; rapidfuzz Levenshtein.distance"))

    ours = [v.edit_distance(x, y, 1, True) for x, y in zip(a, b)]
    peer = list(map(OSA.distance, a, b))
    same = sum(x == y for x, y in zip(ours, peer))
    t_ours, t_peer = side_by_side(
        lambda: list(map(v.edit_distance, a, b, itertools.repeat(1, n), itertools.repeat(True, n))),
        lambda: list(map(OSA.distance, a, b)))
    rows.append(Row("edit_distance(transpositions=True), same pairs", t_ours, t_peer, "<= 1.0x",
                    note=f"identical values on {same:,}/{n:,} pairs; rapidfuzz OSA.distance. "
                         "Ours is called with 4 arguments (the flag needs substitution_cost too "
                         "when positional), the peer with 2; on words the kernel is a dozen word "
                         "operations, so a gap here is argument conversion, not the algorithm"))
    del one, yes

    # Ten thousand characters of the two translations of Genesis.
    kjv = " ".join(sword.verses("engKJV2006eb").values())
    web = " ".join(sword.verses("engWEB2015eb").values())
    la, lb = kjv[:10_000], web[:10_000]
    assert v.edit_distance(la, lb) == Levenshtein.distance(la, lb)
    t_ours, t_peer = side_by_side(lambda: v.edit_distance(la, lb),
                                  lambda: Levenshtein.distance(la, lb), repeat=9)
    rows.append(Row("edit_distance, 10,000-character KJV vs WEB text", t_ours, t_peer, "<= 1.2x",
                    note="identical value; rapidfuzz Levenshtein.distance"))

    ours = list(map(v.jaro_winkler_similarity, a, b))
    peer = list(map(JaroWinkler.similarity, a, b))
    agree = sum(abs(x - y) < 1e-12 for x, y in zip(ours, peer))
    t_ours, t_peer = side_by_side(lambda: list(map(v.jaro_winkler_similarity, a, b)),
                                  lambda: list(map(JaroWinkler.similarity, a, b)))
    rows.append(Row("jaro_winkler_similarity, same pairs", t_ours, t_peer, "<= 1.2x",
                    note=f"time only (our window is the whole string); values agree on "
                         f"{agree:,}/{n:,} pairs"))

    # One pair of a million random characters each: the bit-parallel path on its own.
    import time

    rnd = random.Random(3)
    big_a = "".join(rnd.choice("acgt") for _ in range(1_000_000))
    big_b = "".join(rnd.choice("acgt") for _ in range(1_000_000))
    t0, c0 = time.perf_counter(), time.process_time()
    v.edit_distance(big_a, big_b)
    t_big, c_big = time.perf_counter() - t0, time.process_time() - c0
    rows.append(Row("edit_distance, two 1,000,000-character random strings", t_big, 10.0,
                    "finishes in seconds (limit 10 s)",
                    note=f"absolute wall time against a 10 s limit; CPU time {c_big:.1f} s; "
                         "15.6 G block steps (64 characters x 1 character each), no shortcut "
                         "applies to random text (distance about half the length)"))


def _spearman(rows: list[Row]) -> None:
    from scipy.stats import spearmanr

    rnd = random.Random(11)
    n = 1_000_000
    x = [rnd.random() for _ in range(n)]
    y = [xi + rnd.gauss(0, 0.3) for xi in x]
    assert len(set(x)) == n and len(set(y)) == n  # tie-free
    ours, peer = v.spearman(x, y), float(spearmanr(x, y).statistic)
    t_ours, t_peer = side_by_side(lambda: v.spearman(x, y), lambda: spearmanr(x, y), repeat=5)
    rows.append(Row("spearman, 1,000,000 tie-free pairs (lists)", t_ours, t_peer, "<= 1.0x",
                    note=f"ours {ours!r}, scipy {peer!r}, difference {abs(ours - peer):.1e}"))


def _masses(seg: str) -> tuple[int, ...]:
    """Segment lengths of a boundary string ('1' ends a segment)."""
    out, run = [], 0
    for ch in seg:
        run += 1
        if ch == "1":
            out.append(run)
            run = 0
    if run:
        out.append(run)
    return tuple(out)


def _segmentation(rows: list[Row]) -> None:
    import segeval

    rnd = random.Random(17)
    n = 20_000
    ref = "".join("1" if rnd.random() < 0.02 else "0" for _ in range(n))
    hyp = "".join("1" if rnd.random() < 0.02 else "0" for _ in range(n))
    mr, mh = _masses(ref), _masses(hyp)
    k = 25
    t_ours, t_peer = side_by_side(lambda: v.windowdiff(ref, hyp, k),
                                  lambda: segeval.window_diff(mh, mr, window_size=k), repeat=3)
    peer_val = float(segeval.window_diff(mh, mr, window_size=k))
    rows.append(Row(f"windowdiff, {n:,}-position segmentations, k={k}", t_ours, t_peer,
                    "<= 0.05x (20x faster)",
                    note=f"time only (segeval works on masses); ours {v.windowdiff(ref, hyp, k):.4f}, "
                         f"segeval {peer_val:.4f}"))
    t_ours, t_peer = side_by_side(lambda: v.pk(ref, hyp, k),
                                  lambda: segeval.pk(mh, mr, window_size=k), repeat=3)
    peer_val = float(segeval.pk(mh, mr, window_size=k))
    rows.append(Row(f"pk, {n:,}-position segmentations, k={k}", t_ours, t_peer,
                    "<= 0.05x (20x faster)",
                    note=f"time only; ours {v.pk(ref, hyp, k):.4f}, segeval {peer_val:.4f}"))


def _bleu(rows: list[Row]) -> None:
    import sacrebleu

    pairs = sword.aligned("engKJV2006eb", "engWEB2015eb")
    refs = [p[0] for p in pairs]  # the King James Bible as the reference
    hyps = [p[1] for p in pairs]  # the World English Bible as the candidate
    hyp_tok = [h.split() for h in hyps]
    ref_tok = [r.split() for r in refs]

    def peer(h, r):
        return sacrebleu.corpus_bleu(h, [r], tokenize="none", smooth_method="none", force=True).score

    ours_all = 100 * v.corpus_bleu(hyp_tok, ref_tok)
    peer_all = peer(hyps, refs)
    # Where both sides of every pair have 4 tokens or more, the two definitions coincide.
    keep = [i for i in range(len(pairs)) if len(hyp_tok[i]) >= 4 and len(ref_tok[i]) >= 4]
    ours_long = 100 * v.corpus_bleu([hyp_tok[i] for i in keep], [ref_tok[i] for i in keep])
    peer_long = peer([hyps[i] for i in keep], [refs[i] for i in keep])
    t_ours, t_peer = side_by_side(
        lambda: v.corpus_bleu([h.split() for h in hyps], [r.split() for r in refs]),
        lambda: peer(hyps, refs), repeat=5)
    rows.append(Row(f"corpus_bleu, WEB against KJV, {len(pairs):,} verses (incl. splitting)",
                    t_ours, t_peer, "<= 0.1x (10x faster)",
                    note=f"all verses: ours {ours_all:.6f}, sacrebleu {peer_all:.6f}; "
                         f"the {len(keep):,} verses with >= 4 tokens each side: ours "
                         f"{ours_long:.10f}, sacrebleu {peer_long:.10f}"))
    t_ours, t_peer = side_by_side(lambda: v.corpus_bleu(hyp_tok, ref_tok),
                                  lambda: peer(hyps, refs), repeat=5)
    rows.append(Row("corpus_bleu, same, pre-split tokens", t_ours, t_peer, "<= 0.1x (10x faster)",
                    note="ours on token lists; sacrebleu splits its strings itself"))
    assert math.isclose(ours_long, peer_long, rel_tol=1e-12), (ours_long, peer_long)


def run() -> list[Row]:
    rows: list[Row] = []
    _distances(rows)
    _spearman(rows)
    _segmentation(rows)
    _bleu(rows)
    return rows
