"""Frequency distributions, conditional frequency distributions and probability distributions."""

import collections
import contextlib
import io
import math
import random
import subprocess
import sys
import textwrap

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from morvane import ConditionalFreqDist, FreqDist, LaplaceProbDist, MLEProbDist

LONG = "a-sample-longer-than-the-inline-storage"  # kept on the heap, not inline


def ranked(counts):
    """Reference order of most_common: count descending, ties by UTF-8 bytes ascending."""
    return sorted(counts.items(), key=lambda kv: (-kv[1], kv[0].encode("utf-8")))


# ---------------------------------------------------------------------------------------------
# FreqDist: counting and queries


@pytest.mark.parametrize(
    "samples, n, b, counts, most_common, hapaxes",
    [
        ([], 0, 0, {"a": 0}, [], []),
        (["a", "b", "a"], 3, 2, {"a": 2, "b": 1, "zz": 0}, [("a", 2), ("b", 1)], ["b"]),
        (("b", "a", "b", "a", "c"), 5, 3, {"a": 2, "b": 2, "c": 1}, [("a", 2), ("b", 2), ("c", 1)],
         ["c"]),
        ([LONG, LONG, "é", ""], 4, 3, {LONG: 2, "é": 1, "": 1}, [(LONG, 2), ("", 1), ("é", 1)],
         ["", "é"]),
    ],
)
def test_counts_and_queries(samples, n, b, counts, most_common, hapaxes):
    fd = FreqDist(samples)
    assert (fd.N(), fd.B(), len(fd)) == (n, b, b)
    for sample, count in counts.items():
        assert fd[sample] == count
        assert (sample in fd) == (count > 0)
        assert fd.freq(sample) == (count / n if n else 0.0)
    assert fd.most_common() == most_common
    assert sorted(fd.hapaxes()) == hapaxes
    assert fd.samples() == sorted(s for s, _ in most_common)
    assert repr(fd) == str(fd) == f"<FreqDist with {b} samples and {n} outcomes>"


def test_max_is_a_sample_with_the_highest_count():
    assert FreqDist().max() is None
    assert FreqDist(["a", "b", "b"]).max() == "b"
    assert FreqDist(["a", "b", "b", "a", "c"]).max() in {"a", "b"}
    fd = FreqDist()
    fd.inc("zero", 0)
    assert fd.max() == "zero"


def test_samples_sort_by_utf8_bytes():
    words = ["b", "B", "é", "z", "ä", "aa", "a", "\uffff", "\U0001f600", "", "日本"]
    fd = FreqDist(words)
    assert fd.samples() == sorted(words, key=lambda w: w.encode("utf-8"))
    assert [s for s, _ in fd.most_common()] == sorted(words, key=lambda w: w.encode("utf-8"))


@pytest.mark.parametrize("n", [None, 0, 1, 2, 10, 99, 100, 249, 250, 251, 999, 1000, 5000])
def test_most_common_cut_matches_full_ranking(n):
    rng = random.Random(7)
    counts = {f"w{i}": rng.randint(1, 12) for i in range(1000)}
    fd = FreqDist()
    for sample, count in counts.items():
        fd.inc(sample, count)
    expected = ranked(counts)
    assert fd.most_common(n) == (expected if n is None else expected[:n])


def test_inc_creates_count_zero_entries():
    fd = FreqDist(["a", "b", "a"])
    fd.inc("new", 0)
    assert (fd.N(), fd.B(), len(fd)) == (3, 3, 3)
    assert "new" in fd and fd["new"] == 0
    assert fd.samples() == ["a", "b", "new"]
    assert fd.most_common() == [("a", 2), ("b", 1), ("new", 0)]
    assert fd.hapaxes() == ["b"]
    fd.inc("a", 5)
    fd.inc(LONG, 2)
    assert (fd.N(), fd["a"], fd[LONG]) == (10, 7, 2)


