"""Association measures and the bigram, trigram and quadgram collocation finders."""

import copy
import math
import os
import pickle
from collections import Counter
from fractions import Fraction

import numpy as np
import pytest

from morvane import _velkor as v
from _state import leb

M = v.BigramAssocMeasures
FINDERS = [(v.BigramCollocationFinder, 2), (v.TrigramCollocationFinder, 3),
           (v.QuadgramCollocationFinder, 4)]


def fma(a, b, c):
    """a * b + c rounded once (exact rational arithmetic, then one rounding)."""
    a, b, c = float(a), float(b), float(c)
    if not all(map(math.isfinite, (a, b, c))):
        return F(a) * F(b) + F(c)
    exact = Fraction(a) * Fraction(b) + Fraction(c)
    try:
        return F(float(exact))
    except OverflowError:
        return F(math.inf if exact > 0 else -math.inf)


def F(x):
    return np.float64(x)


def ln(x, fn=math.log, np_fn=np.log):
    """The C library's logarithm (numpy's vector code may differ in the last bit)."""
    x = float(x)
    return F(fn(x)) if math.isfinite(x) and x > 0 else np_fn(F(x))


@pytest.fixture(autouse=True)
def quiet_ieee():
    with np.errstate(all="ignore"):
        yield


# --- static measures -------------------------------------------------------------------------


def ref_pmi(n, n_ii, n_ix, n_xi):
    n, n_ii, n_ix, n_xi = map(F, (n, n_ii, n_ix, n_xi))
    if n_ii <= 0:
        return 0.0
    e = n_ix * n_xi / n
    return 0.0 if e <= 0 else float(ln(n_ii / e, math.log2, np.log2))


def ref_cells(n, n_ii, n_ix, n_xi):
    n, n_ii, n_ix, n_xi = map(F, (n, n_ii, n_ix, n_xi))
    n_io, n_oi = n_ix - n_ii, n_xi - n_ii
    return n_io, n_oi, n - n_ii - n_io - n_oi


def ref_chi_sq(n, n_ii, n_ix, n_xi):
    n_io, n_oi, n_oo = ref_cells(n, n_ii, n_ix, n_xi)
    n, n_ii, n_ix, n_xi = map(F, (n, n_ii, n_ix, n_xi))
    if n_io < 0 or n_oi < 0 or n_oo < 0:
        return 0.0
    d = (n - n_xi) * (n_ix * n_xi * (n - n_ix))
    if d == 0:
        return 0.0
    diff = fma(n_ii, n_oo, -(n_io * n_oi))
    return float(n * (diff * diff) / d)


def ref_lr(n, n_ii, n_ix, n_xi):
    n_io, n_oi, n_oo = ref_cells(n, n_ii, n_ix, n_xi)
    n, n_ii, n_ix, n_xi = map(F, (n, n_ii, n_ix, n_xi))
    if n_io < 0 or n_oi < 0 or n_oo < 0:
        return 0.0
    obs = [n_ii, n_io, n_oi, n_oo]
    exp = [n_ix * n_xi / n, n_ix * (n - n_xi) / n, n_xi * (n - n_ix) / n,
           (n - n_ix) * (n - n_xi) / n]
    acc = F(0.0)
    for o, e in zip(obs, exp):
        if o > 0:
            acc = fma(o, ln(o / e), acc)
    return float(2 * acc)


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: M.pmi(0, 100, 10, 20, 10), math.log2(5)),
        (lambda: M.pmi(0, 100, 0, 20, 10), 0.0),
        (lambda: M.pmi(0, 100, 10, 0, 10), 0.0),
        (lambda: M.dice(3, 0, 0), 0.0),
        (lambda: M.dice(3, 4, 2), 1.0),
        (lambda: M.chi_sq(0, 100, 30, 20, 10), 0.0),
        (lambda: M.likelihood_ratio(0, 100, 30, 20, 10), 0.0),
        (lambda: M.chi_sq(0, 100, 10, 10, 100), 0.0),  # n - n_xi = 0: D = 0
        (lambda: M.pmi(0, 4, 1, 2, 2), 0.0),
    ],
)
def test_measure_examples(call, expected):
    assert call() == expected


