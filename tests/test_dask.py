"""Scale-out on a distributed LocalCluster: sharded real text counted on two worker processes
gives exactly the single-process FreqDist."""

import os
import sys

import pytest

import morvane

pytest.importorskip("dask.bag")
distributed = pytest.importorskip("distributed")

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(__file__)), "bench"))
import common  # noqa: E402

from morvane.dask import count_partition, count_tokens, merge, read_lines  # noqa: E402


@pytest.fixture(scope="module")
def shards(tmp_path_factory):
    if not os.path.isdir(common.KJV_DIR) or not os.path.isdir(common.WORDNET_DIR):
        pytest.skip("sword-text-kjv or wordnet-base is not installed")
    # A third of the Bible and the first 15,000 glosses, dealt round-robin into 5 shards.
    lines = list(common.kjv_verses()[::3]) + common.wordnet_glosses().splitlines()[:15000]
    d = tmp_path_factory.mktemp("shards")
    paths = []
    for i in range(5):
        p = d / f"shard-{i}.txt"
        p.write_text("\n".join(lines[i::5]) + "\n", encoding="utf-8")
        paths.append(str(p))
    return paths


def single_process(paths, tokenize, stem, lower):
    lines = []
    for p in paths:
        with open(p, encoding="utf-8") as f:
            lines += f.read().splitlines()
    return count_partition(lines, tokenize, stem, lower)


def test_two_workers_count_exactly_like_one_process(shards):
    stemmer = morvane.SnowballStemmer("english")
    expected = single_process(shards, morvane.word_tokenize, stemmer.stem, True)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        got = count_tokens(read_lines(shards, blocksize="256KiB"), morvane.word_tokenize,
                           stemmer.stem, lower=True, split_every=3)
        # Bound methods of other classes travel too; the whitespace count checks N exactly.
        ws = count_tokens(read_lines(shards), morvane.WhitespaceTokenizer().tokenize)
    assert got.N() == expected.N() and len(got) == len(expected)
    assert sorted(got.most_common()) == sorted(expected.most_common())
    assert ws.N() == sum(len(line.split()) for p in shards
                         for line in open(p, encoding="utf-8"))


def test_merge_of_nothing_is_empty():
    assert merge([]).N() == 0
    a, b = morvane.FreqDist(["x", "y"]), morvane.FreqDist(["x"])
    assert merge([a, b]).most_common() == [("x", 2), ("y", 1)]


def test_models_finders_and_conditional_counts_fit_on_two_workers_like_one_process(shards):
    import dask.bag as db

    from morvane.dask import collocations, conditional_counts, fit_lm

    sentences = []
    for p in shards[:2]:
        with open(p, encoding="utf-8") as f:
            sentences += [line.split() for line in f.read().splitlines()[:1500]]
    tokens = [w for s in sentences for w in s]
    pairs = [(s[0], w) for s in sentences if s for w in s[1:]]
    held_out = sentences[::7]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        bag = db.from_sequence(sentences, npartitions=5)
        models = {name: fit_lm(bag, getattr(morvane, name)(3), split_every=2)
                  for name in ("Laplace", "StupidBackoff")}
        token_bag = db.from_sequence(tokens, npartitions=4)
        finder = collocations(token_bag, morvane.BigramCollocationFinder, split_every=2)
        trigrams = collocations(token_bag, morvane.BigramCollocationFinder, window_size=3)
        cfd = conditional_counts(db.from_sequence(pairs, npartitions=3), client=client)
        parts = token_bag.to_delayed()
        partitions = [list(p.compute()) for p in parts]
    for name, got in models.items():
        expected = getattr(morvane, name)(3)
        expected.fit(sentences)
        assert got.vocab_size() == expected.vocab_size()
        assert got.perplexity(held_out) == expected.perplexity(held_out)
        for s in held_out[:50]:
            padded = ["<s>", "<s>"] + s + ["</s>"]
            for p in range(2, len(padded)):
                ctx = padded[p - 2:p]
                assert got.score(padded[p], ctx) == expected.score(padded[p], ctx)
    assert models["Laplace"].generate(20, random_seed=3) == expected_generate(sentences)
    # A finder per partition, merged in partition order: no window crosses a boundary.
    for got, size in ((finder, 2), (trigrams, 3)):
        one = morvane.BigramCollocationFinder.from_words(partitions[0], size)
        for p in partitions[1:]:
            one.update(morvane.BigramCollocationFinder.from_words(p, size))
        for measure in ("raw", "pmi", "likelihood_ratio"):
            assert got.score_ngrams(measure) == one.score_ngrams(measure)
    assert sum(len(p) for p in partitions) == len(tokens)
    expected_cfd = morvane.ConditionalFreqDist()
    for c, w in pairs:
        expected_cfd.inc(c, w)
    assert cfd.N() == len(pairs) and cfd.conditions() == expected_cfd.conditions()
    assert all(cfd[c].most_common() == expected_cfd[c].most_common()
               for c in expected_cfd.conditions())


def expected_generate(sentences):
    m = morvane.Laplace(3)
    m.fit(sentences)
    return m.generate(20, random_seed=3)