@pytest.mark.parametrize(
    "args, exc, note",
    [
        (("a", -1), OverflowError, "count"),
        (("a", 2**64), OverflowError, "count"),
        (("a", "3"), TypeError, "count"),
        (("a", 1.5), TypeError, "count"),
        ((1, 1), TypeError, "sample"),
    ],
)
def test_inc_refuses_bad_arguments(args, exc, note):
    fd = FreqDist(["a"])
    with pytest.raises(exc) as info:
        fd.inc(*args)
    assert info.value.__notes__ == [f"while processing '{note}'"]
    assert (fd.N(), fd.B(), fd["a"]) == (1, 1, 1)


def test_inc_reports_overflow_instead_of_wrapping():
    fd = FreqDist()
    fd.inc("a", 2**64 - 1)
    with pytest.raises(OverflowError):
        fd.inc("b", 1)  # N would wrap
    with pytest.raises(OverflowError):
        fd.inc("a", 1)
    assert (fd.N(), fd.B(), fd["a"], "b" in fd) == (2**64 - 1, 1, 2**64 - 1, False)


def test_update_counts_in_order_and_accepts_any_sequence():
    fd = FreqDist(["a"])
    fd.update(["a", "b"])
    fd.update(("c",))
    fd.update(collections.deque(["a", LONG]))
    fd.update(collections.UserList(["b"]))

    class Word(str):
        pass

    fd.update([Word("a")])
    assert fd.most_common() == [("a", 4), ("b", 2), (LONG, 1), ("c", 1)]
    assert fd.N() == 8


class _Seq(collections.abc.Sequence):
    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


@pytest.mark.parametrize(
    "samples, exc, message",
    [
        ("abc", TypeError, "str"),
        ({"a"}, TypeError, "'set' object is not an instance of 'Sequence'"),
        ({"a": 1}, TypeError, "'dict' object is not an instance of 'Sequence'"),
        ((w for w in ["a"]), TypeError, "'generator' object is not an instance of 'Sequence'"),
        (5, TypeError, "'int' object is not an instance of 'Sequence'"),
        (["x", "a", 3], TypeError, "'int' object is not an instance of 'str'"),
        (("x", None), TypeError, "'NoneType' object is not an instance of 'str'"),
        (_Seq(["x", b"a"]), TypeError, "'bytes' object is not an instance of 'str'"),
        (["x", "a", "\ud800"], UnicodeEncodeError, "surrogates not allowed"),
    ],
)
def test_bad_sample_sequences_are_refused_and_change_nothing(samples, exc, message):
    with pytest.raises(exc, match=message) as info:
        FreqDist(samples)
    assert info.value.__notes__ == ["while processing 'samples'"]

    fd = FreqDist(["a", "b"])
    fd.inc("z", 0)
    with pytest.raises(exc, match=message) as info:
        fd.update(samples)
    assert info.value.__notes__ == ["while processing 'samples'"]
    # A batch that failed part way leaves no trace: no new entries, no counts, same N.
    assert fd.most_common() == [("a", 1), ("b", 1), ("z", 0)]
    assert (fd.N(), "x" in fd) == (2, False)


def test_failed_update_rolls_back_new_and_repeated_samples():
    fd = FreqDist(["a"])
    batch = ["a", "new", LONG, "new", "a", LONG] * 50 + [object()]
    with pytest.raises(TypeError):
        fd.update(batch)
    assert (fd.N(), fd.B(), fd.most_common()) == (1, 1, [("a", 1)])


def test_getitem_and_contains_need_str():
    fd = FreqDist(["a"])
    for probe in (lambda: fd[1], lambda: 1 in fd, lambda: fd.freq(None)):
        with pytest.raises(TypeError, match="'.*' object is not an instance of 'str'") as info:
            probe()
        assert info.value.__notes__ == ["while processing 'sample'"]


def test_no_iteration_no_value_equality():
    fd = FreqDist(["a"])
    with pytest.raises(TypeError):
        iter(fd)
    assert fd != fd.copy()
    assert fd == fd
    hash(fd)
    assert not FreqDist() and fd


def test_copy_is_independent_and_outlives_its_source():
    fd = FreqDist([LONG, "a", LONG])
    copy = fd.copy()
    fd.inc("a", 3)
    fd.inc("b", 1)
    del fd
    assert copy.most_common() == [(LONG, 2), ("a", 1)]
    assert copy.N() == 3


