"""A small reader for SWORD zText Bible modules (as shipped by Debian's sword-text-* packages),
used by the demo and the benchmarks.

A zText module keeps each testament in three files: ``?t.bzs`` lists the compressed blocks
(offset, compressed size, uncompressed size: three little-endian u32), ``?t.bzv`` indexes every
verse slot (block number and offset as u32, size as u16), and ``?t.bzz`` holds the zlib blocks.
Verse slots follow the module's versification, with extra slots for testament, book and chapter
headings. Entries are OSIS markup.
"""

from __future__ import annotations

import html
import os
import re
import struct
import zlib

MODULES = "/usr/share/sword/modules/texts/ztext"


def raw_entries(module: str, testament: str) -> list[bytes]:
    """Every verse slot of one testament ("ot" or "nt"), as raw OSIS bytes (b"" when empty)."""
    base = os.path.join(MODULES, module, testament)
    with open(base + ".bzs", "rb") as f:
        bzs = f.read()
    with open(base + ".bzv", "rb") as f:
        bzv = f.read()
    with open(base + ".bzz", "rb") as f:
        bzz = f.read()
    blocks = [struct.unpack_from("<III", bzs, i) for i in range(0, len(bzs) - 11, 12)]
    cache: dict[int, bytes] = {}
    out = []
    for i in range(0, len(bzv) - 9, 10):
        block, offset, size = struct.unpack_from("<IIH", bzv, i)
        if size == 0 or block >= len(blocks):
            out.append(b"")
            continue
        if block not in cache:
            start, csize, _ = blocks[block]
            cache[block] = zlib.decompress(bzz[start : start + csize])
        out.append(cache[block][offset : offset + size])
    return out


def module_bytes(module: str) -> bytes:
    """Every verse slot of both testaments, in order, as one run of OSIS bytes."""
    return b"".join(e for t in ("ot", "nt") for e in raw_entries(module, t))


_CHAPTER = re.compile(rb'<chapter\b[^>]*\bosisID="([^"]+)"[^>]*\bsID=')
_DROP = re.compile(rb"<(note|title)\b[^>]*?(?<!/)>.*?</\1>", re.S)
_TAG = re.compile(rb"<[^>]*>")
_SPACE = re.compile(r"\s+")
_BEFORE_PUNCT = re.compile(r" ([,.;:!?])")


def verses(module: str) -> dict[str, str]:
    """The plain text of every non-empty verse, keyed "Book.chapter.verse" (notes and
    headings dropped, markup stripped, whitespace collapsed)."""
    out: dict[str, str] = {}
    for testament in ("ot", "nt"):
        chapter = None
        verse = 0
        for raw in raw_entries(module, testament):
            m = _CHAPTER.search(raw)
            if m:
                chapter = m.group(1).decode()
                verse = 0
                continue
            if b'type="book"' in raw and b"osisID=" in raw:
                chapter = None
                continue
            if chapter is None:
                continue
            verse += 1
            text = _TAG.sub(b"", _DROP.sub(b" ", raw)).decode("utf-8", "replace")
            text = _SPACE.sub(" ", html.unescape(text)).strip()
            text = _BEFORE_PUNCT.sub(r"\1", text)
            if text:
                out[f"{chapter}.{verse}"] = text
    return out


def aligned(a: str = "engKJV2006eb", b: str = "engWEB2015eb") -> list[tuple[str, str]]:
    """Verse pairs (text of a, text of b) for every verse both modules have, in a's order."""
    va, vb = verses(a), verses(b)
    return [(t, vb[k]) for k, t in va.items() if k in vb]
