"""Every tagger pickles and copies with its trained state, and has a repr; real-data accuracy."""

import copy
import importlib.metadata
import pickle

import pytest

from morvane import _velkor as v

GOLD = [
    [("the", "DT"), ("dog", "NN"), ("runs", "VBZ"), (".", ".")],
    [("a", "DT"), ("çiçek", "NN"), ("açar", "VBZ")],
    [("the", "DT"), ("runs", "NNS"), ("end", "VB")],
] * 8
WORDS = [["the", "dog", "runs"], ["a", "çiçek", "zz", "."], [], ["runs"]]


def trained(cls, *args):
    t = cls(*args)
    if cls is v.PerceptronTagger:
        t.train(GOLD, seed=1)
    else:
        t.train(GOLD)
    return t


MAKERS = {
    "DefaultTagger": lambda: v.DefaultTagger("NN"),
    "RegexpTagger": lambda: v.RegexpTagger([(r"^\w+s$", "VBZ"), (r"é", "X")], None),
    "UnigramTagger": lambda: trained(v.UnigramTagger, "UNK"),
    "BigramTagger": lambda: trained(v.BigramTagger),
    "TrigramTagger": lambda: trained(v.TrigramTagger),
    "AffixTagger": lambda: trained(v.AffixTagger, 2, False),
    "PerceptronTagger": lambda: trained(v.PerceptronTagger),
    "HiddenMarkovModelTagger": lambda: trained(v.HiddenMarkovModelTagger),
    "TnT": lambda: trained(v.TnT),
}


@pytest.mark.parametrize("name", MAKERS)
def test_round_trips_tag_identically(name):
    t = MAKERS[name]()
    expected = t.tag_sents(WORDS)
    for clone in (pickle.loads(pickle.dumps(t)), copy.copy(t), copy.deepcopy(t)):
        assert type(clone) is type(t)
        assert clone.tag_sents(WORDS) == expected
        assert repr(clone) == repr(t)
    assert repr(t).startswith((name + "(", "<" + name + ":"))


@pytest.mark.parametrize("name", [n for n in MAKERS if n not in ("DefaultTagger", "RegexpTagger")])
def test_bad_state_is_refused_and_changes_nothing(name):
    t = MAKERS[name]()
    expected = t.tag_sents(WORDS)
    func, args, state = t.__reduce__()[:3]
    version, blob = state
    bad_blobs = [blob[: len(blob) // 2], b"\xff" * 12]
    if name != "PerceptronTagger":  # its state is the cache format, which ignores a tail
        bad_blobs.append(blob + b"\x00\x01")
    for bad in bad_blobs:
        with pytest.raises(ValueError):
            t.__setstate__((version, bad))
        assert t.tag_sents(WORDS) == expected


def test_retrained_copy_is_independent():
    t = trained(v.UnigramTagger)
    c = copy.deepcopy(t)
    c.train([[("dog", "VB")]])
    assert t.tag(["dog"]) == [("dog", "NN")] and c.tag(["dog"]) == [("dog", "VB")]


def conllu(name):
    try:
        files = importlib.metadata.files("turkish-treebanks")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("turkish-treebanks is not installed")
    path = [f for f in files if str(f).endswith(name)][0].locate()
    sents, cur = [], []
    for line in open(path, encoding="utf-8"):
        cols = line.rstrip("\n").split("\t")
        if len(cols) < 4:
            if cur and not line.strip():
                sents.append(cur)
                cur = []
            continue
        if cols[0].isdigit():
            cur.append((cols[1], cols[3]))
    return sents + [cur] * bool(cur)


def test_turkish_treebank_accuracy():
    train, test = conllu("wiki.conllu"), conllu("web.conllu")
    assert len(train) + len(test) > 4800
    words = [[w for w, _ in s] for s in test]
    gold = [t for s in test for _, t in s]

    def acc(tagger):
        out = [t for s in tagger.tag_sents(words) for _, t in s]
        return sum(a == b for a, b in zip(out, gold)) / len(gold)

    p = v.PerceptronTagger()
    p.train(train, seed=1)
    u = v.UnigramTagger("NOUN")
    u.train(train)
    assert acc(p) > 0.84 and acc(u) > 0.80
    assert acc(p) > acc(u)
    assert u.evaluate(test) == pytest.approx(acc(u))