# ---------------------------------------------------------------------------------------------
# + and -


def test_add_sums_counts_and_n():
    left, right = FreqDist(["a", "b", "a"]), FreqDist(["a", "c"])
    right.inc("zero", 0)
    total = left + right
    assert total.most_common() == [("a", 3), ("b", 1), ("c", 1), ("zero", 0)]
    assert (total.N(), total.B()) == (5, 4)
    # Operands are untouched and the result is independent of them.
    total.inc("a", 10)
    assert left.most_common() == [("a", 2), ("b", 1)]
    assert right.N() == 2 and right["a"] == 1


def test_sub_keeps_only_positive_differences():
    left = FreqDist(["a", "a", "a", "b", "c", "c"])
    left.inc("zero", 0)
    right = FreqDist(["a", "b", "b", "c", "c", "only-right"])
    diff = left - right
    assert diff.most_common() == [("a", 2)]
    assert (diff.N(), diff.B()) == (2, 1)
    assert "only-right" not in diff and "zero" not in diff
    assert (left - FreqDist()).most_common() == [("a", 3), ("c", 2), ("b", 1)]
    assert (left - FreqDist()).N() == 6


def test_add_and_sub_of_one_object_with_itself():
    fd = FreqDist(["a", "b", "a"])
    assert (fd + fd).most_common() == [("a", 4), ("b", 2)]
    assert (fd - fd).most_common() == [] and (fd - fd).N() == 0


def test_add_reports_overflow():
    big = FreqDist()
    big.inc("a", 2**64 - 1)
    with pytest.raises(OverflowError):
        big + FreqDist(["a"])
    with pytest.raises(OverflowError):
        big + FreqDist(["b"])


@pytest.mark.parametrize("other", [1, "a", None, ["a"], collections.Counter("a")])
def test_foreign_operands_give_not_implemented(other):
    fd = FreqDist(["a"])
    for op in (lambda: fd + other, lambda: other + fd, lambda: fd - other, lambda: other - fd):
        with pytest.raises(TypeError):
            op()
    with pytest.raises(TypeError, match="unsupported operand"):
        fd + other


def test_not_implemented_lets_the_other_operand_answer():
    class Right:
        def __radd__(self, other):
            return ("radd", type(other).__name__)

        def __rsub__(self, other):
            return ("rsub", type(other).__name__)

    fd = FreqDist(["a"])
    assert fd + Right() == ("radd", "FreqDist")
    assert fd - Right() == ("rsub", "FreqDist")


def test_subclass_operands_are_accepted():
    class Sub(FreqDist):
        pass

    total = Sub(["a"]) + FreqDist(["a", "b"])
    assert type(total) is FreqDist
    assert total.most_common() == [("a", 2), ("b", 1)]


@settings(max_examples=60, deadline=None)
@given(
    st.lists(st.sampled_from(["a", "b", "é", "", LONG, LONG + "x", "日本", "\U0001f600"]),
             max_size=40),
    st.lists(st.sampled_from(["a", "b", "é", "", LONG, "c"]), max_size=40),
    st.lists(st.tuples(st.sampled_from(["a", "q", LONG + "y"]), st.integers(0, 3)), max_size=5),
)
def test_against_a_counter_model(first, second, incs):
    fd, other = FreqDist(first), FreqDist()
    model, model_other = collections.Counter(first), collections.Counter()
    other.update(second)
    model_other.update(second)
    for sample, count in incs:
        fd.inc(sample, count)
        model[sample] += count
    assert (fd.N(), fd.B()) == (sum(model.values()), len(model))
    assert fd.most_common() == ranked(model)
    assert fd.samples() == sorted(model, key=lambda s: s.encode("utf-8"))
    assert sorted(fd.hapaxes()) == sorted(s for s, c in model.items() if c == 1)
    assert {s: fd[s] for s in model} == dict(model)

    total = collections.Counter(model)
    for sample, count in model_other.items():
        total[sample] += count
    assert (fd + other).most_common() == ranked(total)
    assert (fd + other).N() == fd.N() + other.N()
    diff = {s: c - model_other[s] for s, c in model.items() if c > model_other[s]}
    assert (fd - other).most_common() == ranked(diff)
    assert (fd - other).N() == sum(diff.values())


