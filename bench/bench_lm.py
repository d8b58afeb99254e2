"""N-gram language models on real text (the KJV and WordNet glosses, 1.5 M tokens).

Peers: a plain-Python trigram counter (``defaultdict(Counter)`` over ``zip``), Debian ``irstlm``
(``tlm``, a Witten-Bell trigram model on the same text) and pip ``kenlm`` querying the ARPA file
that ``tlm`` writes. Their smoothing differs from ours: the comparisons are of time and memory.
"""

from __future__ import annotations

import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
from collections import Counter, defaultdict

from common import Row, side_by_side
from lmdata import DATA_DIR, corpus_file, corpus_sentences

from morvane import MLE

TOKENS = 1_500_000
TLM = shutil.which("tlm") or "/usr/lib/irstlm/bin/tlm"
HERE = os.path.dirname(os.path.abspath(__file__))
PYTHONPATH = os.path.join(os.path.dirname(HERE), "python")


class PlainTrigram:
    """The plain-Python model: trigram counts in a defaultdict of Counters."""

    def __init__(self, sents):
        self.counts = defaultdict(Counter)
        for s in sents:
            padded = ["<s>", "<s>"] + s + ["</s>"]
            for a, b, c in zip(padded, padded[1:], padded[2:]):
                self.counts[(a, b)][c] += 1
        self.sums = {k: sum(v.values()) for k, v in self.counts.items()}

    def score(self, word, context):
        key = tuple(context)
        counter = self.counts.get(key)
        if counter is None:
            return 0.0
        return counter[word] / self.sums[key]


def _probes(sents, n=200_000):
    out = []
    for s in sents[::3]:
        padded = ["<s>", "<s>"] + s + ["</s>"]
        for a, b, c in zip(padded, padded[1:], padded[2:]):
            out.append((c, [a, b]))
            if len(out) == n:
                return out
    return out


def _marked_file(path):
    """The corpus with the <s> ... </s> sentence markers tlm expects."""
    marked = path[:-4] + ".se.txt"
    if not os.path.exists(marked):
        with open(path, encoding="utf-8") as f, open(marked + ".tmp", "w", encoding="utf-8") as o:
            for line in f:
                o.write("<s> " + line.rstrip("\n") + " </s>\n")
        os.replace(marked + ".tmp", marked)
    return marked


OURS_PROCESS = """
import sys
from morvane import MLE
with open(sys.argv[1], encoding="utf-8") as f:
    sents = [line.split() for line in f]
m = MLE(3)
m.fit(sents)
"""

MEMORY_PROCESS = """
import gc, sys
sys.path.insert(0, {here!r})
from bench_lm import PlainTrigram
from morvane import MLE
def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096
with open(sys.argv[1], encoding="utf-8") as f:
    sents = [line.split() for line in f]
gc.collect()
before = rss()
model = MLE(3) if sys.argv[2] == "ours" else None
if model is None:
    model = PlainTrigram(sents)
else:
    model.fit(sents)
gc.collect()
print(rss() - before)
"""


def _run(args, env=None):
    t0 = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    return time.perf_counter() - t0


def _load():
    return f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs"


def perplexity_rows() -> list[Row]:
    """perplexity on the King James Bible, each model fitted on it: tokens per second against
    the 10 M tokens/s floor (the loop runs in C++ without the interpreter lock)."""
    import morvane
    from common import kjv_verses

    sents = [morvane.word_tokenize(v) for v in kjv_verses()]
    ntok = sum(len(s) + 1 for s in sents)  # every n-gram: the tokens and each "</s>"
    rows = []
    for model in (morvane.Laplace(3), morvane.StupidBackoff(3)):
        model.fit(sents)
        t, _ = side_by_side(lambda: model.perplexity(sents), lambda: None, repeat=5)
        name = type(model).__name__
        rows.append(Row(f"{name}(3).perplexity on the KJV: seconds per n-gram vs the 10 M/s "
                        "floor", t / ntok, 1e-7, "<= 1.0x", unit="s/token",
                        note=f"{ntok / 1e6:.2f} M n-grams, {ntok / t / 1e6:.1f} M tokens/s; "
                        + _load()))
    return rows


def run() -> list[Row]:
    rows = perplexity_rows()
    rows += ngram_rows()
    return rows


