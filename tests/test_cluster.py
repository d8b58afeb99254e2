"""K-means clustering."""

import math
import random

import pytest

from morvane import KMeansClusterer


def reference_kmeans(vectors, k, max_iterations):
    """Lloyd's algorithm as the clusterer states it, with vectors of any lengths."""

    def distance(a, b):
        s = 0.0
        for x, y in zip(a, b):
            s += (x - y) * (x - y)  # exact for the small integers used with it
        return s

    centroids = [list(v) for v in vectors[:k]]
    assign = [0] * len(vectors)
    for _ in range(max_iterations):
        changed = False
        for i, v in enumerate(vectors):
            best, best_d = 0, float("inf")
            for j, c in enumerate(centroids):
                d = distance(v, c)
                if d < best_d:
                    best, best_d = j, d
            changed |= assign[i] != best
            assign[i] = best
        length = len(vectors[0])
        sums = [[0.0] * length for _ in range(k)]
        members = [0] * k
        for v, a in zip(vectors, assign):
            for c in range(min(len(v), length)):
                sums[a][c] += v[c]
            members[a] += 1
        centroids = [list(vectors[j]) if members[j] == 0 else [x / members[j] for x in sums[j]]
                     for j in range(k)]
        if not changed:
            break
    return assign, centroids


def test_worked_example():
    km = KMeansClusterer(2)
    assert km.cluster([[0], [10], [1], [11]]) == [0, 1, 0, 1]
    assert km.centroids() == [[0.5], [10.5]]
    assert km.labels() == [0, 1, 0, 1]
    assert km.num_clusters() == 2
    assert km.classify([9]) == 1
    assert km.classify((5.5,)) == 0  # equidistant: the lower-numbered centroid


@pytest.mark.parametrize(
    "vectors, k, max_iterations",
    [
        ([[0, 0], [4, 4], [1, 0], [5, 4], [0, 1]], 2, 50),
        ([[1], [1], [1]], 2, 50),  # every tie goes to centroid 0, cluster 1 restarts at vector 1
        ([[0, 0], [4], [1, 0, 7], [5, 4], []], 3, 50),  # lengths differ
        ([[3, 1], [0, 0], [2, 2], [9, 9]], 4, 50),
        ([[3, 1], [0, 0], [2, 2], [9, 9]], 2, 0),  # no iteration: the first vectors stay
        ([[float(i % 7), float(i % 5)] for i in range(60)], 5, 50),
        ([[float(i % 7), float(i % 5), 1, 2, 3] for i in range(40)], 9, 2),
        ([[float(i % 11)] * 3 for i in range(50)], 17, 50),  # more than one tile of centroids
    ],
)
def test_matches_the_stated_algorithm(vectors, k, max_iterations):
    km = KMeansClusterer(k, max_iterations)
    assign, centroids = reference_kmeans(vectors, k, max_iterations)
    assert km.cluster(vectors) == assign
    assert km.centroids() == centroids
    assert km.labels() == assign


def test_degenerate_inputs():
    km = KMeansClusterer(3)
    assert km.cluster([]) == []
    with pytest.raises(ValueError, match="^clusterer not fitted$"):
        km.classify([1.0])
    assert KMeansClusterer(0).cluster([[1], [2]]) == [0, 0]
    with pytest.raises(ValueError, match=r"^num_clusters \(4\) exceeds vector count \(3\)$"):
        KMeansClusterer(4).cluster([[1], [2], [3]])
    assert km.centroids() == [] and km.labels() == []
    # refitting starts again from the first vectors of the new input
    km = KMeansClusterer(1)
    km.cluster([[1], [3]])
    assert km.cluster([[10], [20], [30]]) == [0, 0, 0]
    assert km.centroids() == [[20.0]]


@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf])
def test_non_finite_components_are_refused(bad):
    km = KMeansClusterer(2)
    with pytest.raises(ValueError, match="finite"):
        km.cluster([[0.0, 1.0], [2.0, bad], [3.0, 3.0]])
    assert km.labels() == []
    km.cluster([[0.0], [1.0]])
    with pytest.raises(ValueError, match="finite"):
        km.classify([bad])


@pytest.mark.parametrize(
    "call, arg, error, message, note",
    [
        ("cluster", "abc", TypeError, None, "vectors"),
        ("cluster", {(1, 2)}, TypeError, "'set' object is not an instance of 'Sequence'", "vectors"),
        ("cluster", [[1.0], "ab"], TypeError, None, "vectors"),
        ("cluster", [[1.0], [None]], TypeError, None, "vectors"),
        ("cluster", [[1.0], 5], TypeError, "'int' object is not an instance of 'Sequence'", "vectors"),
        ("classify", 3.0, TypeError, "'float' object is not an instance of 'Sequence'", "vector"),
    ],
)
def test_conversion_errors(call, arg, error, message, note):
    km = KMeansClusterer(1)
    km.cluster([[0.0]])
    with pytest.raises(error) as info:
        getattr(km, call)(arg)
    if message:
        assert str(info.value) == message
    assert info.value.__notes__ == [f"while processing '{note}'"]
    assert km.centroids() == [[0.0]]


