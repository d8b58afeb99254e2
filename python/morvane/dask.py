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

Count-based models train the same way. ``fit_lm`` fits one language model per partition of a bag
of sentences, ``collocations`` one collocation finder per partition of a bag of tokens and
``conditional_counts`` one ``ConditionalFreqDist`` per partition of a bag of (condition, sample)
pairs; each comes back pickled and the results merge in a tree with ``update``. A merged
language model or distribution equals the single-process fit on all the sentences; a merged
finder equals counting each partition's windows on their own (no window crosses a partition
boundary)::

    sentences = lines.map(morvane.word_tokenize)
    lm = fit_lm(sentences, morvane.Laplace(3))
    lm.perplexity(held_out)

Each partition is one task: ``count_tokens`` tokenizes, optionally lower-cases and stems its
lines and counts them into one ``FreqDist``; the per-partition distributions are summed in a
tree reduction. Use one thread per worker process: the toolkit's calls hold the interpreter
lock, so the processes, not threads, give the parallelism.
"""

from __future__ import annotations

from collections.abc import Callable, Iterable, Sequence
from typing import Any

import morvane

__all__ = ["read_lines", "count_partition", "count_tokens", "merge", "merge_all", "fit_lm",
           "collocations", "conditional_counts"]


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


def merge_all(parts: Iterable[Any]) -> Any:
    """The merge of objects of one class, in order (``None`` for none): a copy of the first,
    then ``update`` with each of the others, so no part is changed. Any class with ``update``
    and pickling merges this way."""
    import copy

    total = None
    fresh = False
    for part in parts:
        if total is None:
            total = part
            continue
        if not fresh:
            total = copy.copy(total)
            fresh = True
        total.update(part)
    return total


def _reduce(bag: Any, per_partition: Callable[[Iterable[Any]], Any], split_every: int | None,
            client: Any) -> Any:
    # Each partition's object comes back pickled and is merged in a tree, in partition order.
    total = bag.reduction(per_partition, merge_all, split_every=split_every)
    return client.compute(total).result() if client is not None else total.compute()


def fit_lm(bag_of_sentences: Any, model: Any, split_every: int | None = None,
           client: Any = None) -> Any:
    """Fits a copy of ``model`` (any language model with ``fit``, ``update`` and pickling, fitted
    or not) on each partition of a bag of tokenized sentences and returns their merge: equal,
    score for score, to fitting ``model`` on all the sentences in one process. ``model`` itself
    is not changed."""
    import pickle

    blank = pickle.dumps(model)

    def per_partition(sentences: Iterable[Sequence[str]]) -> Any:
        m = pickle.loads(blank)
        m.fit([list(s) for s in sentences])
        return m

    return _reduce(bag_of_sentences, per_partition, split_every, client)


def collocations(bag_of_tokens: Any, finder_class: Any, window_size: int | None = None,
                 split_every: int | None = None, client: Any = None) -> Any:
    """Counts the windows of each partition of a bag of tokens with ``finder_class.from_words``
    and returns the merged finder. Each partition is a document of its own: no window crosses a
    partition boundary, and the result equals merging one finder per partition in partition
    order. ``window_size`` defaults to the class's own."""

    def per_partition(tokens: Iterable[str]) -> Any:
        words = list(tokens)
        if window_size is None:
            return finder_class.from_words(words)
        return finder_class.from_words(words, window_size)

    return _reduce(bag_of_tokens, per_partition, split_every, client)


def conditional_counts(bag: Any, split_every: int | None = None,
                       client: Any = None) -> morvane.ConditionalFreqDist:
    """Counts a bag of (condition, sample) pairs into one ``ConditionalFreqDist``: equal to
    counting them all in one process."""

    def per_partition(pairs: Iterable[tuple[str, str]]) -> morvane.ConditionalFreqDist:
        cfd = morvane.ConditionalFreqDist()
        for condition, sample in pairs:
            cfd.inc(condition, sample)
        return cfd

    result: morvane.ConditionalFreqDist = _reduce(bag, per_partition, split_every, client)
    return result
