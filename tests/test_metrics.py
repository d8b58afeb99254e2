"""String and set distances, evaluation, agreement, ranking and segmentation metrics."""

import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from morvane import _velkor as v


def plain_edit_distance(s1, s2, c=1, transpositions=False):
    """The full-table dynamic programme, written out for comparison."""
    m, n = len(s1), len(s2)
    if m == 0:
        return n
    if n == 0:
        return m
    d = [[0] * (n + 1) for _ in range(m + 1)]
    for i in range(m + 1):
        d[i][0] = i
    for j in range(n + 1):
        d[0][j] = j
    for i in range(1, m + 1):
        for j in range(1, n + 1):
            a, b = s1[i - 1], s2[j - 1]
            best = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (0 if a == b else c))
            if transpositions and i >= 2 and j >= 2 and s1[i - 2] == b and a == s2[j - 2]:
                best = min(best, d[i - 2][j - 2] + c)
            d[i][j] = best
    return d[m][n]


# ---------------------------------------------------------------------------------------------
# edit_distance


@pytest.mark.parametrize(
    "s1, s2, kwargs, expected",
    [
        ("", "", {}, 0.0),
        ("", "abc", {}, 3.0),
        ("abc", "", {"substitution_cost": 0}, 3.0),
        ("kitten", "sitting", {}, 3.0),
        ("ab", "ba", {}, 2.0),
        ("ab", "ba", {"transpositions": True}, 1.0),
        ("ab", "ba", {"transpositions": True, "substitution_cost": 2}, 2.0),
        ("é", "e", {}, 1.0),  # characters, not bytes
        ("😀x", "x😀", {"transpositions": True}, 1.0),
        ("abc", "xyz", {"substitution_cost": 0}, 0.0),
        ("abcd", "xy", {"substitution_cost": 0}, 2.0),
        ("abc", "abd", {"substitution_cost": 5}, 2.0),  # deletion + insertion beats substitution
        ("ca", "abc", {"transpositions": True}, 3.0),  # OSA: no edit of a transposed pair
    ],
)
def test_edit_distance_values(s1, s2, kwargs, expected):
    got = v.edit_distance(s1, s2, **kwargs)
    assert type(got) is float and got == expected


# Lengths around the word size exercise the one-word and multi-word kernels; small alphabets
# make matches, transposed pairs and long common affixes likely; the non-BMP characters take
# the code-point path.
_alphabets = st.sampled_from(["ab", "abc", "abcde", "aé😀", "x\U0001F600\U0010FFFF", "€z"])


@st.composite
def _string_pairs(draw):
    alphabet = draw(_alphabets)
    lengths = st.one_of(st.integers(0, 8), st.integers(60, 70), st.integers(120, 200))
    text = lambda: st.text(alphabet=alphabet, min_size=0, max_size=draw(lengths))  # noqa: E731
    return draw(text()), draw(text())


@settings(max_examples=300, deadline=None)
@given(_string_pairs(), st.sampled_from([0, 1, 2, 3]), st.booleans())
def test_edit_distance_matches_plain_programme(pair, cost, transpositions):
    s1, s2 = pair
    expected = plain_edit_distance(s1, s2, cost, transpositions)
    assert v.edit_distance(s1, s2, cost, transpositions) == expected
    assert v.edit_distance(s2, s1, cost, transpositions) == expected


@settings(max_examples=100, deadline=None)
@given(st.text(max_size=90), st.text(max_size=90), st.booleans())
def test_edit_distance_any_text_matches_plain_programme(s1, s2, transpositions):
    assert v.edit_distance(s1, s2, 1, transpositions) == plain_edit_distance(s1, s2, 1, transpositions)


def test_edit_distance_long_strings_many_distinct_characters():
    # A pattern with thousands of distinct characters takes the sparse block tables.
    a = "".join(chr(0x4E00 + (i * 7919) % 20000) for i in range(3000))
    b = a[:1500] + "x" + a[1500:2900] + a[2950:]
    assert v.edit_distance(a, b) == 51.0
    assert v.edit_distance(a, b, transpositions=True) == 51.0
    assert v.edit_distance(a, b, substitution_cost=2) == 51.0


