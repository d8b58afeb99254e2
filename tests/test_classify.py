"""Naive Bayes and maximum-entropy classifiers."""

import math
import random

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from morvane import NaiveBayesClassifier

INF = math.inf


# ---------------------------------------------------------------------------------------------
# A plain reference of the multinomial Naive Bayes rules, to compare results exactly


class nb_reference:
    def __init__(self, data, alpha):
        self.labels = sorted({label for _, label in data}, key=lambda s: s.encode())
        label_counts = {l: 0 for l in self.labels}
        self.counts = {l: {} for l in self.labels}
        self.vocab = set()
        for features, label in data:
            label_counts[label] += 1
            for name, value in features.items():
                token = f"{name}={value}"
                self.counts[label][token] = self.counts[label].get(token, 0) + 1
                self.vocab.add(token)
        self.priors = {l: math.log(label_counts[l] / len(data)) for l in self.labels}
        # D = alpha * V + T, exact for the alphas used here
        self.d = {l: alpha * len(self.vocab) + sum(self.counts[l].values()) for l in self.labels}
        self.alpha = alpha

    def loglik(self, label, token):
        num = self.counts[label].get(token, 0) + self.alpha
        return math.log(num / self.d[label]) if num > 0 else -INF


def nb_reference_scores(model, features):
    scores = []
    for l in model.labels:
        s = model.priors[l]
        for name, value in features.items():
            t = f"{name}={value}"
            if t in model.vocab:
                s += model.loglik(l, t)
        scores.append(s)
    return scores


def nb_reference_classify(model, features):
    labels = model.labels
    best, best_score = labels[0], -INF
    for l, s in zip(labels, nb_reference_scores(model, features)):
        if s >= best_score and s != -INF:
            best, best_score = l, s
    return best


def nb_reference_probs(model, features):
    labels = model.labels
    scores = nb_reference_scores(model, features)
    m = max(scores)
    if m == -INF:
        return {l: 1 / len(labels) for l in labels}
    e = [math.exp(s - m) for s in scores]
    total = 0.0
    for x in e:
        total += x
    return {l: x / total for l, x in zip(labels, e)}


def trained(data, alpha=1.0):
    nb = NaiveBayesClassifier()
    nb.train(data, alpha)
    return nb


# ---------------------------------------------------------------------------------------------
# NaiveBayesClassifier


def test_nb_worked_example():
    nb = trained([({"a": "1"}, "x"), ({"a": "2"}, "y")])
    assert nb.labels() == ["x", "y"]
    # ln P(a=1 | x) = ln(2/3), ln P(a=2 | x) = ln(1/3); priors 1/2 each
    sx = math.log(0.5) + math.log(2 / 3)
    sy = math.log(0.5) + math.log(1 / 3)
    assert nb.classify({"a": "1"}) == "x"
    probs = nb.prob_classify({"a": "1"})
    assert probs == {"x": 1 / (1 + math.exp(sy - sx)), "y": math.exp(sy - sx) / (1 + math.exp(sy - sx))}
    assert nb.show_most_informative_features() == ["a=1", "a=2"]


features = st.dictionaries(st.sampled_from(["a", "b", "c=d", "c", "é"]),
                           st.sampled_from(["1", "2", "d=1", ""]), max_size=4)
datasets = st.lists(st.tuples(features, st.sampled_from(["x", "y", "z", "é", "Z"])), min_size=1,
                    max_size=12)


@settings(max_examples=150, deadline=None)
@given(datasets, st.sampled_from([0.0, 0.5, 1.0, 2.0]), st.lists(features, min_size=1, max_size=4))
def test_nb_matches_the_reference_exactly(data, alpha, queries):
    nb = trained(data, alpha)
    model = nb_reference(data, alpha)
    assert nb.labels() == model.labels
    for q in queries:
        assert nb.classify(q) == nb_reference_classify(model, q)
        assert nb.prob_classify(q) == nb_reference_probs(model, q)


def test_nb_ties_priors_and_unknown_tokens():
    nb = trained([({"f": "1"}, "a"), ({"f": "1"}, "b")])
    assert nb.classify({"f": "1"}) == "b"  # a tie goes to the later-sorting label
    assert nb.classify({"zzz": "q"}) == "b"
    nb = trained([({"f": "1"}, "a"), ({"g": "1"}, "a"), ({"f": "1"}, "b")])
    assert nb.classify({"unseen": "x"}) == "a"  # the priors alone decide
    assert nb.prob_classify({"unseen": "x"}) == {"a": 2 / 3, "b": 1 / 3}


