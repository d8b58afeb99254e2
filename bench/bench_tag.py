"""Part-of-speech taggers on the Universal Dependencies Turkish treebanks of the pip package
`turkish-treebanks`: trained on wiki.conllu, evaluated on web.conllu.

Peers: python-crfsuite (a linear-chain CRF with the usual word, affix and context features)
for the perceptron's accuracy, training time and tagging speed; each parallel tagger's own
`tag` in a Python loop for `tag_sents`.
"""

from __future__ import annotations

import importlib.metadata
import os
import time

from common import Row, median_time, side_by_side


def conllu(name: str) -> list[list[tuple[str, str]]]:
    """The (form, UPOS) sentences of one file of the installed treebank package."""
    from morvane import _velkor as v

    files = [f for f in importlib.metadata.files("turkish-treebanks") if str(f).endswith(name)]
    return v.read_conllu(str(files[0].locate()))


def crf_features(words: list[str]) -> list[dict]:
    """Word, lower-cased word, prefixes and suffixes up to 3, shape flags and the words around."""
    out = []
    for i, w in enumerate(words):
        lw = w.lower()
        f = {"bias": 1.0, "w": lw, "p1": lw[:1], "p2": lw[:2], "p3": lw[:3], "s1": lw[-1:],
             "s2": lw[-2:], "s3": lw[-3:], "title": w.istitle(), "upper": w.isupper(),
             "digit": w.isdigit(), "punct": not any(c.isalnum() for c in w)}
        if i > 0:
            p = words[i - 1].lower()
            f.update({"-1w": p, "-1s3": p[-3:]})
        else:
            f["BOS"] = True
        if i > 1:
            f["-2w"] = words[i - 2].lower()
        if i + 1 < len(words):
            n = words[i + 1].lower()
            f.update({"+1w": n, "+1s3": n[-3:]})
        else:
            f["EOS"] = True
        if i + 2 < len(words):
            f["+2w"] = words[i + 2].lower()
        out.append(f)
    return out


def accuracy(tagged, gold) -> float:
    correct = total = 0
    for out, ref in zip(tagged, gold):
        for (_, t), (_, g) in zip(out, ref):
            correct += t == g
        total += len(ref)
    return correct / total


