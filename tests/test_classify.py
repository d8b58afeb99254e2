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


def test_nb_most_informative_features():
    data = [({"w": "1", "v": "1"}, "a"), ({"w": "1"}, "a"), ({"w": "2"}, "b"), ({"v": "1"}, "c")]
    nb = trained(data)
    model = nb_reference(data, 1.0)
    labels = model.labels
    records = []
    for t in sorted(model.vocab, key=str.encode):
        for i, l1 in enumerate(labels):
            for l2 in labels[i + 1:]:
                records.append((abs(model.loglik(l1, t) - model.loglik(l2, t)), t))
    records.sort(key=lambda r: -r[0])  # stable
    everything = [t for _, t in records]
    assert nb.show_most_informative_features(len(everything) + 5) == everything
    for n in (0, 1, 2, 4):
        assert nb.show_most_informative_features(n) == everything[:n]
    assert trained([({"w": "1"}, "a")]).show_most_informative_features() == []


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