def test_edit_distance_long_strings():
    # Common affixes are stripped before the kernels run; what is left runs multi-word.
    a = "x" * 500_000 + "abcd" * 40 + "y" * 500_000
    b = "x" * 500_000 + "badc" * 40 + "y" * 500_000
    assert v.edit_distance(a, b) == plain_edit_distance("abcd" * 40, "badc" * 40)
    assert v.edit_distance(a, b, transpositions=True) == 80.0
    assert v.edit_distance(a, b, substitution_cost=2) == plain_edit_distance("abcd" * 40, "badc" * 40, 2)
    rnd = __import__("random").Random(5)
    a = "".join(rnd.choice("acgt") for _ in range(5000))
    b = "".join(rnd.choice("acgt") for _ in range(4000))
    assert v.edit_distance(a, b) == v.edit_distance(b, a) > 1000


@pytest.mark.parametrize(
    "args, error, message",
    [
        (("a", "b", -1), OverflowError, None),
        (("a", "b", 2**32), OverflowError, "out of range integral type conversion attempted"),
        (("a", "b", 1.5), TypeError, None),
        (("a", "b", 1, 1), TypeError, "'int' object is not an instance of 'bool'"),
        (("a", 5), TypeError, "'int' object is not an instance of 'str'"),
    ],
)
def test_edit_distance_conversion_errors(args, error, message):
    with pytest.raises(error) as info:
        v.edit_distance(*args)
    if message:
        assert str(info.value) == message
    assert any("while processing" in n for n in getattr(info.value, "__notes__", []))


# ---------------------------------------------------------------------------------------------
# Jaro, Jaro-Winkler, Dice


@pytest.mark.parametrize(
    "x, y, expected",
    [
        ("", "", 1.0),
        ("", "abc", 0.0),
        ("abc", "", 0.0),
        ("abc", "abc", 1.0),
        ("abc", "xyz", 0.0),
        ("MARTHA", "MARHTA", 17 / 18),
        ("abcdef", "fbcdea", 17 / 18),  # the window spans the whole string
        ("CRATE", "TRACE", (1 + 1 + (5 - 1) / 5) / 3),  # t = 2: C/T and T/C
        ("aab", "aba", (1 + 1 + (3 - 1) / 3) / 3),
        ("abc", "bca", (1 + 1 + (3 - 1.5) / 3) / 3),  # an odd t counts a half
        ("é😀", "😀é", (1 + 1 + 0.5) / 3),
        ("a" * 70 + "b", "b" + "a" * 70, (1 + 1 + (71 - 1) / 71) / 3),  # longer than a word
    ],
)
def test_jaro_similarity(x, y, expected):
    assert v.jaro_similarity(x, y) == pytest.approx(expected, rel=1e-15)


def plain_jaro(s1, s2):
    if not s1 and not s2:
        return 1.0
    if not s1 or not s2:
        return 0.0
    taken = [False] * len(s2)
    f1, f2 = [], []
    for i, c in enumerate(s1):
        for j, d in enumerate(s2):
            if d == c and not taken[j]:
                taken[j] = True
                f1.append(i)
                f2.append(j)
                break
    m = len(f1)
    if m == 0:
        return 0.0
    f2.sort()
    t = sum(s1[a] != s2[b] for a, b in zip(f1, f2))
    return (m / len(s1) + m / len(s2) + (m - t / 2) / m) / 3


@settings(max_examples=200, deadline=None)
@given(_string_pairs())
def test_jaro_matches_plain_definition(pair):
    s1, s2 = pair
    assert v.jaro_similarity(s1, s2) == pytest.approx(plain_jaro(s1, s2), rel=1e-12)


