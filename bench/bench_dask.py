"""Dask scale-out: the same sharded corpus counted on a distributed LocalCluster of 2 worker
processes against one of 1 (word_tokenize, lower-casing, Snowball stems, FreqDist merge).

Both clusters stay up and the runs alternate, so both see the same machine state; the ratio is
the 2-worker time over the 1-worker time (0.5 would be a perfect speed-up on 2 cores).
"""

from __future__ import annotations

import os

from common import HERE_DATA, Row, kjv_verses, side_by_side, wordnet_glosses

import morvane
from morvane.dask import collocations, count_tokens, fit_lm, read_lines

SHARDS = 8


def _write_shards(folder: str, copies: int) -> list[str]:
    """The KJV and the WordNet glosses, `copies` times over, dealt line by line into SHARDS files."""
    d = os.path.join(HERE_DATA, folder)
    os.makedirs(d, exist_ok=True)
    lines = (list(kjv_verses()) + wordnet_glosses().splitlines()) * copies
    paths = []
    for i in range(SHARDS):
        p = os.path.join(d, f"shard-{i}.txt")
        with open(p, "w", encoding="utf-8") as f:
            f.write("\n".join(lines[i::SHARDS]) + "\n")
        paths.append(p)
    return paths


def shards() -> list[str]:
    return _write_shards("dask-shards", 1)


def big_shards(copies: int = 4) -> list[str]:
    """At least 50 MB: the KJV and the WordNet glosses, four times over, in 8 shards."""
    return _write_shards("dask-shards-big", copies)


def fit_rows() -> list[Row]:
    """fit_lm (Laplace(3)) and collocations (bigrams) on >= 50 MB: 2 workers against 1."""
    from distributed import Client, LocalCluster

    paths = big_shards()
    mb = sum(os.path.getsize(p) for p in paths) / 1e6
    clusters = [LocalCluster(n_workers=n, threads_per_worker=1, processes=True, silence_logs=40,
                             dashboard_address=":0") for n in (2, 1)]
    clients = [Client(c, set_as_default=False) for c in clusters]
    rows = []
    try:
        def sentences():
            return read_lines(paths, blocksize="8MiB").map(str.split)

        def lm(client):
            return fit_lm(sentences(), morvane.Laplace(3), client=client)

        def finder(client):
            return collocations(sentences().flatten(), morvane.BigramCollocationFinder,
                                client=client)

        for label, fn, check in [
            ("fit_lm(Laplace(3))", lm, lambda a, b: a.perplexity(probe) == b.perplexity(probe)),
            ("collocations(BigramCollocationFinder)", finder,
             lambda a, b: a.nbest("pmi", 50) == b.nbest("pmi", 50)),
        ]:
            probe = [line.split() for line in kjv_verses()[:2000]]
            first = [fn(c) for c in clients]  # warm-up, and the two results agree
            assert check(first[0], first[1])
            del first
            two, one = side_by_side(lambda: fn(clients[0]), lambda: fn(clients[1]), repeat=3)
            rows.append(Row(f"{label} on {mb:.1f} MB ({SHARDS} files, 8 MiB blocks): 2 workers "
                            "vs 1", two, one, "<= 0.65x",
                            note=f"speed-up {one / two:.2f}x on {os.cpu_count()} cores, load "
                            f"average {os.getloadavg()[0]:.1f}; identical results"))
    finally:
        for c in clients:
            c.close()
        for c in clusters:
            c.close()
    return rows


def run() -> list[Row]:
    return count_rows() + fit_rows()


def count_rows() -> list[Row]:
    from distributed import Client, LocalCluster

    paths = shards()
    mb = sum(os.path.getsize(p) for p in paths) / 1e6
    stem = morvane.SnowballStemmer("english").stem
    clusters = [LocalCluster(n_workers=n, threads_per_worker=1, processes=True, silence_logs=40,
                             dashboard_address=":0") for n in (2, 1)]
    clients = [Client(c, set_as_default=False) for c in clusters]
    try:
        def count(client):
            return count_tokens(read_lines(paths), morvane.word_tokenize, stem, lower=True,
                                client=client)

        first = [count(c) for c in clients]  # warm-up: workers import the module
        assert sorted(first[0].most_common()) == sorted(first[1].most_common())
        two, one = side_by_side(lambda: count(clients[0]), lambda: count(clients[1]), repeat=5)
    finally:
        for c in clients:
            c.close()
        for c in clusters:
            c.close()
    return [Row(f"count {mb:.1f} MB (KJV + WordNet glosses, {SHARDS} shards): 2 workers vs 1",
                two, one, "<= 0.65x", note=f"speed-up {one / two:.2f}x on {os.cpu_count()} "
                f"cores, load average {os.getloadavg()[0]:.1f} from other work on the machine; "
                f"identical FreqDists")]