def test_nb_without_smoothing():
    nb = trained([({"f": "1"}, "a"), ({"g": "1"}, "b")], alpha=0)
    # g=1 was never seen with a: its score is -inf and it is never chosen over b
    assert nb.classify({"g": "1"}) == "b"
    assert nb.prob_classify({"g": "1"}) == {"a": 0.0, "b": 1.0}
    # both labels -inf: the first label, and a uniform distribution
    assert nb.classify({"f": "1", "g": "1"}) == "a"
    assert nb.prob_classify({"f": "1", "g": "1"}) == {"a": 0.5, "b": 0.5}


def test_nb_label_without_features_and_no_smoothing_gives_no_nan():
    # D = alpha * V + T is 0 for label "b": it scores -inf instead of NaN on any known token.
    nb = trained([({"f": "1"}, "a"), ({}, "b")], alpha=0)
    assert nb.prob_classify({"f": "1"}) == {"a": 1.0, "b": 0.0}
    assert nb.prob_classify({}) == {"a": 0.5, "b": 0.5}
    assert nb.show_most_informative_features() == ["f=1"]


def test_nb_tokens_that_format_alike_are_one_feature():
    nb = trained([({"a=b": "c"}, "x"), ({"a": "b=c"}, "y"), ({"q": "1"}, "y")])
    assert nb.show_most_informative_features(5) == ["q=1", "a=b=c"]
    assert nb.prob_classify({"a": "b=c"}) == nb.prob_classify({"a=b": "c"})


def nb_reference_informative(model):
    """Every (token, l1 < l2) record scored |ln P(t|l1) - ln P(t|l2)|, stably sorted."""
    labels = model.labels
    records = []
    for t in sorted(model.vocab, key=str.encode):
        for i, l1 in enumerate(labels):
            for l2 in labels[i + 1:]:
                a, b = model.loglik(l1, t), model.loglik(l2, t)
                records.append((0.0 if a == b else abs(a - b), t))
    records.sort(key=lambda r: -r[0])  # stable
    return [t for _, t in records]


def test_nb_most_informative_features():
    data = [({"w": "1", "v": "1"}, "a"), ({"w": "1"}, "a"), ({"w": "2"}, "b"), ({"v": "1"}, "c")]
    nb = trained(data)
    everything = nb_reference_informative(nb_reference(data, 1.0))
    assert nb.show_most_informative_features(len(everything) + 5) == everything
    for n in (0, 1, 2, 4):
        assert nb.show_most_informative_features(n) == everything[:n]
    assert trained([({"w": "1"}, "a")]).show_most_informative_features() == []


# Many labels with equal totals give rows of few distinct values and long runs of equal scores;
# alpha 0 adds -inf values (infinite and zero scores).
informative_data = st.lists(
    st.tuples(st.dictionaries(st.sampled_from("abcdefg"), st.sampled_from("123"), max_size=3),
              st.sampled_from([f"L{i}" for i in range(9)])), min_size=1, max_size=25)


@settings(max_examples=200, deadline=None)
@given(informative_data, st.sampled_from([0.0, 0.5, 1.0]))
def test_nb_most_informative_features_match_every_record_sorted(data, alpha):
    nb = trained(data, alpha)
    everything = nb_reference_informative(nb_reference(data, alpha))
    for n in sorted({0, 1, 2, 3, 5, 8, 13, len(everything) // 2, len(everything) - 1,
                     len(everything), len(everything) + 1}):
        if n >= 0:
            assert nb.show_most_informative_features(n) == everything[:n]


def test_nb_untrained():
    nb = NaiveBayesClassifier()
    assert (nb.classify({"a": "b"}), nb.prob_classify({}), nb.labels(),
            nb.show_most_informative_features()) == ("", {}, [], [])
    assert repr(nb) == "<NaiveBayesClassifier (untrained)>"