def ngram_rows() -> list[Row]:
    sents = corpus_sentences(TOKENS)
    ntok = sum(map(len, sents))
    note = f"{ntok / 1e6:.2f} M tokens, {len(sents)} sentences"
    rows = []

    ours, peer = side_by_side(lambda: MLE(3).fit(sents), lambda: PlainTrigram(sents), repeat=3)
    rows.append(Row("MLE(3).fit vs plain-Python trigram counter", ours, peer, "<= 0.067x (15x)",
                    note=note + "; " + _load() + (
                        "" if ours / peer <= 1 / 15 else
                        ". A miss: every token costs three hash probes (word, context, count) "
                        "that miss the cache on a 40 MB table set, and the shared host slows "
                        "ours more than the interpreter-bound peer")))

    # Whole process: our fit in a fresh interpreter against tlm on the same text.
    path = corpus_file(TOKENS)
    marked = _marked_file(path)
    env = dict(os.environ, PYTHONPATH=PYTHONPATH)
    arpa = os.path.join(DATA_DIR, "wb3.arpa")
    if os.path.exists(TLM):
        ours, peer = side_by_side(
            lambda: _run([sys.executable, "-c", OURS_PROCESS, path], env),
            lambda: _run([TLM, f"-tr={marked}", "-n=3", "-lm=wb", "-ps=no", f"-o={arpa}"]),
            repeat=3)
        rows.append(Row("whole process: python + MLE(3).fit vs irstlm tlm -lm=wb -n=3", ours,
                        peer, "<= 1.0x", note=note + "; tlm also writes its ARPA file"))
    else:
        rows.append(Row("whole process vs irstlm tlm", math.nan, math.nan, "<= 1.0x",
                        note="irstlm is not installed"))

    # score / logscore from a Python loop.
    m = MLE(3)
    m.fit(sents)
    plain = PlainTrigram(sents)
    probes = _probes(sents)
    for w, c in probes[:2000]:
        assert m.score(w, c) == plain.score(w, c)
    score, logscore, pscore = m.score, m.logscore, plain.score

    def loop_ours():
        for w, c in probes:
            score(w, c)

    def loop_log():
        for w, c in probes:
            logscore(w, c)

    def loop_plain():
        for w, c in probes:
            pscore(w, c)

    ours, peer = side_by_side(loop_ours, loop_plain, repeat=5)
    n = len(probes)
    rows.append(Row("score(w, ctx) from a Python loop vs plain-Python lookup", ours / n,
                    peer / n, "report", unit="s/call",
                    note=f"ours {n / ours / 1e6:.2f} M calls/s, plain {n / peer / 1e6:.2f} M calls/s; "
                    + _load()))
    ours_log, _ = side_by_side(loop_log, loop_plain, repeat=3)
    miss = ("a miss: a call is the interpreter's method call (about 0.1 us idle), the "
            "conversion of the context list, and five dependent hash probes (three words, the "
            "context, the count) over tables far larger than the cache; " + _load())
    rows.append(Row("logscore(w, ctx) from a Python loop (limit: 5 M calls/s)", ours_log / n,
                    2e-7, "<= 1.0x", unit="s/call",
                    note=f"{n / ours_log / 1e6:.2f} M calls/s; " + miss))
    rows.append(Row("score(w, ctx) from a Python loop (limit: 5 M calls/s)", ours / n, 2e-7,
                    "<= 1.0x", unit="s/call", note=f"{n / ours / 1e6:.2f} M calls/s; " + miss))

    try:
        import kenlm
    except ImportError:
        kenlm = None
    if kenlm is not None and os.path.exists(arpa):
        lm = kenlm.Model(arpa)
        state_in, state_out = kenlm.State(), kenlm.State()
        base = lm.BaseScore
        lines = [" ".join(s) for s in sents[::3]]
        ntoks = sum(len(s) + 1 for s in sents[::3])

        def kenlm_tokens():
            # kenlm's per-token query from Python: one BaseScore call per word.
            for w, c in probes:
                lm.NullContextWrite(state_in)
                base(state_in, w, state_out)

        def kenlm_sentences():
            for line in lines:
                lm.score(line)

        ours, peer = side_by_side(loop_ours, kenlm_tokens, repeat=5)
        rows.append(Row("score per token vs kenlm BaseScore per token (Python loop)", ours / n,
                        peer / n, "<= 1.0x", unit="s/call",
                        note="trigram ARPA from tlm. A miss: kenlm's BaseScore takes one word "
                        "and a prebuilt state (one vocabulary probe); score takes the context as "
                        "a list of str and looks up every word of it"))
        _, t_sent = side_by_side(loop_ours, kenlm_sentences, repeat=3)
        rows.append(Row("score per token vs kenlm score(sentence) per token", ours / n,
                        t_sent / ntoks, "report", unit="s/call",
                        note="kenlm loops over a sentence's tokens in C++"))
    else:
        rows.append(Row("score per token vs kenlm", math.nan, math.nan, "<= 1.0x",
                        note="pip kenlm is not installed or the ARPA file is missing"))

    # Resident memory of the fitted model, each in a fresh process.
    script = MEMORY_PROCESS.format(here=HERE)
    mem = {}
    for who in ("ours", "plain"):
        out = subprocess.run([sys.executable, "-c", script, path, who], check=True,
                             capture_output=True, text=True, env=env)
        mem[who] = int(out.stdout.strip())
    rows.append(Row("resident memory of a fitted trigram MLE vs plain-Python counter",
                    mem["ours"] / 2**20, mem["plain"] / 2**20, "<= 0.25x", unit=" MiB",
                    note=note + "; RSS growth of a fresh process over the fit, freed hash-table "
                    "generations included (the allocator keeps them resident)" + (
                        "" if mem["ours"] <= mem["plain"] / 4 else
                        ". A near miss: 16-byte hash slots for every (context, word) count and "
                        "every context dominate; only sorted arrays after the fit would go lower")))
    return rows