TABLES = [
    (100, 10, 20, 10), (1000, 7, 40, 30), (52, 3, 3, 3), (10, 1, 9, 9), (1e6, 1, 1, 1),
    (1e300, 1e150, 1e299, 1e290), (100, 5.5, 20.25, 10.125), (4, 1, 2, 2),
]
ODD = [math.nan, math.inf, -math.inf, 0.0, -1.0, 1e308, 5e-324]


@pytest.mark.parametrize("table", TABLES)
def test_measures_follow_their_formulas(table):
    n, n_ii, n_ix, n_xi = table
    assert same(M.pmi(99, n, n_ii, n_ix, n_xi), ref_pmi(*table))
    assert same(M.chi_sq(99, n, n_ii, n_ix, n_xi), ref_chi_sq(*table))
    assert same(M.likelihood_ratio(99, n, n_ii, n_ix, n_xi), ref_lr(*table))
    assert M.dice(n_ii, n_ix, n_xi) == float(2 * F(n_ii) / (F(n_ix) + F(n_xi)))


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or a == b


@pytest.mark.parametrize("odd", ODD)
@pytest.mark.parametrize("slot", range(4))
def test_nan_inf_and_huge_values_follow_the_formulas(odd, slot):
    table = list(TABLES[0])
    table[slot] = odd
    for fn, ref in ((M.pmi, ref_pmi), (M.chi_sq, ref_chi_sq)):
        assert same(fn(0, *table), ref(*table)), (fn, table)
    assert same(M.likelihood_ratio(0, *table), ref_lr(*table)), table
    assert isinstance(M.dice(*table[1:]), float)


@pytest.mark.parametrize("args, note", [(("x", 1, 1, 1, 1), "_count"), ((0, 1, 1, "1", 1), "n_ix"),
                                        ((0, None, 1, 1, 1), "n")])
def test_measure_arguments_must_be_numbers(args, note):
    with pytest.raises(TypeError) as e:
        M.pmi(*args)
    assert f"while processing '{note}'" in e.value.__notes__
    assert M.pmi(True, 100, 10, 20, 10) == M.pmi(0, 100.0, 10, 20, 10)  # int-like is fine


def test_measures_class_has_no_instances():
    with pytest.raises(TypeError):
        M()
    assert pickle.loads(pickle.dumps(M)) is M and "BigramAssocMeasures" in repr(M)


# --- finders ---------------------------------------------------------------------------------


ABAB = ["a", "b", "a", "b"]


def test_finder_examples():
    f = v.BigramCollocationFinder.from_words(ABAB)
    assert f.score_ngrams("freq") == [(["a", "b"], 2.0), (["b", "a"], 1.0)]
    assert f.nbest("freq", 0) == [] and f.nbest("freq", 1) == [["a", "b"]]
    assert f.nbest("freq") == [["a", "b"], ["b", "a"]]
    f.apply_freq_filter(2)
    assert f.score_ngrams("freq") == [(["a", "b"], 2.0)]
    # N stays 4 after filtering: pmi of (a, b) = log2(2 / (2 * 2 / 4))
    assert f.score_ngrams("pmi") == [(["a", "b"], 1.0)]
    ab = v.BigramCollocationFinder.from_words(("a", "b"))
    assert ab.score_ngrams("likelihood_ratio") == [(["a", "b"], 2 * math.log(2))]


@pytest.mark.parametrize("cls, size", FINDERS)
def test_window_sizes_and_scoring_beyond_pairs(cls, size):
    words = "a b c a b c d".split()
    f = cls.from_words(words)
    got = f.score_ngrams("raw")
    windows = Counter(tuple(words[i:i + size]) for i in range(len(words) - size + 1))
    assert got == [(list(w), float(c)) for w, c in
                   sorted(windows.items(), key=lambda wc: -wc[1])]
    if size > 2:
        assert all(s == 0.0 for _, s in f.score_ngrams("pmi"))
        assert all(s == 0.0 for _, s in f.score_ngrams("likelihood_ratio"))
    assert cls.from_words(words[:size - 1]).score_ngrams("pmi") == []
    assert v.BigramCollocationFinder.from_words(words, 3).score_ngrams("x")[0] == (["a", "b", "c"], 2.0)