# ---------------------------------------------------------------------------------------------
# tabulate and plot


@pytest.mark.parametrize(
    "samples, n, expected",
    [
        (["abc"] * 12, None, "abc" + " " * 17 + " 12\n"),
        (["a", "b", "a"], None, "a" + " " * 19 + " 2\n" + "b" + " " * 19 + " 1\n"),
        (["a", "b", "a"], 1, "a" + " " * 19 + " 2\n"),
        (["a", "b", "a"], 0, ""),
        ([], None, ""),
        (["é日"], None, "é日" + " " * 18 + " 1\n"),
        ([LONG], None, LONG + " 1\n"),
        (["x" * 20], None, "x" * 20 + " 1\n"),
    ],
)
def test_tabulate_writes_rows_to_standard_output(samples, n, expected):
    # Through sys.stdout, so redirected streams and notebooks see the text.
    buf = io.StringIO()
    with contextlib.redirect_stdout(buf):
        FreqDist(samples).tabulate(n)
    assert buf.getvalue() == expected


@pytest.mark.parametrize(
    "counts, n, expected",
    [
        ({"abc": 12}, None, ["abc" + " " * 12 + " |" + "#" * 40 + " 12"]),
        ({"a": 4, "b": 2}, None, ["a" + " " * 14 + " |" + "#" * 40 + " 4",
                                  "b" + " " * 14 + " |" + "#" * 20 + " 2"]),
        # 1/3 * 40 = 13.33 is cut to 13; count-0 rows get an empty bar.
        ({"a": 3, "b": 1, "c": 0}, None, ["a" + " " * 14 + " |" + "#" * 40 + " 3",
                                          "b" + " " * 14 + " |" + "#" * 13 + " 1",
                                          "c" + " " * 14 + " | 0"]),
        ({"a": 3, "b": 1}, 1, ["a" + " " * 14 + " |" + "#" * 40 + " 3"]),
        ({"z": 0}, None, ["z" + " " * 14 + " | 0"]),
        ({"ü" * 16: 1}, None, ["ü" * 16 + " |" + "#" * 40 + " 1"]),
        ({}, None, []),
    ],
)
def test_plot_writes_a_bar_chart(counts, n, expected):
    fd = FreqDist()
    for sample, count in counts.items():
        fd.inc(sample, count)
    buf = io.StringIO()
    with contextlib.redirect_stdout(buf):
        fd.plot(n)
    assert buf.getvalue() == "".join(line + "\n" for line in expected)


def test_output_follows_sys_stdout_and_its_failures():
    class Broken(io.StringIO):
        def write(self, text):
            raise OSError("disk full")

    class Interrupting(io.StringIO):
        def write(self, text):
            raise KeyboardInterrupt

    fd = FreqDist(["a"])
    with contextlib.redirect_stdout(Broken()), pytest.raises(BaseException) as info:
        fd.tabulate()
    assert not isinstance(info.value, Exception)  # the internal failure
    assert "writing to standard output failed: disk full" in str(info.value)
    with contextlib.redirect_stdout(Interrupting()), pytest.raises(KeyboardInterrupt):
        fd.plot()
    with contextlib.redirect_stdout(None):
        fd.tabulate()  # no stream: nothing is written, as with print()


def _run(script):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)],
                          capture_output=True, text=True, timeout=60)


def test_output_keeps_its_place_among_python_prints():
    # stdout is a pipe here, so sys.stdout is block-buffered: earlier prints must be flushed.
    proc = _run("""
        from morvane import FreqDist
        fd = FreqDist(["a", "b", "a"])
        print("before")
        fd.tabulate()
        print("middle")
        fd.plot(1)
        print("after")
    """)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == [
        "before", "a" + " " * 19 + " 2", "b" + " " * 19 + " 1", "middle",
        "a" + " " * 14 + " |" + "#" * 40 + " 2", "after"]