def test_numbers_and_buffers_are_read_alike():
    np = pytest.importorskip("numpy")
    rng = random.Random(3)
    rows = [[rng.uniform(-5, 5) for _ in range(6)] for _ in range(300)]
    expected = KMeansClusterer(7).cluster(rows)
    x = np.array(rows)
    assert KMeansClusterer(7).cluster(x) == expected
    assert KMeansClusterer(7).cluster(list(x)) == expected  # rows of NumPy floats
    assert KMeansClusterer(7).cluster(x[:, ::-1][:, ::-1]) == expected  # not contiguous
    ints = [[rng.randrange(10) for _ in range(3)] for _ in range(50)]
    assert KMeansClusterer(4).cluster(np.array(ints)) == KMeansClusterer(4).cluster(ints)
    km = KMeansClusterer(7)
    km.cluster(x)
    assert km.classify(x[5]) == km.classify(rows[5]) == expected[5]


def test_agrees_with_scikit_learn():
    np = pytest.importorskip("numpy")
    cluster = pytest.importorskip("sklearn.cluster")
    datasets = pytest.importorskip("sklearn.datasets")
    x, _ = datasets.make_blobs(n_samples=3000, n_features=8, centers=6, cluster_std=2.5,
                               random_state=1)
    y, _ = datasets.make_blobs(n_samples=2000, n_features=5, centers=20, random_state=2)
    digits = datasets.load_digits().data
    for data, k in ((x, 6), (y, 16), (digits, 10)):
        ours = KMeansClusterer(k, 300)
        assignment = ours.cluster(data)
        peer = cluster.KMeans(k, init=data[:k], n_init=1, algorithm="lloyd", max_iter=300,
                              tol=0).fit(data)
        assert assignment == peer.labels_.tolist()
        np.testing.assert_allclose(ours.centroids(), peer.cluster_centers_, rtol=1e-9, atol=1e-9)


def test_pickles_and_copies():
    import copy
    import pickle

    km = KMeansClusterer(2, 7)
    km.cluster([[0, 1], [10, 1], [1, 1], [11, 2]])
    for clone in (pickle.loads(pickle.dumps(km)), copy.copy(km), copy.deepcopy(km)):
        assert repr(clone) == "KMeansClusterer(num_clusters=2, max_iterations=7)"
        assert (clone.centroids(), clone.labels()) == (km.centroids(), km.labels())
        assert clone.classify([9, 9]) == 1
    fresh = pickle.loads(pickle.dumps(KMeansClusterer(3)))
    with pytest.raises(ValueError, match="clusterer not fitted"):
        fresh.classify([1])
    version, state = km.__reduce__()[2]
    other = KMeansClusterer(3)
    with pytest.raises(ValueError, match="invalid state"):
        other.__setstate__((version, state))  # two centroids for three clusters
    for cut in range(1, len(state)):
        with pytest.raises(ValueError, match="invalid state"):
            km.__setstate__((version, state[:cut]))
    assert km.labels() == [0, 1, 0, 1]


# ---------------------------------------------------------------------------------------------
# Bounds, failed and interrupted calls

import pickle  # noqa: E402

from _isolated import run_interrupted, run_isolated  # noqa: E402


def test_centroids_of_differing_lengths_are_refused_beyond_their_limit():
    # Every centroid takes the first vector's length: 100,000 clusters after a vector of a
    # million components would need 10^11 numbers (the input holds 1.1 million).
    out = run_isolated("""
        from morvane import KMeansClusterer
        km = KMeansClusterer(100_000)
        try:
            km.cluster([[0.0] * 1_000_000] + [[1.0]] * 99_999)
        except ValueError as e:
            print(e)
        print(km.labels() == [])
        # as many centroid numbers as the input holds are fine, however long the first vector
        km = KMeansClusterer(3)
        print(km.cluster([[0.0] * 5_000_000, [9.0], [0.5], [8.0]]))
    """, timeout=30, memory_mb=1000)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == [
        "centroids too large: 100000 clusters × 1000000 components (the first vector's length) "
        "exceeds the limit of 16777216 numbers",
        "True",
        "[0, 1, 2, 1]",
    ]


@pytest.mark.parametrize("vectors", [
    [[1.0], [math.nan]],
    [[1.0]],
    [[1.0], "ab"],
    [[0.0] * 20_000] + [[1.0]] * 999,
])
def test_failed_calls_leave_the_clusterer_as_it_was(vectors):
    km = KMeansClusterer(2 if len(vectors) < 5 else 1000)
    km.cluster([[0.0], [5.0], [1.0]] + [[float(i)] for i in range(997)])
    before = pickle.dumps(km)
    with pytest.raises((TypeError, ValueError)):
        km.cluster(vectors)
    with pytest.raises(ValueError):
        km.__setstate__((1, b"\x01\x09"))
    assert pickle.dumps(km) == before


# One clustering of seconds (30,000 points, 3,000 clusters), signalled early in it: a
# clusterer that ignores the signal finishes (and changes) before KeyboardInterrupt arrives.
INTERRUPTED = """
    import pickle, random
    from morvane import KMeansClusterer
    rng = random.Random(5)
    points = [[rng.random(), rng.random()] for _ in range(30_000)]
    km = KMeansClusterer(3_000, 1_000)
    km.cluster(points[:3_000])
    before = pickle.dumps(km)
    print("ready", flush=True)
    try:
        km.cluster(points)
        print("finished")
    except KeyboardInterrupt:
        print("interrupted", pickle.dumps(km) == before)
"""


def test_ctrl_c_stops_clustering_and_changes_nothing():
    code, out, err, seconds = run_interrupted(INTERRUPTED, delay=0.3, timeout=10)
    assert out.split() == ["ready", "interrupted", "True"], err
