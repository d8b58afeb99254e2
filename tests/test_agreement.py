"""Krippendorff's alpha, Fleiss' kappa and Cohen's kappa against the reference packages."""

import math
import warnings

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from morvane import cohen_kappa, fleiss_kappa, krippendorff_alpha
from _isolated import run_isolated

np = pytest.importorskip("numpy")
krippendorff = pytest.importorskip("krippendorff")
inter_rater = pytest.importorskip("statsmodels.stats.inter_rater")
sk_metrics = pytest.importorskip("sklearn.metrics")

LEVELS = ["nominal", "ordinal", "interval", "ratio"]
N = None

# Rows are raters, columns items; None is a missing rating.
ALPHA_TABLE = {
    # The usual worked example: four raters, twelve items, gaps everywhere.
    "worked": [[1, 2, 3, 3, 2, 1, 4, 1, 2, N, N, N],
               [1, 2, 3, 3, 2, 2, 4, 1, 2, 5, N, 3],
               [N, 3, 3, 3, 2, 3, 4, 2, 2, 5, 1, N],
               [1, 2, 3, 3, 2, 4, 4, 1, 2, 5, 1, N]],
    "perfect": [[1, 2, 3], [1, 2, 3]],
    "constant column": [[1, 1, 2, 3], [1, 2, 2, 3], [1, 1, 3, 3]],
    "single item": [[1], [2], [2]],
    "item rated once": [[1, 2, 5], [1, 3, N]],
    "negative and zero": [[-2, 0, 3.5, 0], [-1, 0, 3.5, 2], [N, 0, 2, 2]],
    "floats": [[0.1, 0.25, 7.5], [0.1, 0.3, 7.25]],
}


def reference_alpha(data, level):
    array = np.array([[np.nan if v is None else v for v in row] for row in data], dtype=float)
    return krippendorff.alpha(reliability_data=array, level_of_measurement=level)


@pytest.mark.parametrize("level", LEVELS)
@pytest.mark.parametrize("name", ALPHA_TABLE)
def test_alpha_equals_krippendorff(name, level):
    data = ALPHA_TABLE[name]
    assert krippendorff_alpha(data, level) == pytest.approx(reference_alpha(data, level),
                                                            abs=1e-12)


@settings(max_examples=200, deadline=None)
@given(st.integers(2, 5).flatmap(lambda raters: st.lists(
    st.lists(st.one_of(st.none(), st.integers(-3, 6)), min_size=raters, max_size=raters),
    min_size=1, max_size=12)), st.sampled_from(LEVELS))
def test_alpha_equals_krippendorff_on_random_tables(items, level):
    data = [list(r) for r in zip(*items)]  # drawn item by item, passed rater by rater
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            expected = reference_alpha(data, level)
    except ValueError:
        expected = math.nan
    if math.isnan(expected):
        with pytest.raises(ValueError):
            krippendorff_alpha(data, level)
    else:
        assert krippendorff_alpha(data, level) == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize("data, level, message", [
    ([[1, 1], [1, N]], "nominal", "at least two distinct values"),
    ([], "nominal", "at least two distinct values"),
    ([[1, N], [N, 2]], "interval", "rated by two or more raters"),
    ([[1, 2], [1, N]], "ordinal", "no room for disagreement"),  # the packages give NaN here
    ([[1, 2], [1]], "nominal", "same length"),
    ([[1, 2], [1, 2]], "cardinal", "level must be 'nominal'"),
    ([[1, math.inf], [1, 2]], "interval", "finite"),
])
def test_alpha_degenerate_inputs(data, level, message):
    with pytest.raises(ValueError, match=message):
        krippendorff_alpha(data, level)


def test_alpha_defaults_and_types():
    assert krippendorff_alpha([[1, 2, 3], [1, 2, 4]]) == krippendorff_alpha(
        [[1, 2, 3], [1, 2, 4]], level="nominal")
    assert krippendorff_alpha([[1, 2, math.nan], [1, 2, 4]]) == krippendorff_alpha(
        [[1, 2, None], [1, 2, 4]])  # NaN counts as missing too
    with pytest.raises(TypeError):
        krippendorff_alpha([["a", "b"], ["a", "b"]])