def test_write_failure_is_an_internal_failure():
    proc = _run("""
        import os, sys
        from morvane import FreqDist
        os.close(1)
        try:
            FreqDist(["a"]).tabulate()
        except Exception as e:
            print("Exception", type(e).__name__, file=sys.stderr)
        except BaseException as e:
            print("BaseException", e, file=sys.stderr)
        else:
            print("no error", file=sys.stderr)
    """)
    assert proc.stderr.startswith("BaseException writing to standard output failed"), proc.stderr


# ---------------------------------------------------------------------------------------------
# ConditionalFreqDist


def test_conditional_freqdist():
    cfd = ConditionalFreqDist()
    assert (cfd.N(), cfd.conditions(), cfd.most_common()) == (0, [], [])
    cfd.inc("c", "w")
    cfd.inc("c", "w")
    for condition, sample in [("b", "x"), ("é", "y"), ("b", "z"), ("b", "x"), (LONG, LONG)]:
        cfd.inc(condition, sample)
    assert cfd.N() == 7
    assert cfd.conditions() == [LONG, "b", "c", "é"]
    fd = cfd.freqdist("c")
    assert (fd.N(), fd["w"], fd.B()) == (2, 2, 1)
    assert cfd["b"].most_common() == [("x", 2), ("z", 1)]
    assert cfd.freqdist("unseen") is None and cfd["unseen"] is None
    assert "c" in cfd and "unseen" not in cfd
    assert sorted(cfd.most_common(1)) == sorted(
        [("b", [("x", 2)]), ("c", [("w", 2)]), ("é", [("y", 1)]), (LONG, [(LONG, 1)])])
    # The distributions handed out are copies.
    fd.inc("w", 5)
    cfd["c"].inc("new", 1)
    assert cfd["c"].most_common() == [("w", 2)] and cfd.N() == 7


def test_conditional_freqdist_has_no_len_and_needs_str():
    cfd = ConditionalFreqDist()
    with pytest.raises(TypeError):
        len(cfd)
    for probe in (lambda: cfd[1], lambda: 1 in cfd, lambda: cfd.inc("c", 2)):
        with pytest.raises(TypeError) as info:
            probe()
        assert info.value.__notes__[0] in ("while processing 'condition'",
                                           "while processing 'sample'")
    with pytest.raises(TypeError, match="takes 0 positional arguments but 1 was given"):
        ConditionalFreqDist(["a"])


# ---------------------------------------------------------------------------------------------
# MLEProbDist and LaplaceProbDist


@pytest.mark.parametrize(
    "make, samples, probs",
    [
        (lambda fd: MLEProbDist(fd), ["a", "a", "b"], {"a": 2 / 3, "b": 1 / 3, "z": 0.0}),
        (lambda fd: MLEProbDist(fd, 5), ["a", "a", "b"], {"a": 2 / 3, "z": 0.0}),
        (lambda fd: MLEProbDist(fd), [], {"a": 0.0}),
        (lambda fd: LaplaceProbDist(fd), ["a", "a", "b"], {"a": 0.6, "b": 0.4, "z": 0.2}),
        (lambda fd: LaplaceProbDist(fd, 10), ["a", "a", "b"], {"a": 3 / 13, "z": 1 / 13}),
        (lambda fd: LaplaceProbDist(fd, bins=None), ["a", "a", "b"], {"z": 0.2}),
        (lambda fd: LaplaceProbDist(fd), [], {"a": math.inf}),
        (lambda fd: LaplaceProbDist(fd, 0), [], {"a": math.inf}),
        (lambda fd: LaplaceProbDist(fd, 0), ["a"], {"a": 2.0, "b": 1.0}),
        # N + bins past 2**64 does not wrap around to a small denominator.
        (lambda fd: LaplaceProbDist(fd, 2**64 - 1), ["a", "a"], {"a": 3 / (2**64 + 1)}),
    ],
)
def test_prob(make, samples, probs):
    dist = make(FreqDist(samples))
    for sample, p in probs.items():
        assert dist.prob(sample) == pytest.approx(p, rel=1e-15)