@pytest.mark.parametrize("cls, size", FINDERS)
def test_construction_errors(cls, size):
    with pytest.raises(ValueError, match=rf"^Use {cls.__name__}\.from_words\(words\)$"):
        cls({}, {})
    with pytest.raises(TypeError) as e:
        cls([], {})
    assert "while processing '_word_fd'" in e.value.__notes__
    with pytest.raises(ValueError, match="window size must be non-zero"):
        cls.from_words(ABAB, 0)
    with pytest.raises(ValueError, match="window size must be at most 1024, got 5000"):
        cls.from_words(ABAB, 5000)
    for bad in ("abab", ["a", 1], {"a"}):
        with pytest.raises(TypeError) as e:
            cls.from_words(bad)
        assert "while processing 'words'" in e.value.__notes__


def test_ties_keep_the_window_seen_first_in_every_run():
    words = ["w%d" % (i % 97) for i in range(5000)] + "x y z x".split()
    runs = [v.BigramCollocationFinder.from_words(words).score_ngrams("freq") for _ in range(3)]
    assert runs[0] == runs[1] == runs[2]
    firsts = {}
    for i in range(len(words) - 1):
        firsts.setdefault((words[i], words[i + 1]), i)
    order = [tuple(w) for w, _ in runs[0]]
    scores = [s for _, s in runs[0]]
    for a, b in zip(range(len(order)), range(1, len(order))):
        assert scores[a] > scores[b] or firsts[order[a]] < firsts[order[b]]


@pytest.fixture(scope="module")
def gloss_words(wordnet_dir):
    words = []
    with open(os.path.join(wordnet_dir, "data.adj"), encoding="utf-8") as f:
        for line in f:
            bar = line.find("| ")
            if not line.startswith("  ") and bar >= 0:
                words.extend(line[bar + 2:].split())
            if len(words) > 15000:
                break
    return words


def ref_log_l(k, m, x):
    head = 0.0 if k == 0 else k * math.log(x)
    if m - k == 0:
        return head
    one_minus = 1 - x
    return fma(m - k, math.log(one_minus) if one_minus > 0 else -math.inf, head)


def ref_pair_scores(words):
    """Every bigram's three scores, computed the plain way from Counters."""
    wc = Counter(words)
    pairs = Counter(zip(words, words[1:]))
    first = {}
    for i, p in enumerate(zip(words, words[1:])):
        first.setdefault(p, i)
    N = len(words)
    out = {}
    for (w1, w2), c12 in pairs.items():
        c1, c2 = wc[w1], wc[w2]
        obs = [c12, c1 - c12, c2 - c12, N - c1 - c2 + c12]
        exp = [c1 * c2 / N, c1 * (N - c2) / N, c2 * (N - c1) / N, (N - c1) * (N - c2) / N]
        chi = 0.0
        for o, e in zip(obs, exp):
            if e > 0:
                chi += (o - e) ** 2 / e
        p, l1, l2, l3, l4 = c2 / N, 0.0, 0.0, 0.0, 0.0
        if c12 != 0 and c1 > 0:
            p1 = c12 / c1
            l1 = ref_log_l(c12, c1, p1) if p1 > 0 else 0.0
            l3 = ref_log_l(c12, c1, p) if p > 0 else 0.0
        if N - c1 > 0 and c2 - c12 > 0:
            p2 = (c2 - c12) / (N - c1)
            l2 = ref_log_l(c2 - c12, N - c1, p2) if p2 > 0 else 0.0
            l4 = ref_log_l(c2 - c12, N - c1, p) if p > 0 else 0.0
        out[(w1, w2)] = {
            "pmi": ref_pmi(N, c12, c1, c2),
            "chi_sq": chi,
            "likelihood_ratio": 2 * (l1 + l2 - l3 - l4),
            "freq": float(c12),
        }
    return out, first