@pytest.mark.parametrize(
    "args, expected",
    [
        (("MARTHA", "MARHTA"), 17.3 / 18),
        (("MARTHA", "MARHTA", 0.1, 0), 17 / 18),
        (("MARTHA", "MARHTA", 0.1, 2), 17 / 18 + 0.2 / 18),
        (("abcdef", "abcxyz", 0.5, 10), 2 / 3 + 0.5 * 3 * (1 / 3)),  # p used unchecked: above 1
        (("éa", "éb", 0.1, 4), 2 / 3 + 0.1 * 1 * (1 / 3)),  # prefix in characters
    ],
)
def test_jaro_winkler_similarity(args, expected):
    assert v.jaro_winkler_similarity(*args) == pytest.approx(expected, rel=1e-15)


def test_jaro_winkler_nan_p_follows_the_formula():
    assert math.isnan(v.jaro_winkler_similarity("ab", "ab", float("nan")))


@pytest.mark.parametrize(
    "x, y, expected",
    [
        ("a", "a", 0.0),  # fewer than 2 bytes
        ("é", "e", 0.0),
        ("night", "nacht", 0.25),
        ("ab", "ab", 1.0),
        ("é", "è", 0.0),  # two bytes each, no pairs: 0/0 is taken as 0
        ("abab", "ab", 2 * 1 / (2 + 1)),  # distinct pairs
        ("😀😁", "😀😁x", 2 * 1 / (1 + 2)),
    ],
)
def test_dice_similarity(x, y, expected):
    assert v.dice_similarity(x, y) == pytest.approx(expected, rel=1e-15)


# ---------------------------------------------------------------------------------------------
# Label-set distances and evaluation


@pytest.mark.parametrize(
    "fn, a, b, expected",
    [
        (v.jaccard_distance, [], [], 0.0),
        (v.masi_distance, [], [], 0.0),
        (v.binary_distance, [], [], 0.0),
        (v.jaccard_distance, ["a", "b"], ["a", "c"], 2 / 3),
        (v.jaccard_distance, ["a", "a", "b"], ("b", "a"), 0.0),
        (v.masi_distance, ["a"], ["a", "b"], 1.0),
        (v.masi_distance, ["a", "b"], ["a", "c"], 2 / 3),
        (v.masi_distance, ["a"], ["b"], 1.0),
        (v.masi_distance, ["a", "b", "c"], ["a", "d"], 1 - (1 / 4) * (1 / 2)),
        (v.masi_distance, ["a", "a"], ["a"], 0.0),
        (v.binary_distance, ["a", "a"], ["a"], 0.0),
        (v.binary_distance, ["a"], ["b"], 1.0),
        (v.binary_distance, ["a"], ["a", "b"], 1.0),
    ],
)
def test_label_distances(fn, a, b, expected):
    assert fn(a, b) == pytest.approx(expected, rel=1e-15)


@pytest.mark.parametrize(
    "fn, args, expected",
    [
        (v.precision, (["a"], ["a", "a", "b"]), 2 / 3),
        (v.precision, (["a"], []), 0.0),
        (v.recall, (["a", "a", "b"], ["a"]), 1 / 2),
        (v.recall, ([], ["a"]), 0.0),
        (v.f_measure, (["a", "b"], ["a", "c"]), 0.5),
        (v.f_measure, ([], ["a"]), 0.0),
        (v.f_measure, (["a"], []), 0.0),
        (v.f_measure, (["a"], ["b"]), 0.0),
        (v.f_measure, (["a", "b"], ["a", "a", "c", "d"], 0.25), 1 / (0.25 / 0.5 + 0.75 / 0.5)),
        # A zero weight drops its term: alpha 0 is recall, alpha 1 precision, even when the
        # other score is zero.
        (v.f_measure, (["a", "b"], ["a"], 0.0), 0.5),
        (v.f_measure, (["a", "b"], ["a"], 1.0), 1.0),
        (v.f_measure, (["a", "b"], ["a", "x", "y"], 0.0), 0.5),
        (v.kappa, (0.9, 0.5), 0.8),
        (v.kappa, (0.9, 1.0), 0.0),
        (v.kappa, (0.9, 2.0), 0.0),
        (v.pi, (0.9, 0.5), 0.8),
        (v.pi, (0.3, 1.0), 0.0),
    ],
)
def test_evaluation_scores(fn, args, expected):
    assert fn(*args) == pytest.approx(expected, rel=1e-15)


