"""MWETokenizer with 10,000 expressions against spaCy's PhraseMatcher with retokenizing.

Both sides work sentence by sentence (one WordNet gloss at a time, as a pipeline would feed
them): one spaCy Doc of a million tokens makes its retokenizer quadratic.
"""

from __future__ import annotations

import collections

import spacy
from common import Row, side_by_side, wordnet_glosses
from spacy.matcher import PhraseMatcher
from spacy.tokens import Doc
from spacy.util import filter_spans

from morvane._velkor import MWETokenizer


def run() -> list[Row]:
    sentences, total = [], 0
    for line in wordnet_glosses().splitlines():
        words = line.split()
        if words:
            sentences.append(words)
            total += len(words)
        if total >= 1_000_000:
            break
    tokens = [t for s in sentences for t in s]
    # The 10,000 commonest bigrams and trigrams of the text are the expressions.
    grams = collections.Counter(zip(tokens, tokens[1:]))
    grams.update(zip(tokens, tokens[1:], tokens[2:]))
    mwes = [list(g) for g, _ in grams.most_common(10_000)]

    mwe = MWETokenizer(mwes)
    nlp = spacy.blank("en")
    matcher = PhraseMatcher(nlp.vocab)
    matcher.add("MWE", [Doc(nlp.vocab, words=m) for m in mwes])
    vocab = nlp.vocab

    def spacy_one(words):
        doc = Doc(vocab, words=words)
        spans = filter_spans([doc[s:e] for _, s, e in matcher(doc)])
        with doc.retokenize() as retok:
            for span in spans:
                retok.merge(span)
        return [t.text for t in doc]

    ours, peer = side_by_side(lambda: [mwe.tokenize(s) for s in sentences],
                              lambda: [spacy_one(s) for s in sentences], repeat=3)
    rows = [Row(f"MWETokenizer(10,000 expressions) vs spaCy PhraseMatcher + retokenize, "
                f"{total / 1e6:.2f} M tokens in {len(sentences):,} sentences", ours, peer,
                "<= 0.05x")]
    return rows
