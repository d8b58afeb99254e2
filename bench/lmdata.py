"""Real text for the language-model and collocation benchmarks: the King James Bible (Debian
``sword-text-kjv``) and the WordNet glosses, as tokenized sentences.

The Bible comes as a SWORD zText module: zlib blocks listed by a block index of (offset, size,
uncompressed size) little-endian 32-bit triples. Its OSIS markup is stripped to plain words.
"""

from __future__ import annotations

import functools
import os
import re

from common import wordnet_glosses

KJV_DIR = "/usr/share/sword/modules/texts/ztext/engKJV2006eb"
DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "lm")

_TAG = re.compile(r"<note\b.*?</note>|<[^>]*>", re.S)
_SENT = re.compile(r"(?<=[.?!;:])\s+")
_TOKEN = re.compile(r"\w+|[^\w\s]")


@functools.lru_cache(maxsize=None)
def kjv_text() -> str:
    from morvane import _sword

    text = _sword.module_bytes(os.path.basename(KJV_DIR)).decode("utf-8", "replace")
    return re.sub(r"\s+", " ", _TAG.sub(" ", text))


def _sentences(text: str) -> list[list[str]]:
    out = []
    for s in _SENT.split(text):
        toks = _TOKEN.findall(s)
        if toks:
            out.append(toks)
    return out


@functools.lru_cache(maxsize=None)
def kjv_sentences() -> list[list[str]]:
    return _sentences(kjv_text())


@functools.lru_cache(maxsize=None)
def kjv_words() -> list[str]:
    return [w for s in kjv_sentences() for w in s]


@functools.lru_cache(maxsize=None)
def corpus_sentences(min_tokens: int = 1_500_000) -> list[list[str]]:
    """The KJV, then WordNet glosses (one per line) until at least min_tokens tokens."""
    sents = list(kjv_sentences())
    n = sum(map(len, sents))
    for line in wordnet_glosses().splitlines():
        if n >= min_tokens:
            break
        for s in _sentences(line):
            sents.append(s)
            n += len(s)
    return sents


def corpus_file(min_tokens: int = 1_500_000) -> str:
    """The corpus written one sentence per line (tokens separated by spaces), cached."""
    path = os.path.join(DATA_DIR, f"corpus-{min_tokens}.txt")
    if not os.path.exists(path):
        os.makedirs(DATA_DIR, exist_ok=True)
        tmp = path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            for s in corpus_sentences(min_tokens):
                f.write(" ".join(s) + "\n")
        os.replace(tmp, path)
    return path