@pytest.mark.parametrize("measure", ["pmi", "chi_sq", "likelihood_ratio", "freq"])
def test_bigram_scores_and_order_equal_a_plain_computation(gloss_words, measure):
    ref, first = ref_pair_scores(gloss_words)
    want = sorted(ref, key=lambda p: (-ref[p][measure], first[p]))
    f = v.BigramCollocationFinder.from_words(gloss_words)
    got = f.score_ngrams(measure)
    assert [tuple(w) for w, _ in got] == want
    assert [s for _, s in got] == [ref[p][measure] for p in want]
    for n in (1, 7, 100, len(want) + 5):
        assert f.nbest(measure, n) == [list(p) for p in want[:n]]


@pytest.mark.parametrize("cls, size", FINDERS)
def test_pickle_copy_and_repr(gloss_words, cls, size):
    f = cls.from_words(gloss_words[:3000])
    f.apply_freq_filter(2)
    text = repr(f)
    assert text.startswith(f"<{cls.__name__} with 3000 words and ")
    want = [f.score_ngrams(m) for m in ("pmi", "likelihood_ratio", "freq")]
    for clone in (pickle.loads(pickle.dumps(f)), copy.copy(f), copy.deepcopy(f)):
        assert type(clone) is cls and repr(clone) == text
        assert [clone.score_ngrams(m) for m in ("pmi", "likelihood_ratio", "freq")] == want
    clone = copy.copy(f)
    clone.apply_freq_filter(10)
    assert f.score_ngrams("freq") == want[2]


@pytest.mark.parametrize("state", [b"", b"\x02", b"\x02\x01\x01\x01a", b"\x03\x01\x00\x00"])
def test_malformed_finder_state_is_refused(state):
    f = v.BigramCollocationFinder.from_words(ABAB)
    with pytest.raises(ValueError):
        f.__setstate__(state)
    assert f.score_ngrams("freq") == [(["a", "b"], 2.0), (["b", "a"], 1.0)]


@pytest.mark.slow
def test_ten_million_words():
    words = ["w%d" % (i % 1000) for i in range(10_000_000)]
    f = v.BigramCollocationFinder.from_words(words)
    assert len(f.nbest("likelihood_ratio", 100)) == 100


# --- long windows share their words; failed calls change nothing ------------------------------


def test_long_windows_share_their_words_in_results_and_state():
    words = ["w%d" % i for i in range(20_000)]
    f = v.QuadgramCollocationFinder.from_words(words, 1000)
    best = f.nbest("freq", 3)
    assert best == [words[0:1000], words[1:1001], words[2:1002]]
    assert best[0][5] is best[1][4]  # one str per word, shared between windows
    state = pickle.dumps(f)
    # the text and 19,001 positions, not 19 million word ids
    assert len(state) < 500_000
    clone = pickle.loads(state)
    assert clone.nbest("freq", 3) == best and repr(clone) == repr(f)


@pytest.mark.parametrize("size", [2, 3, 5])
def test_states_saved_in_the_earlier_layout_still_load(size):
    words = "a b c a b d a b c".split()
    ids = {w: i for i, w in enumerate(dict.fromkeys(words))}
    counts = Counter(words)
    windows = Counter(tuple(words[i:i + size]) for i in range(len(words) - size + 1))
    state = bytearray(leb(size) + leb(1) + leb(len(ids)))
    for w in ids:
        state += leb(len(w)) + w.encode() + leb(counts[w])
    state += leb(len(windows))
    for window, c in windows.items():
        state += b"".join(leb(ids[w]) for w in window) + leb(c)
    f = v.QuadgramCollocationFinder.from_words([], size)
    f.__setstate__(bytes(state))
    fresh = v.QuadgramCollocationFinder.from_words(words, size)
    assert f.score_ngrams("freq") == fresh.score_ngrams("freq")
    assert pickle.loads(pickle.dumps(f)).score_ngrams("freq") == fresh.score_ngrams("freq")