@pytest.mark.parametrize(
    "data, error, message",
    [
        ([], ValueError, "Empty training set"),
        ([[{"a": "b"}, "x"]], ValueError, "Expected (features_dict, label) tuples"),
        ([({"a": "b"}, "x"), "oops"], ValueError, "Expected (features_dict, label) tuples"),
        ([("a", "x")], ValueError, "Expected dict as first element"),
        ([({"a": "b"}, 1)], ValueError, "Expected string label as second element"),
        ([()], IndexError, "tuple index out of range"),
        ([({"a": "b"},)], IndexError, "tuple index out of range"),
        ([({1: "b"}, "x")], TypeError, "'int' object is not an instance of 'str'"),
        ([({"a": None}, "x")], TypeError, "'NoneType' object is not an instance of 'str'"),
        (({"a": "b"}, "x"), TypeError, "'tuple' object is not an instance of 'list'"),
    ],
)
def test_nb_training_errors_keep_the_previous_model(data, error, message):
    nb = trained([({"a": "b"}, "pos"), ({"a": "c"}, "neg")])
    before = nb.prob_classify({"a": "b"})
    with pytest.raises(error) as info:
        nb.train(data)
    assert str(info.value) == message
    if error is TypeError:
        assert info.value.__notes__ == ["while processing 'labeled_featuresets'"]
    assert nb.labels() == ["neg", "pos"]
    assert nb.prob_classify({"a": "b"}) == before


@pytest.mark.parametrize("alpha", [-1.0, math.nan, math.inf])
def test_nb_refuses_alpha_that_makes_nan(alpha):
    nb = trained([({"a": "b"}, "pos")])
    with pytest.raises(ValueError, match="alpha must be a finite number >= 0"):
        nb.train([({"a": "b"}, "x")], alpha)
    assert nb.labels() == ["pos"]


@pytest.mark.parametrize("method", ["classify", "prob_classify"])
@pytest.mark.parametrize("arg, message", [
    ([("a", "b")], "'list' object is not an instance of 'dict'"),
    ({"a": 1}, "'int' object is not an instance of 'str'"),
    ({"a": "\ud800"}, None),
])
def test_nb_feature_dict_errors(method, arg, message):
    nb = trained([({"a": "b"}, "pos")])
    with pytest.raises((TypeError, UnicodeEncodeError)) as info:
        getattr(nb, method)(arg)
    if message:
        assert str(info.value) == message
    assert info.value.__notes__ == ["while processing 'features_dict'"]


def test_nb_unicode_and_large_label_sets_sort_by_bytes():
    labels = ["é", "z", "Z", "a", "\U0001f600", "ä"]
    data = [({"w": str(i)}, l) for i, l in enumerate(labels)]
    nb = trained(data)
    assert nb.labels() == sorted(labels, key=str.encode)
    for i, l in enumerate(labels):
        assert nb.classify({"w": str(i)}) == l
    # many labels and a big vocabulary take the sparse counting path
    rng = random.Random(7)
    data = [({f"f{rng.randrange(40000)}": "1", "g": str(i % 3)}, f"L{i % 1000}")
            for i in range(20000)]
    nb = trained(data)
    model = nb_reference(data, 1.0)
    for features, _ in data[:50]:
        assert nb.prob_classify(features) == nb_reference_probs(model, features)


def test_nb_pickles_copies_and_refuses_bad_state():
    import copy
    import pickle

    data = [({"w": "1", "v": "é"}, "a"), ({"w": "2"}, "b"), ({"v": "1"}, "c")]
    nb = trained(data, alpha=0.25)
    queries = [{"w": "1"}, {"v": "é", "w": "2"}, {}, {"zzz": "1"}]
    for clone in (pickle.loads(pickle.dumps(nb)), copy.copy(nb), copy.deepcopy(nb)):
        assert repr(clone) == repr(nb) == "<NaiveBayesClassifier with 3 labels, 4 features, alpha=0.25>"
        assert [clone.prob_classify(q) for q in queries] == [nb.prob_classify(q) for q in queries]
        assert clone.show_most_informative_features(100) == nb.show_most_informative_features(100)
    clone = copy.copy(nb)
    clone.train([({"x": "1"}, "z")])
    assert nb.labels() == ["a", "b", "c"]  # copies are independent
    assert pickle.loads(pickle.dumps(NaiveBayesClassifier())).labels() == []

    version, state = nb.__reduce__()[2]
    target = trained([({"k": "v"}, "only")])
    for cut in range(len(state)):  # every truncation is refused, nothing changes
        with pytest.raises(ValueError, match="invalid state for NaiveBayesClassifier"):
            target.__setstate__((version, state[:cut]))
    with pytest.raises(ValueError):
        target.__setstate__((version, state + b"\x00"))
    assert target.labels() == ["only"]


