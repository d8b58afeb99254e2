"""Scale-out on Dask: counting a corpus on a ``distributed`` cluster
(``pip install 'morvane[dask]'``).

Every morvane class pickles, so tokenizers, stemmers and their bound methods travel to the
workers as they are, and the ``FreqDist`` each partition counts comes back and merges with
``+``. The result is exactly the single-process count::

    from distributed import Client, LocalCluster
    import morvane
    from morvane.dask import read_lines, count_tokens

    with LocalCluster(n_workers=2, threads_per_worker=1) as cluster, Client(cluster):
        lines = read_lines(["shard-0.txt", "shard-1.txt"])       # a dask.bag of lines
        fd = count_tokens(lines, tokenize=morvane.word_tokenize,
                          stem=morvane.SnowballStemmer("english").stem, lower=True)
        fd.most_common(10)

Each partition is one task: ``count_tokens`` tokenizes, optionally lower-cases and stems its
lines and counts them into one ``FreqDist``; the per-partition distributions are summed in a
tree reduction. Use one thread per worker process: the toolkit's calls hold the interpreter
lock, so the processes, not threads, give the parallelism.
"""

from __future__ import annotations

from collections.abc import Callable, Iterable, Sequence
from typing import Any

import morvane

__all__ = ["read_lines", "count_partition", "count_tokens", "merge"]


def read_lines(paths: str | Sequence[str], blocksize: str | int | None = None) -> Any:
    """A ``dask.bag`` of the lines of UTF-8 text files (trailing newlines removed). Each file is
    a partition, or with ``blocksize`` (e.g. ``"4MiB"``) each block of that size."""
    from importlib import import_module

    db: Any = import_module("dask.bag")
    bag = db.read_text(paths, encoding="utf-8", blocksize=blocksize)
    return bag.map(lambda line: line.rstrip("\r\n"))


def count_partition(lines: Iterable[str], tokenize: Callable[[str], list[str]],
                    stem: Callable[[str], str] | None = None,
                    lower: bool = False) -> morvane.FreqDist:
    """Tokenizes, optionally lower-cases and stems each line and counts the tokens."""
    fd = morvane.FreqDist()
    for line in lines:
        tokens = tokenize(line)
        if lower:
            tokens = [t.lower() for t in tokens]
        if stem is not None:
            tokens = [stem(t) for t in tokens]
        fd.update(tokens)
    return fd


def merge(dists: Iterable[morvane.FreqDist]) -> morvane.FreqDist:
    """The sum of FreqDists (an empty one for none)."""
    total = morvane.FreqDist()
    for fd in dists:
        total = total + fd
    return total


def count_tokens(bag: Any, tokenize: Callable[[str], list[str]] = morvane.word_tokenize,
                 stem: Callable[[str], str] | None = None, lower: bool = False,
                 split_every: int | None = None, client: Any = None) -> morvane.FreqDist:
    """Counts the tokens of a bag of lines and returns the merged ``FreqDist``: on ``client``
    when given, otherwise on the current Dask scheduler (the active ``distributed`` Client,
    if any)."""

    def per_partition(lines: Iterable[str]) -> morvane.FreqDist:
        return count_partition(lines, tokenize, stem, lower)

    total = bag.reduction(per_partition, merge, split_every=split_every)
    result: morvane.FreqDist = (client.compute(total).result() if client is not None
                                else total.compute())
    return result
