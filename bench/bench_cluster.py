"""K-means against scikit-learn's Lloyd k-means with the same first-k initial centroids."""

from __future__ import annotations

from common import Row, side_by_side, wordnet_glosses

from morvane import KMeansClusterer

MAX_ITER = 300


def datasets():
    import numpy as np
    from sklearn.datasets import load_digits, make_blobs
    from sklearn.decomposition import TruncatedSVD
    from sklearn.feature_extraction.text import CountVectorizer

    blobs, _ = make_blobs(n_samples=100_000, n_features=32, centers=16, cluster_std=3.0,
                          random_state=0)
    glosses = wordnet_glosses().splitlines()
    counts = CountVectorizer(min_df=5).fit_transform(glosses)
    reduced = TruncatedSVD(32, random_state=0).fit_transform(counts.astype(np.float64))
    return [
        ("synthetic blobs 100,000 x 32, k = 16", np.ascontiguousarray(blobs), 16),
        (f"WordNet gloss word counts reduced to 32 dimensions, {reduced.shape[0]:,} x 32, k = 16",
         np.ascontiguousarray(reduced), 16),
        ("scikit-learn digits 1,797 x 64, k = 10", np.ascontiguousarray(load_digits().data), 10),
    ]


def run() -> list[Row]:
    from sklearn.cluster import KMeans

    rows = []
    for name, x, k in datasets():
        out = {}

        def ours():
            out["ours"] = KMeansClusterer(k, MAX_ITER).cluster(x)

        def peer():
            out["peer"] = KMeans(k, init=x[:k], n_init=1, algorithm="lloyd", max_iter=MAX_ITER,
                                 tol=0).fit(x)

        t_ours, t_peer = side_by_side(ours, peer, repeat=5)
        same = out["ours"] == out["peer"].labels_.tolist()
        differ = sum(a != b for a, b in zip(out["ours"], out["peer"].labels_.tolist()))
        rows.append(Row(f"KMeansClusterer.cluster vs KMeans(lloyd, init=first k): {name}",
                        t_ours, t_peer, "<= 1.0x",
                        note=("identical assignments" if same else
                              f"{differ} of {len(x):,} assignments differ") +
                             f"; {out['peer'].n_iter_} iterations"))
    return rows