# ---------------------------------------------------------------------------------------------
# MaxentClassifier

from morvane import MaxentClassifier  # noqa: E402


def maxent_reference(data, max_iter, sigma=0.0):
    """GIS as the classifier states it; a pair never seen together keeps its weight."""
    key = lambda s: s.encode()  # noqa: E731
    labels = sorted({l for _, l in data}, key=key)
    feats = sorted({f for d, _ in data for f, v in d.items() if v}, key=key)
    fi = {f: i for i, f in enumerate(feats)}
    xs = [sorted(fi[f] for f, v in d.items() if v) for d, _ in data]
    ys = [labels.index(l) for _, l in data]
    n, nl = len(data), len(labels)
    emp = [[0.0] * nl for _ in feats]
    for x, y in zip(xs, ys):
        for f in x:
            emp[f][y] += 1
    emp = [[e / n for e in row] for row in emp]
    c = max(1, max(len(x) for x in xs))
    w = [[0.0] * nl for _ in feats]

    def probs(x):
        s = [0.0] * nl
        for f in x:
            for k in range(nl):
                s[k] += w[f][k]
        m = max(s)
        e = [math.exp(v - m) for v in s]
        total = 0.0
        for v in e:
            total += v
        return [v / total for v in e] if total > 0 else e

    for _ in range(max_iter):
        model = [[0.0] * nl for _ in feats]
        for x in xs:
            p = probs(x)
            for f in x:
                for k in range(nl):
                    if p[k] > 1e-15:
                        model[f][k] += p[k]
        model = [[m / n for m in row] for row in model]
        if not feats:
            break
        largest = 0.0
        for f in range(len(feats)):
            for k in range(nl):
                if model[f][k] < 1e-15 or emp[f][k] <= 0:
                    continue
                u = math.log(emp[f][k] / model[f][k]) / c
                w[f][k] = w[f][k] + u - w[f][k] / (sigma * sigma * n) if sigma > 0 else w[f][k] + u
                largest = max(largest, abs(u))
        if largest < 1e-5:
            break
    return labels, fi, probs


def me_trained(data, max_iter=100, sigma=0.0):
    me = MaxentClassifier()
    me.train(data, max_iter, sigma)
    return me


me_features = st.dictionaries(st.sampled_from(["a", "b", "c", "é", "d"]),
                              st.sampled_from([True, 1, "yes", 0, False, ""]), max_size=4)
me_datasets = st.lists(st.tuples(me_features, st.sampled_from(["x", "y", "z"])), min_size=1,
                       max_size=10)


@settings(max_examples=60, deadline=None)
@given(me_datasets, st.sampled_from([0, 1, 7, 60]), st.sampled_from([0.0, 2.0]),
       st.lists(me_features, min_size=1, max_size=3))
def test_me_matches_the_reference_and_never_gives_nan(data, max_iter, sigma, queries):
    me = me_trained(data, max_iter, sigma)
    labels, index, probs = maxent_reference(data, max_iter, sigma)
    assert me.labels() == labels
    for q in queries:
        expected = probs(sorted(index[f] for f, v in q.items() if v and f in index))
        got = me.prob_classify(q)
        assert got == dict(zip(labels, expected))
        assert all(math.isfinite(p) for p in got.values())
        # classify picks the highest score (ties to the later label); scores that differ in the
        # last bits can round to equal probabilities, so only the probability is compared.
        assert expected[labels.index(me.classify(q))] == max(expected)


def test_me_feature_presence():
    class Weird:
        def __bool__(self):
            raise RuntimeError("no truth")

    me = me_trained([({"good": True}, "pos"), ({"bad": True}, "neg")])
    on = me.prob_classify({"good": True})
    for value in (1, "yes", 2.5, math.nan, [0], Weird() if False else 3):
        assert me.prob_classify({"good": value}) == on
    off = me.prob_classify({})
    for value in (False, 0, 0.0, "", None, [], Weird()):
        assert me.prob_classify({"good": value}) == off
    assert me.prob_classify({"never-seen": True}) == off == {"neg": 0.5, "pos": 0.5}


