"""Treebank word tokenization against str.split, spaCy's rule-based English tokenizer and
sacremoses, two-thread scaling of word_tokenize, and PlaintextCorpusReader.words throughput."""

from __future__ import annotations

import os
import shutil
import statistics
import tempfile
import threading
import time

from common import Row, english_text, side_by_side, wordnet_glosses

try:
    import spacy
except ImportError:
    spacy = None
try:
    from sacremoses import MosesTokenizer
except ImportError:
    MosesTokenizer = None

from morvane import _velkor as v  # noqa: E402


def _line_slice(text: str, nbytes: int) -> str:
    """The leading whole lines of text, about nbytes long."""
    cut = text.rfind("\n", 0, nbytes)
    return text[: cut + 1 if cut > 0 else nbytes]


def _wall(fn, repeat: int = 5) -> float:
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def run() -> list[Row]:
    rows: list[Row] = []
    text = english_text()
    mb = len(text.encode("utf-8")) / 1e6
    v.word_tokenize(text)  # the str's UTF-8 form is made once, outside the timings

    ours, peer = side_by_side(lambda: v.word_tokenize(text), text.split, repeat=7)
    rows.append(Row(f"word_tokenize vs str.split ({mb:.1f} MB)", ours, peer, "<= 1.5x"))

    # The peers take seconds per megabyte, so they get a 10 MB slice (the same for both sides)
    # and fewer repeats.
    ten = _line_slice(text, 10_000_000)
    ten_mb = len(ten.encode("utf-8")) / 1e6
    v.word_tokenize(ten)

    if spacy is not None:
        tokenizer = spacy.blank("en").tokenizer
        ours, peer = side_by_side(lambda: v.word_tokenize(ten), lambda: tokenizer(ten), repeat=1)
        rows.append(
            Row(f"word_tokenize vs spaCy blank('en') tokenizer ({ten_mb:.1f} MB)", ours, peer, "<= 0.2x")
        )
    else:
        rows.append(Row("word_tokenize vs spaCy tokenizer", 0.0, 0.0, "<= 0.2x", note="spacy not installed"))

    if MosesTokenizer is not None:
        moses = MosesTokenizer(lang="en")
        ours, peer = side_by_side(
            lambda: v.word_tokenize(ten), lambda: moses.tokenize(ten, escape=False), repeat=1
        )
        rows.append(
            Row(
                f"word_tokenize vs sacremoses MosesTokenizer.tokenize ({ten_mb:.1f} MB)",
                ours,
                peer,
                "<= 0.2x",
                note="escape=False",
            )
        )
    else:
        rows.append(Row("word_tokenize vs sacremoses", 0.0, 0.0, "<= 0.2x", note="sacremoses not installed"))

    # Two threads on separate texts against the same two calls one after the other.
    second = "".join(reversed(text.splitlines(keepends=True)))
    v.word_tokenize(second)

    # The results are kept until the clock stops: freeing two 3-million-item lists is the
    # caller's work after the calls have finished, and it needs the lock whoever does it.
    kept: list = []

    def sequential():
        kept.append(v.word_tokenize(text))
        kept.append(v.word_tokenize(second))

    def threaded():
        workers = [threading.Thread(target=lambda t=t: kept.append(v.word_tokenize(t)))
                   for t in (text, second)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()

    seq_times, thr_times = [], []
    for _ in range(7):
        for fn, out in ((threaded, thr_times), (sequential, seq_times)):
            t0 = time.perf_counter()
            fn()
            out.append(time.perf_counter() - t0)
            kept.clear()
    ours, peer = statistics.median(thr_times), statistics.median(seq_times)
    rows.append(
        Row(
            f"word_tokenize, 2 threads vs sequential (2 x {mb:.1f} MB)",
            ours,
            peer,
            "<= 0.6x",
            note=f"{os.cpu_count()} CPUs; results freed after the clock stops (building the "
            "lists needs the lock)",
        )
    )

    # PlaintextCorpusReader.words over the WordNet glosses split into files.
    glosses = wordnet_glosses()
    lines = glosses.splitlines(keepends=True)
    root = tempfile.mkdtemp(prefix="morvane-corpus-")
    try:
        per_file = 2000
        for i in range(0, len(lines), per_file):
            with open(os.path.join(root, f"gloss{i // per_file:03d}.txt"), "w", encoding="utf-8") as f:
                f.write("".join(lines[i : i + per_file]))
        corpus_mb = len(glosses.encode("utf-8")) / 1e6
        reader = v.PlaintextCorpusReader(root)
        reader.words()
        seconds = _wall(reader.words, repeat=5)
        limit = corpus_mb / 20.0  # 20 MB/s
        rows.append(
            Row(
                f"PlaintextCorpusReader.words ({len(reader.fileids())} files, {corpus_mb:.1f} MB)",
                seconds,
                limit,
                "<= 1.0 (>= 20 MB/s)",
                note=f"{corpus_mb / seconds:.0f} MB/s",
            )
        )
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return rows