def test_agreement_nan_and_infinity_follow_the_formula():
    assert math.isnan(v.kappa(float("nan"), 0.5))
    assert math.isnan(v.pi(0.5, float("nan")))
    assert v.kappa(0.5, float("inf")) == 0.0
    assert v.kappa(float("inf"), 0.5) == float("inf")
    assert math.isnan(v.alpha([[float("nan"), 1], [1, 2]]))


@pytest.mark.parametrize(
    "data, expected",
    [
        ([[1, 1], [2, 2]], 1.0),
        ([[1, 2]], 1.0),
        ([], 1.0),
        ([[1], [2]], 1.0),  # no item has two ratings
        ([[3, 3, 9], [3, 3]], 1.0),  # E = 0
        # D = 1 + 1 = 2 over 2 items; V = 1 2 2 3, mean 2, E = 0.5 -> 1 - 1 / 0.5
        ([[1, 2], [2, 3]], -1.0),
        # The item with one rating still counts among the items.
        ([[1, 2], [2, 3], [7]], 1 - (2 / 3) / 0.5),
        ([[0, 4, 100], [4, 4]], 1 - (4 / 2) / 1.5),  # third rating ignored
    ],
)
def test_alpha(data, expected):
    assert v.alpha(data) == pytest.approx(expected, rel=1e-15)


@pytest.mark.parametrize(
    "x, y, expected",
    [
        ([1, 2, 3], [3, 2, 1], -1.0),
        ([1, 1], [1, 1], 1.0),
        ([1, 2], [1, 2, 3], 0.0),
        ([1], [1], 0.0),
        ([], [], 0.0),
        ([2, 2, 1], [1, 2, 3], 1 - 6 * (1 + 1 + 4) / (3 * 8)),  # ties ranked by position
        ([0.0, -0.0], [1, 2], 1.0),  # -0.0 equals 0.0
        ([float("-inf"), 5, float("inf")], (1, 2, 3), 1.0),
    ],
)
def test_spearman(x, y, expected):
    assert v.spearman(x, y) == pytest.approx(expected, rel=1e-15)


def test_spearman_matches_rank_formula_on_random_data():
    import random

    rnd = random.Random(7)
    x = [rnd.choice([rnd.random(), 0.5, -1e300, 3]) for _ in range(5000)]
    y = [rnd.random() for _ in range(5000)]

    def ranks(values):
        order = sorted(range(len(values)), key=lambda i: values[i])
        r = [0] * len(values)
        for place, i in enumerate(order):
            r[i] = place
        return r

    rx, ry = ranks(x), ranks(y)
    n = len(x)
    d = sum((a - b) ** 2 for a, b in zip(rx, ry))
    assert v.spearman(x, y) == pytest.approx(1 - 6 * d / (n * (n * n - 1)), rel=1e-14)


def test_spearman_refuses_nan():
    with pytest.raises(ValueError, match="NaN"):
        v.spearman([1.0, float("nan"), 2.0], [1, 2, 3])


@pytest.mark.parametrize(
    "fn, args",
    [
        (v.jaccard_distance, ("ab", ["a"])),
        (v.masi_distance, (["a"], "ab")),
        (v.binary_distance, ({"a"}, ["a"])),
        (v.precision, ({"a"}, ["a"])),
        (v.recall, (["a"], "a")),
        (v.f_measure, (["a"], [1])),
        (v.spearman, ({1.0, 2.0}, [1, 2])),
        (v.alpha, ([1, 2],)),
        (v.kappa, ("0.5", 0.5)),
    ],
)
def test_label_and_number_conversion_errors(fn, args):
    with pytest.raises(TypeError) as info:
        fn(*args)
    assert any("while processing" in n for n in getattr(info.value, "__notes__", []))


# ---------------------------------------------------------------------------------------------
# Segmentation