def test_me_learns_and_lists_weights():
    me = me_trained([({"good": 1, "movie": 1}, "pos"), ({"bad": 1, "movie": 1}, "neg")])
    assert me.classify({"good": 1}) == "pos" and me.classify({"bad": 1}) == "neg"
    assert me.prob_classify({"good": 1})["pos"] > 0.9
    # "movie" is as frequent under both labels: its weights stay 0 and are not listed
    assert me.show_most_informative_features(10) == ["3.912 neg bad", "3.912 pos good"]
    me = me_trained([({"a": 1}, "x"), ({"b": 1}, "y"), ({"a": 1, "b": 1}, "y")], 3)
    listed = me.show_most_informative_features(10)
    weights = [float(line.split()[0]) for line in listed]
    assert weights == sorted(weights, reverse=True) and min(weights) < 0
    assert me.show_most_informative_features(0) == []
    assert len(me.show_most_informative_features(1)) == 1


def test_me_no_iteration_and_early_stop():
    data = [({"a": 1}, "A"), ({"b": 1}, "B")]
    me = me_trained(data, max_iter=0)
    assert me.classify({"a": 1}) == "B"  # all scores 0: the label that sorts last
    assert me.prob_classify({"a": 1}) == {"A": 0.5, "B": 0.5}
    assert me.show_most_informative_features(5) == []
    # a feature as frequent under both labels converges at once: weights stay 0
    balanced = me_trained([({"a": 1}, "A"), ({"a": 1}, "B")], max_iter=1000)
    assert balanced.show_most_informative_features(5) == []


def test_me_prior_shrinks_weights():
    data = [({"a": 1, "c": 1}, "A"), ({"b": 1, "c": 1}, "B"), ({"a": 1}, "A")] * 5
    plain = me_trained(data, 50)
    shrunk = me_trained(data, 50, 1.0)
    assert plain.prob_classify({"a": 1})["A"] > shrunk.prob_classify({"a": 1})["A"] > 0.5
    for sigma in (math.nan, 0.01):
        with pytest.raises(ValueError, match="gaussian_prior_sigma"):
            plain.train(data, 10, sigma)
    assert plain.labels() == ["A", "B"]


@pytest.mark.parametrize(
    "data, error, message",
    [
        ([], ValueError, "Label must be in feature set"),
        ([[{"a": 1}, "x"]], ValueError, "Expected (features_dict, label) tuples"),
        ([("a", "x")], ValueError, "Expected dict as first element"),
        ([({"a": 1}, None)], ValueError, "Expected string label as second element"),
        ([({1: 1}, "x")], TypeError, "'int' object is not an instance of 'str'"),
        ([({"a": 1},)], IndexError, "tuple index out of range"),
        ({"a": 1}, TypeError, "'dict' object is not an instance of 'list'"),
    ],
)
def test_me_training_errors_keep_the_previous_model(data, error, message):
    me = me_trained([({"a": 1}, "pos"), ({"b": 1}, "neg")])
    before = me.prob_classify({"a": 1})
    with pytest.raises(error) as info:
        me.train(data)
    assert str(info.value) == message
    assert me.prob_classify({"a": 1}) == before


def test_me_untrained_and_argument_errors():
    me = MaxentClassifier()
    assert (me.prob_classify({}), me.labels(), me.show_most_informative_features(3)) == ({}, [], [])
    with pytest.raises(ValueError, match="not trained"):
        me.classify({"a": 1})
    assert repr(me) == "<MaxentClassifier (untrained)>"
    me = me_trained([({"a": 1}, "pos")])
    with pytest.raises(TypeError) as info:
        me.classify([("a", 1)])
    assert info.value.__notes__ == ["while processing 'features_dict'"]
    with pytest.raises(OverflowError):
        me.train([({"a": 1}, "pos")], -1)


def test_me_pickles_and_copies():
    import copy
    import pickle

    me = me_trained([({"a": 1, "é": 1}, "pos"), ({"b": 1}, "neg"), ({"a": 1, "b": 1}, "pos")], 30)
    queries = [{"a": 1}, {"b": 1, "é": 1}, {}]
    for clone in (pickle.loads(pickle.dumps(me)), copy.copy(me), copy.deepcopy(me)):
        assert repr(clone) == repr(me) == "<MaxentClassifier with 2 labels, 3 features>"
        assert [clone.prob_classify(q) for q in queries] == [me.prob_classify(q) for q in queries]
        assert clone.show_most_informative_features(9) == me.show_most_informative_features(9)
    version, state = me.__reduce__()[2]
    for cut in range(len(state)):
        with pytest.raises(ValueError, match="invalid state for MaxentClassifier"):
            me.__setstate__((version, state[:cut]))
    assert pickle.loads(pickle.dumps(MaxentClassifier())).labels() == []


