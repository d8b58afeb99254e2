"""WordNetLemmatizer: loading the WordNet 3.0 database and lemmatizing real words.

Absolute targets: construction under 0.5 s and at most 120 MB of resident memory (measured in a
fresh subprocess as the growth of VmRSS), and at least a million `lemmatize` calls per second
from a Python loop (at most 1 us per call).
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile

from common import WORDNET_DIR, Row, english_text, median_time, side_by_side

_RSS_PROBE = r"""
import sys
from morvane import _velkor

def rss_kb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])

before = rss_kb()
wn = _velkor.WordNetLemmatizer()
assert wn.lemmatize("geese") == "goose", "database not found"
print(rss_kb() - before)
"""


def _data_root() -> str:
    """A TARSEL_DATA directory whose corpora/wordnet is the installed database."""
    root = tempfile.mkdtemp(prefix="bench_wordnet_")
    os.makedirs(os.path.join(root, "corpora"))
    os.symlink(WORDNET_DIR, os.path.join(root, "corpora", "wordnet"))
    return root


def _words(limit: int = 200_000) -> list[str]:
    words = []
    for token in english_text(2_000_000).split():
        word = token.strip(".,;:!?()\"'`")
        if word:
            words.append(word)
            if len(words) == limit:
                break
    return words


def run() -> list[Row]:
    from morvane import _velkor

    if not os.path.exists(os.path.join(WORDNET_DIR, "index.noun")):
        print("  skipped: wordnet-base is not installed")
        return []
    root = _data_root()
    saved = os.environ.get("TARSEL_DATA")
    os.environ["TARSEL_DATA"] = root
    try:
        return _measure(_velkor, root)
    finally:
        if saved is None:
            del os.environ["TARSEL_DATA"]
        else:
            os.environ["TARSEL_DATA"] = saved
        shutil.rmtree(root)  # removes the link, never the database it points to


def _measure(_velkor, root: str) -> list[Row]:
    rows = []

    load = median_time(_velkor.WordNetLemmatizer, repeat=7)
    rows.append(Row("construction (real WordNet 3.0)", load, 0.5, "<= 0.5 s"))

    env = dict(os.environ, TARSEL_DATA=root)
    rss = []
    for _ in range(3):
        out = subprocess.run([sys.executable, "-c", _RSS_PROBE], env=env, check=True,
                             capture_output=True, text=True).stdout
        rss.append(int(out.strip()) / 1024)
    rows.append(Row("construction resident memory (RSS delta)", sorted(rss)[1], 120.0,
                    "<= 120 MB", unit="MB"))

    wn = _velkor.WordNetLemmatizer()
    words = _words()
    n = len(words)
    lemmatize = wn.lemmatize

    def nouns():
        for w in words:
            lemmatize(w)

    def verbs():
        for w in words:
            lemmatize(w, "v")

    def floor():  # the interpreter's own cost of one bound str method call per word
        for w in words:
            w.lower()

    t_noun, t_floor = side_by_side(nouns, floor, repeat=5)
    t_verb = median_time(verbs, repeat=5)
    note = f"{n} gloss words; str.lower loop {t_floor / n * 1e9:.0f} ns/call"
    rows.append(Row("lemmatize(word) per call", t_noun / n, 1e-6, "<= 1 us (>= 1 M/s)",
                    note=f"{n / t_noun / 1e6:.2f} M calls/s; {note}"))
    rows.append(Row("lemmatize(word, 'v') per call", t_verb / n, 1e-6, "<= 1 us (>= 1 M/s)",
                    note=f"{n / t_verb / 1e6:.2f} M calls/s"))
    return rows
