"""A realistic English grammar for the parsing benchmarks, with its lexicon drawn from WordNet.

The structural rules cover noun phrases with determiners, adjectives and compounds, verb
phrases with objects, auxiliaries and infinitives, relative clauses, coordination and the usual
prepositional-phrase attachment ambiguity (a PP attaches to a noun phrase or to a verb phrase).
Words get their parts of speech from a closed-class list and, for content words, from the
WordNet 3.0 index files (through the lemmatizer, so inflected forms count), so a word such as
"saw" or "light" is ambiguous between several classes just as in real text.
"""

from __future__ import annotations

import functools
import os
import re

from common import WORDNET_DIR, wordnet_glosses

STRUCTURE = """
ROOT -> S | NP | VP
S -> NP VP | S Conj S
NP -> Det Nom | Nom | Pron | NP PP | NP Conj NP | NP RelC | NP Inf
Nom -> N | AdjP Nom | N Nom
AdjP -> Adj | Adv AdjP | AdjP Conj AdjP
VP -> V | V NP | V NP NP | VP PP | Aux VP | V AdjP | Aux AdjP | Aux NP | Adv VP | VP Adv
VP -> V Inf | VP Conj VP | Aux Adv VP | V S
Inf -> To VP
PP -> P NP | P VP
RelC -> Comp VP | Comp S
"""

CLOSED = {
    "Det": "the a an this that these those some any every each no all both another his her its "
    "their our my your such many several few more most other".split(),
    "Pron": "i you he she it we they me him us them something someone anything one".split(),
    "P": "of in on at by with from for into onto about over under between through during without "
    "within against among across after before like as than upon toward towards around along "
    "behind beyond near off out up down".split(),
    "Conj": "and or but".split(),
    "Aux": "is are was were be been being has have had do does did can could will would may "
    "might must should".split(),
    "Comp": "that which who whom whose where when".split(),
    "To": ["to"],
}

WORD = re.compile(r"[a-z]+")


@functools.lru_cache(maxsize=None)
def _wordnet_lemmas(pos: str) -> frozenset[str]:
    with open(os.path.join(WORDNET_DIR, f"index.{pos}"), encoding="utf-8") as f:
        return frozenset(line.split(" ", 1)[0] for line in f if not line.startswith(" "))


@functools.lru_cache(maxsize=None)
def lexicon() -> dict[str, list[str]]:
    """Every gloss word the grammar knows, with its classes (closed classes first)."""
    import morvane

    closed = {}
    for cls, words in CLOSED.items():
        for w in words:
            closed.setdefault(w, []).append(cls)
    lem = morvane.WordNetLemmatizer()
    tables = [("N", "noun", "n"), ("V", "verb", "v"), ("Adj", "adj", "a"), ("Adv", "adv", "r")]
    lex: dict[str, list[str]] = {}
    for word in set(WORD.findall(wordnet_glosses().lower())):
        if word in closed:
            lex[word] = closed[word]
            continue
        classes = [cls for cls, file, pos in tables if lem.lemmatize(word, pos) in _wordnet_lemmas(file)]
        if classes:
            lex[word] = classes
    return lex


def grammar_text() -> str:
    """The grammar in the text notation: the structural rules and one line per word class."""
    by_class: dict[str, list[str]] = {}
    for word, classes in sorted(lexicon().items()):
        for cls in classes:
            by_class.setdefault(cls, []).append(word)
    lines = [STRUCTURE.strip()]
    for cls, words in sorted(by_class.items()):
        lines.append(f"{cls} -> " + " | ".join(f"'{w}'" for w in words))
    return "\n".join(lines)


def lark_grammar_text() -> str:
    """The same grammar for lark: rules in lower case, words as string terminals."""
    rules: dict[str, list[str]] = {}
    for line in grammar_text().splitlines():
        lhs, rhs = (s.strip() for s in line.split("->"))
        for alt in rhs.split("|"):
            syms = []
            for sym in alt.split():
                syms.append(f'"{sym[1:-1]}"' if sym.startswith("'") else sym.lower() + "_")
            rules.setdefault(lhs.lower() + "_", []).append(" ".join(syms))
    out = [f"{lhs}: " + " | ".join(alts) for lhs, alts in rules.items()]
    out.append("%ignore \" \"")
    return "\n".join(out)


@functools.lru_cache(maxsize=None)
def covered_sentences() -> list[list[str]]:
    """Gloss definitions and example sentences whose every word the lexicon knows."""
    lex = lexicon()
    out = []
    for gloss in wordnet_glosses().splitlines():
        for part in re.split(r'[;"]', gloss.lower()):
            words = WORD.findall(part)
            if len(words) >= 3 and all(w in lex for w in words):
                out.append(words)
    return out
