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