# ---------------------------------------------------------------------------------------------
# Scale and the released interpreter lock


def test_nb_train_lets_other_threads_run():
    import threading

    data = [({"w": str(i % 5000), "s": str(i % 7), "t": str(i)}, f"L{i % 3}")
            for i in range(80_000)]
    nb = NaiveBayesClassifier()
    errors = []
    thread = threading.Thread(target=lambda: nb.train(data))
    thread.start()
    while thread.is_alive():
        try:
            nb.labels()
        except RuntimeError as e:  # the training holds the instance, not the interpreter
            errors.append(str(e))
    thread.join()
    assert "Already mutably borrowed" in errors
    assert nb.labels() == ["L0", "L1", "L2"]


def _rss_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096 / 2**20


@pytest.mark.slow
def test_million_feature_sets_train_without_leaking():
    data = [({"w": str(i % 50_000), "s": str(i % 7), "u": str(i % 1000)}, f"L{i % 4}")
            for i in range(1_000_000)]
    for cls in (NaiveBayesClassifier, MaxentClassifier):
        clf = cls()
        if cls is MaxentClassifier:
            train = lambda: clf.train(data, 2)  # noqa: E731
        else:
            train = lambda: clf.train(data)  # noqa: E731
        train()
        after_first = _rss_mb()
        for _ in range(3):
            train()
        assert _rss_mb() - after_first < 100
        assert clf.classify({"w": "7", "s": "0", "u": "7"}) in {"L0", "L1", "L2", "L3"}


# ---------------------------------------------------------------------------------------------
# Work and memory bounds, failed and interrupted calls

import pickle  # noqa: E402

from _isolated import run_interrupted, run_isolated  # noqa: E402


def test_nb_most_informative_features_cost_what_they_list():
    # 3,000 labels with a feature each hold 13.5 billion (token, label pair) records; listing
    # the best few used to score them all (23 s).
    out = run_isolated("""
        from morvane import NaiveBayesClassifier
        nb = NaiveBayesClassifier()
        nb.train([({"f%d" % i: "1"}, "l%d" % i) for i in range(3000)])
        print(nb.show_most_informative_features(5) == ["f0=1"] * 5)
        tokens = sorted("f%d=1" % i for i in range(3000))
        # each token beats every other label by ln 2 (2,999 records), then ties at 0
        print(nb.show_most_informative_features(6000) == [tokens[0]] * 2999 + [tokens[1]] * 2999
              + [tokens[2]] * 2)
    """, timeout=15, memory_mb=500)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "True"]


def test_nb_most_informative_features_refuse_huge_lists():
    nb = trained([({"f%d" % i: "1"}, "l%d" % i) for i in range(300)])  # 13.4 million records
    with pytest.raises(ValueError, match="lists at most 10000000 records; n = 10000001"):
        nb.show_most_informative_features(10_000_001)
    assert nb.show_most_informative_features(3) == ["f0=1"] * 3
    small = trained([({"a": "1"}, "x"), ({"a": "2"}, "y")])
    assert small.show_most_informative_features(2**64 - 1) == ["a=1", "a=2"]


def test_me_refuses_a_weight_table_beyond_its_limit_before_allocating():
    # 10,000 labels x 10,000 features used to peak at 2.3 GB (20,000 ended in MemoryError)
    out = run_isolated("""
        from morvane import MaxentClassifier
        me = MaxentClassifier()
        me.train([({"a": 1}, "x"), ({"b": 1}, "y")])
        try:
            me.train([({"f%d" % i: 1}, "l%d" % i) for i in range(10000)])
        except ValueError as e:
            print(e)
        print(me.labels())
        me.train([({"f%d" % i: 1}, "l%d" % (i % 1600)) for i in range(10000)], 2)
        print(len(me.labels()))
    """, timeout=30, memory_mb=700)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == [
        "model too large: 10000 labels × 10000 features = 100000000 weights exceeds the limit "
        "of 16777216",
        "['x', 'y']",
        "1600",
    ]


