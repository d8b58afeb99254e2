"""Punkt sentence tokenizers loaded with the parameters shipped in the package."""

from __future__ import annotations

import json
from importlib import resources
from typing import Any

import morvane

__all__ = ["load_punkt"]

# Languages with a parameter file data/punkt_<language>.json (written by `make models`).
LANGUAGES = ("english",)


_CACHE: dict[str, dict[str, Any]] = {}


def _parameters(language: str) -> dict[str, Any]:
    """The parameters of a language as frozensets, read from the package once."""
    params = _CACHE.get(language)
    if params is None:
        data = resources.files("morvane").joinpath("data", f"punkt_{language}.json")
        raw = json.loads(data.read_text(encoding="utf-8"))
        params = _CACHE[language] = {
            "abbrev_types": frozenset(raw["abbrev_types"]),
            "sent_starters": frozenset(raw["sent_starters"]),
            "collocations": frozenset((a, b) for a, b in raw["collocations"]),
        }
    return params


def load_punkt(language: str = "english") -> morvane.PunktSentenceTokenizer:
    """Return a new ``PunktSentenceTokenizer`` loaded with the parameters the project trained
    for ``language`` from freely licensed text (``make models`` regenerates them)::

        >>> load_punkt().tokenize("Dr. Smith arrived. He sat down.")
        ['Dr. Smith arrived.', 'He sat down.']

    Raises ``ValueError`` for a language without shipped parameters, ``TypeError`` when
    ``language`` is not a str.
    """
    if not isinstance(language, str):
        raise TypeError(f"language must be a str, not '{type(language).__name__}'")
    if language not in LANGUAGES:
        raise ValueError(f"no Punkt parameters for language '{language}' "
                         f"(available: {', '.join(LANGUAGES)})")
    p = _parameters(language)
    tokenizer = morvane.PunktSentenceTokenizer()
    # load takes sets (the frozen copies in the cache stay unchanged) and a frozenset of pairs.
    tokenizer.load({"abbrev_types": set(p["abbrev_types"]),
                    "sent_starters": set(p["sent_starters"]),
                    "collocations": p["collocations"]})
    return tokenizer
