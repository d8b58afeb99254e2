"""Turning the toolkit's UTF-8 byte spans into ``str`` indices."""

from __future__ import annotations

import importlib
import operator
from collections.abc import Iterable
from typing import Any

# The extension module's private fast path (it has no stub of its own).
_char_spans = importlib.import_module("morvane._velkor")._char_spans

__all__ = ["char_spans"]


def char_spans(text: str, spans: Iterable[tuple[int, int]]) -> list[tuple[int, int]]:
    """Convert ``(start, end)`` UTF-8 byte offsets into ``str`` indices of ``text``.

    ``span_tokenize`` and every other span result give offsets into ``text.encode("utf-8")``;
    this turns them into indices that slice ``text`` itself::

        >>> text = "日本 語"
        >>> char_spans(text, [(0, 6), (7, 10)])
        [(0, 2), (3, 4)]

    The text is walked once: the distinct offsets are visited in ascending order and the
    characters between neighbours are counted, so the cost is linear in the text plus
    ``k log k`` for ``k`` spans in any order. Pure-ASCII text is returned unchanged.

    Raises ``ValueError`` for a span that ends before it starts, or an offset that is negative,
    past the end of the text, or inside the encoding of a character; ``TypeError`` for a span
    that is not a pair of ints.
    """
    if not isinstance(text, str):
        raise TypeError(f"text must be a str, not {type(text).__name__}")
    if type(spans) is list or type(spans) is tuple:
        # One C++ pass for a list or tuple of int pairs; other shapes (and lone surrogates)
        # take the general path below, which names the offending span.
        try:
            return _char_spans(text, spans)
        except (TypeError, OverflowError, UnicodeEncodeError):
            pass
    pairs: list[tuple[int, int]] = []
    for span in spans:
        try:
            start, end = span
        except (TypeError, ValueError):
            raise TypeError(f"each span must be a (start, end) pair, got {span!r}") from None
        if type(start) is not int or type(end) is not int:
            start, end = _as_int(start), _as_int(end)
        if end < start:
            raise ValueError(f"span ({start}, {end}) ends before it starts")
        pairs.append((start, end))
    if not pairs:
        return []

    if text.isascii():
        size = len(text)
        for start, end in pairs:
            if not (0 <= start <= size and 0 <= end <= size):
                raise ValueError(f"span ({start}, {end}) is outside the text ({size} bytes)")
        return pairs

    data = text.encode("utf-8", "surrogatepass")
    size = len(data)
    offsets = sorted({o for pair in pairs for o in pair})
    if offsets[0] < 0 or offsets[-1] > size:
        bad = offsets[0] if offsets[0] < 0 else offsets[-1]
        raise ValueError(f"byte offset {bad} is outside the text ({size} bytes)")
    to_char: dict[int, int] = {}
    prev_byte = 0
    chars = 0
    for off in offsets:
        # A continuation byte (0b10xxxxxx) never starts a character.
        if off < size and (data[off] & 0xC0) == 0x80:
            raise ValueError(f"byte offset {off} falls inside a character")
        # Characters in data[prev_byte:off] = bytes that are not continuation bytes.
        piece = data[prev_byte:off]
        chars += len(piece.decode("utf-8", "surrogatepass"))
        to_char[off] = chars
        prev_byte = off
    return [(to_char[s], to_char[e]) for s, e in pairs]


def _as_int(value: Any) -> int:
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError(f"span offsets must be ints, got {type(value).__name__}")
    return operator.index(value)