@pytest.mark.parametrize("cls, setup, call", [
    (NaiveBayesClassifier, [({"a": "1"}, "x"), ({"b": "2"}, "y")], lambda c: c.train([])),
    (NaiveBayesClassifier, [({"a": "1"}, "x")], lambda c: c.train([({"a": "1"}, "x"), "bad"])),
    (NaiveBayesClassifier, [({"a": "1"}, "x")], lambda c: c.train([({"a": 1}, "x")])),
    (NaiveBayesClassifier, [({"a": "1"}, "x")], lambda c: c.train([({"a": "1"}, "x")], -1.0)),
    (NaiveBayesClassifier, [({"a": "1"}, "x")], lambda c: c.__setstate__((1, b"\x01junk"))),
    (NaiveBayesClassifier, [({"a": "1"}, "x")], lambda c: c.show_most_informative_features(-1)),
    (MaxentClassifier, [({"a": 1}, "x"), ({"b": 1}, "y")], lambda c: c.train([])),
    (MaxentClassifier, [({"a": 1}, "x")], lambda c: c.train([({"a": 1}, "x"), ("a", "y")])),
    (MaxentClassifier, [({"a": 1}, "x")], lambda c: c.train([({"a": 1}, "x")], 5, math.nan)),
    (MaxentClassifier, [({"a": 1}, "x")],
     lambda c: c.train([({"f%d" % i: 1}, "l%d" % i) for i in range(5000)])),
    (MaxentClassifier, [({"a": 1}, "x")], lambda c: c.__setstate__((1, b"\x00\x01\x05"))),
])
def test_failed_calls_leave_the_classifier_as_it_was(cls, setup, call):
    clf = cls()
    clf.train(setup)
    before = pickle.dumps(clf)
    with pytest.raises((TypeError, ValueError, OverflowError)):
        call(clf)
    assert pickle.dumps(clf) == before


# One training of seconds, signalled early in it: a classifier that ignores the signal finishes
# the training (and changes) before KeyboardInterrupt arrives, or runs past the timeout.
INTERRUPTED = """
    import pickle
    from morvane import NaiveBayesClassifier, MaxentClassifier
    {setup}
    before = pickle.dumps(c)
    print("ready", flush=True)
    try:
        {call}
        print("finished")
    except KeyboardInterrupt:
        print("interrupted", pickle.dumps(c) == before)
"""


@pytest.mark.parametrize("setup, call", [
    # a million examples of 50 features (1,000 distinct dicts): about 2.5 s
    ("c = NaiveBayesClassifier(); c.train([({'a': '1'}, 'x')])\n"
     "    dicts = [{'f%d' % j: str((i * j) % 7) for j in range(50)} for i in range(1000)]\n"
     "    data = [(dicts[i % 1000], 'L%d' % (i % 3)) for i in range(1_000_000)]",
     "c.train(data)"),
    # GIS on these examples does not settle for minutes
    ("c = MaxentClassifier(); c.train([({'a': 1}, 'x')])\n"
     "    data = [({'f%d' % (i % 300): 1, 'g%d' % (i % 11): 1}, 'L%d' % (i % 40))\n"
     "            for i in range(20_000)]",
     "c.train(data, 10**9)"),
])
def test_ctrl_c_stops_training_and_changes_nothing(setup, call):
    code, out, err, seconds = run_interrupted(INTERRUPTED.format(setup=setup, call=call),
                                              delay=0.3, timeout=10, memory_mb=1500)
    assert out.split() == ["ready", "interrupted", "True"], err


def test_a_signal_handler_that_changes_the_examples_during_training_is_harmless():
    out = run_isolated("""
        import signal
        from morvane import NaiveBayesClassifier, MaxentClassifier
        data = [({"w": str(i % 50), "s": str(i)}, "L%d" % (i % 3)) for i in range(300_000)]
        def handler(signum, frame):
            del data[1000:]
            for d, _ in data[:500]:
                d.clear()
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.005, 0.005)
        nb = NaiveBayesClassifier()
        nb.train(data)
        me = MaxentClassifier()
        me.train([({"a": 1}, "x")] + data[:1000], 3)
        signal.setitimer(signal.ITIMER_REAL, 0)
        print(nb.labels(), me.labels())
    """, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "['L0', 'L1', 'L2'] ['L0', 'L1', 'L2', 'x']"