@pytest.mark.parametrize("cls, size", FINDERS)
@pytest.mark.parametrize("call", [
    lambda f: f.__setstate__(b""),
    lambda f: f.__setstate__(b"\x00\x03\x01\x01\x01a\x01\x05\x00"),  # a window past the text
    lambda f: f.__setstate__(b"\x00\x02\x01\x00\x00\x00"),  # the text layout for pairs
    lambda f: f.__setstate__("text"),
    lambda f: f.apply_freq_filter(-1),
    lambda f: f.apply_freq_filter("2"),
])
def test_failed_calls_leave_the_finder_as_it_was(cls, size, call):
    f = cls.from_words("a b c a b d a b c".split())
    before = pickle.dumps(f)
    with pytest.raises((TypeError, ValueError, OverflowError)):
        call(f)
    assert pickle.dumps(f) == before


def test_a_signal_handler_that_changes_the_words_during_counting_is_harmless():
    from _isolated import run_isolated

    out = run_isolated("""
        import signal
        from morvane import QuadgramCollocationFinder
        words = ["w%d" % (i % 1000) for i in range(2_000_000)]
        def handler(signum, frame):
            words.clear()
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.005, 0.005)
        f = QuadgramCollocationFinder.from_words(words, 500)
        signal.setitimer(signal.ITIMER_REAL, 0)
        print(f.nbest("freq", 1)[0][:2])
    """, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "['w0', 'w1']"


def ranking(f, measure):
    return f.score_ngrams(measure)


@pytest.mark.parametrize("cls, size", FINDERS)
def test_merged_finders_count_each_document_on_its_own(gloss_words, cls, size):
    docs = [gloss_words[i:i + 3000] for i in range(0, 12000, 3000)]
    finders = [cls.from_words(d) for d in docs]
    # Windows never cross documents: count each one's windows, in document order.
    windows, firsts, words = Counter(), {}, Counter()
    for d in docs:
        words.update(d)
        for i in range(len(d) - size + 1):
            w = tuple(d[i:i + size])
            windows[w] += 1
            firsts.setdefault(w, len(firsts))
    expected = sorted(windows.items(), key=lambda wc: (-wc[1], firsts[wc[0]]))
    added = (finders[0] + finders[1]) + (finders[2] + finders[3])
    updated = cls.from_words([])
    for f in finders:
        updated.update(f)
    for got in (added, updated, pickle.loads(pickle.dumps(added))):
        assert ranking(got, "raw") == [(list(w), float(c)) for w, c in expected]
        for measure in ("pmi", "chi_sq", "likelihood_ratio"):
            assert ranking(got, measure) == ranking(added, measure)
    if size == 2:
        # pmi from the merged counts: N is the sum of the documents' words.
        (w1, w2), c = expected[0]
        n = sum(len(d) for d in docs)
        score = dict((tuple(w), s) for w, s in ranking(added, "pmi"))[(w1, w2)]
        assert score == pytest.approx(math.log2(c * n / (words[w1] * words[w2])))
    # The operands of + are unchanged, and a finder merged with itself doubles its counts.
    assert ranking(finders[0], "raw") == ranking(cls.from_words(docs[0]), "raw")
    f = cls.from_words(docs[0])
    f.update(f)
    assert ranking(f, "raw") == [(w, 2 * c) for w, c in ranking(finders[0], "raw")]


def test_finders_that_cannot_merge_are_refused_and_unchanged():
    a = v.BigramCollocationFinder.from_words(ABAB)
    before = a.__reduce__()[2]
    for other, error, match in [
        (v.BigramCollocationFinder.from_words(ABAB, 3), ValueError, "window size 3"),
        (v.TrigramCollocationFinder.from_words(ABAB), TypeError, "BigramCollocationFinder"),
        (["a", "b"], TypeError, "BigramCollocationFinder"),
    ]:
        with pytest.raises(error, match=match):
            a.update(other)
    filtered = v.BigramCollocationFinder.from_words(ABAB)
    filtered.apply_freq_filter(2)
    with pytest.raises(ValueError, match="apply_freq_filter"):
        a.update(filtered)
    with pytest.raises(ValueError, match="apply_freq_filter"):
        filtered + a
    assert a.__reduce__()[2] == before
