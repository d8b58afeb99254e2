"""Real text for the tokenizer, sentiment and chat benchmarks, all from Debian packages.

- English prose: the WordNet glosses (``common.wordnet_glosses``) and the English GNOME help
  pages (``gnome-user-docs``, /usr/share/help/C/) with their markup stripped.
- Tweets: the recorded API responses of ``r-cran-rtweet``, taken with ``apt-get download`` and
  ``dpkg -x`` into bench/data/ (never installed), ``full_text`` of every tweet.
"""

from __future__ import annotations

import functools
import glob
import gzip
import html
import json
import os
import re
import subprocess

from common import wordnet_glosses

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
HELP_DIR = "/usr/share/help/C"
RTWEET_FIXTURES = "usr/share/doc/r-cran-rtweet/tests/fixtures"

_TAG = re.compile(r"<[^>]*>")
_BLOCK_END = re.compile(r"</(p|title|item|td|code|screen|li|desc)>", re.I)


def _page_text(path: str) -> str:
    raw = open(path, encoding="utf-8", errors="replace").read()
    raw = re.sub(r"<info>.*?</info>", " ", raw, flags=re.S)  # credits, licences, links
    raw = _BLOCK_END.sub("\n\n", raw)
    text = html.unescape(_TAG.sub(" ", raw))
    paras = [" ".join(p.split()) for p in text.split("\n\n")]
    return "\n\n".join(p for p in paras if p)


@functools.lru_cache(maxsize=None)
def help_pages() -> tuple[str, ...]:
    """Each English GNOME help page as plain text (paragraphs separated by blank lines)."""
    pages = sorted(glob.glob(os.path.join(HELP_DIR, "*", "*.page")))
    out = tuple(t for t in (_page_text(p) for p in pages) if len(t.split()) >= 60)
    if not out:
        raise RuntimeError("gnome-user-docs is not installed (make setup installs it)")
    return out


def english_prose(min_bytes: int = 5_000_000) -> str:
    """At least ``min_bytes`` of English prose: help pages and glosses, repeated as needed."""
    base = "\n\n".join(help_pages()) + "\n\n" + wordnet_glosses()
    n = max(1, -(-min_bytes // len(base.encode("utf-8"))))
    return base * n


def _unpack_rtweet() -> str:
    root = os.path.join(DATA, "rtweet")
    fixtures = os.path.join(root, RTWEET_FIXTURES)
    if os.path.isdir(fixtures):
        return fixtures
    os.makedirs(DATA, exist_ok=True)
    debs = glob.glob(os.path.join(DATA, "r-cran-rtweet_*.deb"))
    if not debs:
        subprocess.run(["apt-get", "download", "r-cran-rtweet"], cwd=DATA, check=True)
        debs = glob.glob(os.path.join(DATA, "r-cran-rtweet_*.deb"))
    subprocess.run(["dpkg", "-x", debs[0], root], check=True)
    return fixtures


@functools.lru_cache(maxsize=None)
def tweets() -> tuple[str, ...]:
    """The distinct tweets (``full_text``) recorded in r-cran-rtweet's test fixtures."""
    found: set[str] = set()

    def walk(o):
        if isinstance(o, dict):
            for k, v in o.items():
                if k == "full_text" and isinstance(v, str):
                    found.add(v)
                else:
                    walk(v)
        elif isinstance(o, list):
            for x in o:
                walk(x)
        elif isinstance(o, str) and o[:1] in "{[":
            try:  # recorded response bodies are JSON inside a string
                walk(json.loads(o))
            except ValueError:
                pass

    for f in sorted(glob.glob(os.path.join(_unpack_rtweet(), "*.json*"))):
        opener = gzip.open if f.endswith(".gz") else open
        with opener(f, "rb") as fh:
            walk(json.loads(fh.read()))
    return tuple(sorted(found))