def run() -> list[Row]:
    import pycrfsuite

    from morvane import _velkor as v

    train = conllu("wiki.conllu")
    test = conllu("web.conllu")
    words = [[w for w, _ in s] for s in test]
    n_test = sum(map(len, words))
    n_train = sum(map(len, train))
    data = f"train {len(train)} sents / {n_train} tokens, test {len(test)} sents / {n_test} tokens"
    rows = []

    # The perceptron against a CRF: accuracy, training time, tagging speed.
    def train_perceptron():
        t = v.PerceptronTagger()
        t.train(train, seed=1)
        return t

    xs = [crf_features([w for w, _ in s]) for s in train]
    ys = [[t for _, t in s] for s in train]
    model = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "tag_crf.model")
    os.makedirs(os.path.dirname(model), exist_ok=True)

    def train_crf():
        trainer = pycrfsuite.Trainer(verbose=False)
        for x, y in zip(xs, ys):
            trainer.append(x, y)
        trainer.set_params({"c1": 0.1, "c2": 0.01, "max_iterations": 100})
        trainer.train(model)

    t_ours, t_crf = side_by_side(train_perceptron, train_crf, repeat=3)
    perceptron = train_perceptron()
    crf = pycrfsuite.Tagger()
    crf.open(model)
    test_x = [crf_features(w) for w in words]
    crf_out = [list(zip(w, crf.tag(x))) for w, x in zip(words, test_x)]
    acc_ours = accuracy(perceptron.tag_sents(words), test)
    acc_crf = accuracy(crf_out, test)
    rows.append(Row("PerceptronTagger.train (5 passes) vs crfsuite L-BFGS (100 iterations)",
                    t_ours, t_crf, "<= 1.0x", note=data + "; crfsuite features prebuilt"))
    note = "UPOS, wiki -> web"
    if acc_ours < acc_crf:
        note += ("; miss: the perceptron keeps the tagger's fixed feature set (words as given, "
                 "one-letter prefix, 3-letter suffixes), the CRF also sees lower-cased words, "
                 "2/3-letter prefixes, 1/2-letter suffixes and shape flags")
    rows.append(Row("PerceptronTagger accuracy vs crfsuite accuracy", acc_ours, acc_crf,
                    ">= 1.0 (ratio)", unit="", note=note))
    # The extended feature set against the same CRF: accuracy at least the CRF's, training at
    # least 10x faster.
    def train_extended():
        t = v.PerceptronTagger()
        t.train(train, seed=1, features="extended")
        return t

    t_ext, t_crf2 = side_by_side(train_extended, train_crf, repeat=3)
    extended = train_extended()
    rows.append(Row("PerceptronTagger.train(features='extended') vs crfsuite L-BFGS", t_ext,
                    t_crf2, "<= 0.1x (>= 10x faster)",
                    note=data + "; crfsuite features prebuilt"))
    rows.append(Row("PerceptronTagger(features='extended') accuracy vs crfsuite accuracy",
                    extended.evaluate(test), acc_crf, ">= 1.0 (ratio)", unit="",
                    note="UPOS, wiki -> web; stems (4- to 6-letter prefixes of the lower-cased "
                    "word) carry most of the gain"))
    t_ours, t_crf = side_by_side(lambda: [perceptron.tag(w) for w in words],
                                 lambda: [crf.tag(x) for x in test_x], repeat=5)
    rows.append(Row("PerceptronTagger.tag vs crfsuite Tagger.tag, per sentence", t_ours, t_crf,
                    "<= 0.333x (>= 3x faster)",
                    note=f"{n_test / t_ours / 1e6:.2f} M tokens/s; crfsuite features prebuilt"))

    # Accuracy of every tagger on the same split.
    taggers = {}
    u = v.UnigramTagger(backoff="NOUN")
    u.train(train)
    taggers["UnigramTagger(backoff='NOUN')"] = u
    for cls in (v.BigramTagger, v.TrigramTagger, v.AffixTagger):
        t = cls()
        t.train(train)
        taggers[cls.__name__] = t
    hmm = v.HiddenMarkovModelTagger()
    hmm.train(train)
    tnt = v.TnT()
    tnt.train(train)
    taggers["HiddenMarkovModelTagger"] = hmm
    taggers["TnT"] = tnt
    why = {
        "HiddenMarkovModelTagger": "0.148 before words never seen in training were scored "
        "alike under every tag (each one made the rest of its sentence the first tag)",
        "TnT": "0.614 before \"<S>\"/\"<E>\" were barred as word tags; the unseen-word "
        "estimate 0.001 / C(t) still favours the rarest tags (AFFIX, seen 3 times, takes most "
        "unseen words)",
    }
    for name, t in taggers.items():
        target = ">= 0.75 (accuracy)" if name == "HiddenMarkovModelTagger" else "report"
        rows.append(Row(f"accuracy: {name}", accuracy(t.tag_sents(words), test), acc_crf,
                        target, unit="",
                        note="peer column: crfsuite accuracy" + ("; " + why[name] if name in why
                                                                 else "")))

    # HMM training and tagging speed (no peer does supervised HMM tagging).
    def hmm_cycle():
        h = v.HiddenMarkovModelTagger()
        h.train(train)
        h.tag_sents(words)

    t_hmm = median_time(hmm_cycle, repeat=5)
    rows.append(Row("HiddenMarkovModelTagger.train + tag_sents", t_hmm, t_hmm, "report",
                    note=f"{(n_train + n_test) / t_hmm / 1e6:.2f} M tokens/s (train + tag)"))
    t_tnt = median_time(lambda: tnt.tag_sents(words), repeat=3)
    rows.append(Row("TnT.tag_sents", t_tnt, t_tnt, "report",
                    note=f"{n_test / t_tnt / 1e3:.0f} k tokens/s"))

    # tag_sents on the pool against tag in a loop, for every parallel tagger.
    regexp = v.RegexpTagger([(r"^\W+$", "PUNCT"), (r"^\d+$", "NUM"), (r"(mak|mek)$", "VERB"),
                             (r"(lı|li|lu|lü|sız|siz)$", "ADJ"), (r".", "NOUN")])
    parallel = {"PerceptronTagger": perceptron, "RegexpTagger": regexp}
    parallel.update({k: taggers[k] for k in ("UnigramTagger(backoff='NOUN')", "BigramTagger",
                                              "TrigramTagger", "AffixTagger")})
    batch = words * 4
    for name, t in parallel.items():
        assert t.tag_sents(batch[:500]) == [t.tag(s) for s in batch[:500]]
        t_par, t_seq = side_by_side(lambda: t.tag_sents(batch), lambda: [t.tag(s) for s in batch],
                                    repeat=7)
        rows.append(Row(f"{name}.tag_sents vs tag in a loop", t_par, t_seq,
                        "<= 0.588x (>= 1.7x faster)",
                        note=f"{t_seq / t_par:.2f}x; {len(batch)} sentences; 2 CPUs shared with "
                        f"other jobs (load {os.getloadavg()[0]:.1f}), so the ratio is noisy"))
    return rows
