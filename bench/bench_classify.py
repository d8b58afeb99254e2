"""Naive Bayes and maximum-entropy classifiers against scikit-learn on a real labelled task.

The task: the part of speech of a WordNet 3.0 synset (noun, verb, adjective, adverb) from its
gloss, with word and affix features. Every fifth gloss is held out for testing.
"""

from __future__ import annotations

import os
import re

from common import WORDNET_DIR, Row, side_by_side

from morvane import MaxentClassifier, NaiveBayesClassifier

WORD = re.compile(r"[a-z]+(?:'[a-z]+)?")


def gloss_features(gloss: str) -> dict[str, str]:
    """Words of the definition, its first word and the affixes of its first two words."""
    definition = gloss.split(";")[0].lower()
    words = WORD.findall(definition)
    features = {f"has({w})": "1" for w in words}
    for i, w in enumerate(words[:2]):
        features[f"word{i}"] = w
        features[f"suffix{i}"] = w[-3:]
        features[f"prefix{i}"] = w[:2]
    return features


def pos_task() -> tuple[list[tuple[dict[str, str], str]], list[tuple[dict[str, str], str]]]:
    examples = []
    for pos in ("noun", "verb", "adj", "adv"):
        with open(os.path.join(WORDNET_DIR, f"data.{pos}"), encoding="utf-8",
                  errors="replace") as f:
            for line in f:
                bar = line.find("| ")
                if line.startswith("  ") or bar < 0:
                    continue
                examples.append((gloss_features(line[bar + 2:].strip()), pos))
    train = [e for i, e in enumerate(examples) if i % 5]
    test = [e for i, e in enumerate(examples) if i % 5 == 0]
    return train, test


def accuracy(predicted, gold) -> float:
    return sum(p == g for p, g in zip(predicted, gold)) / len(gold)


def run() -> list[Row]:
    from sklearn.feature_extraction import DictVectorizer
    from sklearn.linear_model import LogisticRegression
    from sklearn.naive_bayes import BernoulliNB, MultinomialNB

    train, test = pos_task()
    train_x = [d for d, _ in train]
    train_y = [y for _, y in train]
    test_x = [d for d, _ in test]
    test_y = [y for _, y in test]
    task = (f"WordNet gloss -> part of speech, {len(train):,} train / {len(test):,} test, "
            f"word and affix features")

    def ours_nb():
        nb = NaiveBayesClassifier()
        nb.train(train)
        return [nb.classify(d) for d in test_x]

    def peer_nb(model):
        def fit_predict():
            vectorizer = DictVectorizer()
            x = vectorizer.fit_transform(train_x)
            clf = model().fit(x, train_y)
            return list(clf.predict(vectorizer.transform(test_x)))
        return fit_predict

    rows = []
    ours_acc = accuracy(ours_nb(), test_y)
    for name, model in (("MultinomialNB", MultinomialNB), ("BernoulliNB", BernoulliNB)):
        peer_acc = accuracy(peer_nb(model)(), test_y)
        ours, peer = side_by_side(ours_nb, peer_nb(model), repeat=5)
        target = "<= 0.333x" if name == "MultinomialNB" else "report"
        rows.append(Row(f"NaiveBayes train + classify vs DictVectorizer + {name}", ours, peer,
                        target, note=f"accuracy ours {ours_acc:.4f}, peer {peer_acc:.4f}; {task}"))

    vectorizer = DictVectorizer()
    x = vectorizer.fit_transform(train_x)
    x_test = vectorizer.transform(test_x)
    fitted = {}

    def ours_me():
        me = MaxentClassifier()
        me.train(train, 100)
        fitted["me"] = me

    def peer_lr():
        fitted["lr"] = LogisticRegression(solver="lbfgs", max_iter=100).fit(x, train_y)

    # One run each: lbfgs takes about ten times as long as GIS here.
    ours, peer = side_by_side(ours_me, peer_lr, repeat=1)
    me_acc = accuracy([fitted["me"].classify(d) for d in test_x], test_y)
    lr_acc = accuracy(list(fitted["lr"].predict(x_test)), test_y)
    rows.append(Row("MaxentClassifier.train (GIS, 100 iterations) vs LogisticRegression (lbfgs)",
                    ours, peer, "<= 1.0x",
                    note=f"accuracy ours {me_acc:.4f}, peer {lr_acc:.4f}; peer's vectorising "
                         f"not timed; {x.shape[1]:,} features"))
    rows.append(scaling_row())
    return rows


def scaling_row() -> Row:
    """Training time per feature set at 1,000,000 sets against 250,000: linear means 1.0."""
    import time

    def sets(n):
        return [({"w": str(i % 50_000), "s": str(i % 7), "u": str(i % 1000), "v": str(i)},
                 f"L{i % 4}") for i in range(n)]

    def per_set(data):
        times = []
        for _ in range(3):
            nb = NaiveBayesClassifier()
            t0 = time.perf_counter()
            nb.train(data)
            times.append(time.perf_counter() - t0)
        return sorted(times)[1] / len(data)

    small, large = per_set(sets(250_000)), per_set(sets(1_000_000))
    return Row("NaiveBayes train time per feature set: 1,000,000 sets vs 250,000", large * 1e6,
               small * 1e6, "<= 1.3x (linear)", unit="us",
               note="4 features per set, every set with a feature of its own")
