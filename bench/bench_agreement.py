"""Agreement statistics against the reference packages on one table: 5 raters, 20,000 items,
ordinal ratings 1–7 with 10 % missing (alpha); the same items as Fleiss counts; two raters of
100,000 labels (Cohen)."""

from __future__ import annotations

import random

from common import Row, side_by_side

from morvane import cohen_kappa, fleiss_kappa, krippendorff_alpha


def run() -> list[Row]:
    import krippendorff
    import numpy as np
    from sklearn.metrics import cohen_kappa_score
    from statsmodels.stats.inter_rater import fleiss_kappa as sm_fleiss

    rng = random.Random(11)
    items = 20_000
    truth = [rng.randint(1, 7) for _ in range(items)]
    data = [[None if rng.random() < 0.1 else max(1, min(7, t + rng.choice((-1, 0, 0, 0, 1))))
             for t in truth] for _ in range(5)]
    array = np.array([[np.nan if v is None else v for v in row] for row in data], dtype=float)
    rows = []
    for level in ("nominal", "ordinal", "interval", "ratio"):
        ours, peer = side_by_side(lambda: krippendorff_alpha(data, level),
                                  lambda: krippendorff.alpha(array, level_of_measurement=level),
                                  repeat=5)
        diff = abs(krippendorff_alpha(data, level) - krippendorff.alpha(
            array, level_of_measurement=level))
        rows.append(Row(f"krippendorff_alpha {level} vs krippendorff.alpha (5 x 20,000)", ours,
                        peer, "report", note=f"|difference| {diff:.1e}; ours from lists, peer "
                                             "from a ready array"))
    counts = [[sum(1 for r in range(5) if data[r][i] == c) for c in range(1, 8)] for i in range(items)]
    full = [c for c in counts if sum(c) == 5]
    table = np.array(full)
    ours, peer = side_by_side(lambda: fleiss_kappa(full), lambda: sm_fleiss(table), repeat=5)
    rows.append(Row(f"fleiss_kappa vs statsmodels ({len(full):,} subjects x 7)", ours, peer,
                    "report", note=f"|difference| {abs(fleiss_kappa(full) - sm_fleiss(table)):.1e}"))
    a = [rng.choice("abcdef") for _ in range(100_000)]
    b = [x if rng.random() < 0.7 else rng.choice("abcdef") for x in a]
    for w in (None, "quadratic"):
        ours, peer = side_by_side(lambda: cohen_kappa(a, b, weights=w),
                                  lambda: cohen_kappa_score(a, b, weights=w), repeat=5)
        diff = abs(cohen_kappa(a, b, weights=w) - cohen_kappa_score(a, b, weights=w))
        rows.append(Row(f"cohen_kappa weights={w} vs scikit-learn (100,000 labels)", ours, peer,
                        "report", note=f"|difference| {diff:.1e}"))
    return rows