def test_laplace_default_bins_count_zero_entries():
    fd = FreqDist(["a", "a", "b"])
    fd.inc("zero", 0)
    assert LaplaceProbDist(fd).prob("a") == 3 / 6


@pytest.mark.parametrize("cls", [MLEProbDist, LaplaceProbDist])
def test_prob_dist_is_a_snapshot(cls):
    fd = FreqDist(["b", "a", "b", LONG])
    dist = cls(fd)
    before = dist.prob("b")
    fd.inc("b", 100)
    fd.inc("c", 1)
    assert dist.prob("b") == before
    assert dist.samples() == ["a", LONG, "b"]
    assert dist.max() == "b"
    copy = dist.freqdist()
    assert copy.most_common() == [("b", 2), ("a", 1), (LONG, 1)]
    copy.inc("b", 7)
    assert dist.freqdist().most_common() == [("b", 2), ("a", 1), (LONG, 1)]
    assert dist.prob("b") == before
    assert cls(FreqDist()).max() is None and cls(FreqDist()).samples() == []


@pytest.mark.parametrize(
    "call, exc, note",
    [
        (lambda: MLEProbDist({"a": 1}), TypeError, "freqdist"),
        (lambda: LaplaceProbDist(["a"]), TypeError, "freqdist"),
        (lambda: MLEProbDist(FreqDist(), -1), OverflowError, "_bins"),
        (lambda: LaplaceProbDist(FreqDist(), -1), OverflowError, "bins"),
        (lambda: LaplaceProbDist(FreqDist(), 1.0), TypeError, "bins"),
        (lambda: MLEProbDist(FreqDist()).prob(1), TypeError, "sample"),
    ],
)
def test_prob_dist_argument_errors(call, exc, note):
    with pytest.raises(exc) as info:
        call()
    assert info.value.__notes__ == [f"while processing '{note}'"]


def test_freqdist_argument_error_names_the_class():
    with pytest.raises(TypeError, match="'dict' object is not an instance of 'FreqDist'"):
        MLEProbDist({"a": 1})


# ---------------------------------------------------------------------------------------------
# Signatures and docstrings


@pytest.mark.parametrize(
    "obj, signature, doc",
    [
        (FreqDist, "(samples=None)", "A frequency distribution for a list of samples."),
        (ConditionalFreqDist, "()",
         "A conditional frequency distribution: {condition: `FreqDist`}."),
        (MLEProbDist, "(freqdist, _bins=None)",
         "Maximum Likelihood Estimation probability distribution."),
        (LaplaceProbDist, "(freqdist, bins=None)",
         "Laplace (add-one) smoothed probability distribution."),
        (FreqDist.most_common, "($self, n=None)", None),
        (FreqDist.inc, "($self, sample, count)", None),
        (FreqDist.update, "($self, samples)", None),
        (ConditionalFreqDist.inc, "($self, condition, sample)", None),
        (LaplaceProbDist.prob, "($self, sample)", None),
    ],
)
def test_signatures(obj, signature, doc):
    assert obj.__text_signature__ == signature
    if doc is not None:
        assert obj.__doc__ == doc
        assert obj.__module__ == "morvane._velkor"


def test_argument_errors_use_method_names():
    fd = FreqDist()
    with pytest.raises(TypeError, match=r"FreqDist.inc\(\) missing 1 required positional "
                                        r"argument: 'count'"):
        fd.inc("a")
    with pytest.raises(TypeError, match=r"FreqDist.most_common\(\) got an unexpected keyword"):
        fd.most_common(k=1)
    assert fd.most_common(n=None) == []


def test_reading_a_distribution_while_it_is_updated_is_a_borrow_error():
    fd = FreqDist(["a"])

    class Peeking(collections.abc.Sequence):
        def __len__(self):
            return 2

        def __getitem__(self, i):
            if i >= 2:
                raise IndexError(i)
            fd.N()  # runs while update holds the distribution exclusively
            return "x"

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        fd.update(Peeking())
    assert fd.most_common() == [("a", 1)]


# ---------------------------------------------------------------------------------------------
# Totals that pass 64 bits, failed calls that change nothing