@pytest.mark.parametrize(
    "fn, args, expected",
    [
        (v.windowdiff, ("0100", "0010", 2), 2 / 3),
        (v.windowdiff, ("0100", "0010", 4), 0.0),
        (v.windowdiff, ("0100", "0100"), 0.0),
        (v.windowdiff, ("", "", 0), 0.0),
        (v.windowdiff, ("0100", "0010", 0), 0.0),
        (v.windowdiff, ("0x00", "00x0", 2, "x"), 2 / 3),
        (v.windowdiff, ("0x00", "00x0", 2, "xyz"), 2 / 3),  # only the first byte counts
        (v.windowdiff, ("0100", "0010", 2, ""), 2 / 3),  # empty boundary means "1"
        (v.pk, ("0100", "0100"), 0.0),
        (v.pk, ("0100", "0010", 4), 0.0),
        (v.pk, ("0100", "0010", 9), 0.0),
        (v.pk, ("", ""), 0.0),
        (v.pk, ("1", "0"), 0.0),
        # k = 2: windows of 3 centred on positions 1 and 2: 010/001 agree, 100/010 agree.
        (v.pk, ("0100", "0010", 2), 0.0),
        # k = 1: single positions 0..3: 0/0 1/0 0/1 0/0 -> 2 of 4
        (v.pk, ("0100", "0010", 1), 0.5),
        (v.pk, ("0100", "0010", None), 0.0),
        # n = 10: ceil(ln 10) = 3, k = ceil(10 / 3) = 4, h = 2, windows of 5 at centres 2..7
        # (ln 10 -> 3, k = 4); only the first and the last window disagree
        (v.pk, ("1000000000", "0000000001"), 2 / 6),
    ],
)
def test_segmentation(fn, args, expected):
    assert fn(*args) == pytest.approx(expected, rel=1e-15)


def _plain_windowdiff(ref, hyp, k):
    n = len(ref)
    windows = n - k + 1
    differ = sum(ref[i : i + k].count("1") != hyp[i : i + k].count("1") for i in range(windows))
    return differ / windows


def _plain_pk(ref, hyp, k):
    n = len(ref)
    h = k // 2
    windows = range(h, n - h)
    bad = sum(("1" in ref[i - h : i + h + 1]) != ("1" in hyp[i - h : i + h + 1]) for i in windows)
    return bad / len(windows)


@settings(max_examples=200, deadline=None)
@given(st.text("01", min_size=2, max_size=60).flatmap(
    lambda r: st.tuples(st.just(r), st.text("01", min_size=len(r), max_size=len(r)),
                        st.integers(1, len(r) - 1))))
def test_segmentation_matches_plain_definition(case):
    ref, hyp, k = case
    assert v.windowdiff(ref, hyp, k) == pytest.approx(_plain_windowdiff(ref, hyp, k))
    assert v.pk(ref, hyp, k) == pytest.approx(_plain_pk(ref, hyp, k))


@pytest.mark.parametrize(
    "fn, args, message",
    [
        (v.windowdiff, ("010", "01", 1), "Segmentations have unequal length"),
        (v.windowdiff, ("010", "01", 9), "Segmentations have unequal length"),  # tested first
        (v.windowdiff, ("010", "010", 4),
         "Window width k should be smaller or equal than segmentation lengths"),
        (v.pk, ("010", "01"), "Segmentations have unequal length"),
    ],
)
def test_segmentation_errors(fn, args, message):
    with pytest.raises(ValueError) as info:
        fn(*args)
    assert str(info.value) == message


def test_segmentation_conversion_errors():
    with pytest.raises(OverflowError):
        v.windowdiff("01", "01", -1)
    with pytest.raises(TypeError):
        v.windowdiff("01", "01", None)
    with pytest.raises(TypeError):
        v.pk("01", ["0", "1"])


def test_ctrl_c_stops_a_long_edit_distance():
    # two strings of two million characters: minutes of work, which Ctrl-C cuts short
    from _isolated import run_interrupted

    code, out, err, seconds = run_interrupted("""
        from morvane import edit_distance
        a, b = "ab" * 1_000_000, "ba" * 1_000_000
        print("ready", flush=True)
        try:
            edit_distance(a, b)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted")
    """, delay=0.5, timeout=10)
    assert out.split() == ["ready", "interrupted"], err