FLEISS_TABLE = {
    "worked": [[0, 0, 0, 0, 14], [0, 2, 6, 4, 2], [0, 0, 3, 5, 6], [0, 3, 9, 2, 0],
               [2, 2, 8, 1, 1], [7, 7, 0, 0, 0], [3, 2, 6, 3, 0], [2, 5, 3, 2, 2],
               [6, 5, 2, 1, 0], [0, 2, 2, 3, 7]],
    "single subject": [[1, 2]],
    "constant subjects": [[3, 0], [3, 0], [2, 1]],
    "two raters": [[2, 0, 0], [0, 1, 1], [0, 0, 2]],
}


@pytest.mark.parametrize("name", FLEISS_TABLE)
def test_fleiss_equals_statsmodels(name):
    table = FLEISS_TABLE[name]
    expected = inter_rater.fleiss_kappa(np.array(table), method="fleiss")
    assert fleiss_kappa(table) == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize("counts, message", [
    ([[3, 0], [3, 0]], "one category"),          # statsmodels divides 0 by 0
    ([[1, 0], [0, 1]], "at least two ratings"),  # and 0 by 0 here too
    ([[2, 1], [1, 1]], "same number of ratings"),
    ([[2, 1], [3]], "same length"),
    ([], "at least one subject"),
])
def test_fleiss_degenerate_inputs(counts, message):
    with pytest.raises(ValueError, match=message):
        fleiss_kappa(counts)


COHEN_TABLE = {
    "ints": ([0, 1, 2, 2, 1, 0, 3], [0, 2, 2, 1, 1, 0, 3]),
    "strings": (["neg", "pos", "neu", "pos", "neg"], ["neg", "neu", "neu", "pos", "pos"]),
    "one item": ([1], [2]),
    "label one rater never uses": ([1, 1, 2, 2], [1, 3, 2, 3]),
    "negative ints": ([-5, 0, 7, 7], [-5, 7, 7, 0]),
}


@pytest.mark.parametrize("weights", [None, "linear", "quadratic"])
@pytest.mark.parametrize("name", COHEN_TABLE)
def test_cohen_equals_scikit_learn(name, weights):
    a, b = COHEN_TABLE[name]
    expected = sk_metrics.cohen_kappa_score(a, b, weights=weights)
    assert cohen_kappa(a, b, weights=weights) == pytest.approx(expected, abs=1e-12)


@settings(max_examples=200, deadline=None)
@given(st.lists(st.tuples(st.integers(-4, 6), st.integers(-4, 6)), min_size=1, max_size=30),
       st.sampled_from([None, "linear", "quadratic"]))
def test_cohen_equals_scikit_learn_on_random_labels(pairs, weights):
    a, b = [p[0] for p in pairs], [p[1] for p in pairs]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        expected = sk_metrics.cohen_kappa_score(a, b, weights=weights)
    if math.isnan(expected):
        with pytest.raises(ValueError):
            cohen_kappa(a, b, weights=weights)
    else:
        assert cohen_kappa(a, b, weights=weights) == pytest.approx(expected, abs=1e-12)


def test_many_distinct_labels_and_values_stay_linear():
    # A label-by-label matrix would need hundreds of gigabytes here, and ordinal distances
    # between every pair of values billions of steps.
    proc = run_isolated("""
        from morvane import cohen_kappa, krippendorff_alpha
        n = 200_000
        a = list(range(n))
        b = a[1:] + a[:1]
        for w in (None, "linear", "quadratic"):
            print(round(cohen_kappa(a, b, weights=w), 6))
        print(round(krippendorff_alpha([a, b], "ordinal"), 6))
    """, timeout=60, memory_mb=1024)
    assert proc.returncode == 0, proc.stderr
    values = [float(v) for v in proc.stdout.split()]
    assert values[0] == pytest.approx(-1 / (200_000 - 1), abs=1e-6) and len(values) == 4


@pytest.mark.parametrize("a, b, weights, error, message", [
    ([1, 1], [1, 1], None, ValueError, "share only one label"),  # scikit-learn gives NaN
    ([1, 2], [1], None, ValueError, "equal length"),
    ([], [], None, ValueError, "at least one"),
    ([1, "a"], [1, 2], None, ValueError, "all str or all int"),
    ([1, 2], [1, 2], "cubic", ValueError, "weights must be"),
    ([1.5, 2], [1, 2], None, TypeError, "str or int"),
])
def test_cohen_degenerate_inputs(a, b, weights, error, message):
    with pytest.raises(error, match=message):
        cohen_kappa(a, b, weights=weights)