def test_conditional_n_is_exact_beyond_64_bits():
    cfd = ConditionalFreqDist()
    top = 2**64 - 1
    cfd.__setstate__((1, [("a", [("x", top)]), ("b", [("y", top)]), ("c", [("z", 5)])]))
    assert cfd.N() == 2 * top + 5  # used to wrap to 3
    cfd.inc("c", "z")
    assert cfd.N() == 2 * top + 6 and cfd["a"].N() == top


@pytest.mark.parametrize("make, call", [
    (lambda: FreqDist(["a", "b", "a"]), lambda fd: fd.update(["c", "a", 3])),
    (lambda: FreqDist(["a", "b", "a"]), lambda fd: fd.update("ab")),
    (lambda: FreqDist(["a"]), lambda fd: fd.inc("b", -1)),
    (lambda: FreqDist(["a"]), lambda fd: fd.inc("a", 2**64 - 1)),
    (lambda: FreqDist(["a"]), lambda fd: fd.__setstate__((1, [("x", 1), ("x", 2)]))),
    (lambda: FreqDist(["a"]), lambda fd: fd.__setstate__((1, [("x", 2**64 - 1), ("y", 1)]))),
    (lambda: FreqDist(["a"]), lambda fd: fd.__setstate__((1, [("x", -1)]))),
    (ConditionalFreqDist, lambda cfd: cfd.inc("c", 3)),
    (ConditionalFreqDist, lambda cfd: cfd.__setstate__((1, [("c", [("x", 1)]), ("c", [])]))),
    (ConditionalFreqDist, lambda cfd: cfd.__setstate__((1, [("c", [("x", 1), ("x", 1)])]))),
])
def test_failed_calls_leave_the_distribution_as_it_was(make, call):
    def state(d):  # the pickled state, in a fixed order (the hash order is unspecified)
        version, rows = d.__reduce__()[2]
        if isinstance(d, ConditionalFreqDist):
            rows = [(c, sorted(r)) for c, r in rows]
        return version, sorted(rows), d.N()

    d = make()
    if isinstance(d, ConditionalFreqDist):
        d.inc("c", "w")
        d.inc("d", "w")
    before = state(d)
    with pytest.raises((TypeError, ValueError, OverflowError)):
        call(d)
    assert state(d) == before


def cfd_of(pairs):
    cfd = ConditionalFreqDist()
    for condition, sample in pairs:
        cfd.inc(condition, sample)
    return cfd


def cfd_table(cfd):
    return sorted((c, sorted(cfd[c].most_common())) for c in cfd.conditions())


def test_conditional_freqdists_merge_like_one_count():
    pairs = [("c%d" % (i % 7), "s%d" % (i * i % 11)) for i in range(300)] + [(LONG, "é")]
    parts = [cfd_of(pairs[i:i + 75]) for i in range(0, len(pairs), 75)]
    whole = cfd_table(cfd_of(pairs))
    a, b = parts[0], parts[1]
    a_before, b_before = cfd_table(a), cfd_table(b)
    total = a + b
    for p in parts[2:]:
        total = total + p
    assert cfd_table(total) == whole and total.N() == len(pairs)
    assert cfd_table(a) == a_before and cfd_table(b) == b_before
    merged = ConditionalFreqDist()
    for p in parts:
        merged.update(p)
    assert cfd_table(merged) == whole
    merged.update(merged)  # itself: every count doubles
    assert merged.N() == 2 * len(pairs) and merged["c0"]["s0"] == 2 * total["c0"]["s0"]
    with pytest.raises(TypeError, match="other must be a ConditionalFreqDist"):
        merged.update(FreqDist(["a"]))
    with pytest.raises(TypeError):
        merged + FreqDist(["a"])


def test_a_conditional_freqdist_merge_that_overflows_changes_nothing():
    big = ConditionalFreqDist()
    big.__setstate__((1, [("a", [("x", 2**64 - 1)]), ("b", [("y", 1)])]))
    other = cfd_of([("b", "y"), ("a", "x")])
    before = cfd_table(other)
    with pytest.raises(OverflowError):
        other.update(big)
    assert cfd_table(other) == before
    with pytest.raises(OverflowError):
        big + other
