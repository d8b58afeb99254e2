"""TweetTokenizer on real tweets against spaCy's tokenizer and blingfire."""

from __future__ import annotations

import blingfire
import spacy
from common import Row, side_by_side
from realtext import tweets

from morvane._velkor import TweetTokenizer


def run() -> list[Row]:
    texts = tweets()
    tok = TweetTokenizer()
    nlp = spacy.blank("en")
    spacy_tok = nlp.tokenizer
    rows = []

    def ours():
        return [tok.tokenize(t) for t in texts]

    def spacy_run():
        return [[w.text for w in spacy_tok(t)] for t in texts]

    def blingfire_run():
        return [blingfire.text_to_words(t).split() for t in texts]

    n = len(texts)
    a, b = side_by_side(ours, spacy_run, repeat=7)
    rows.append(Row(f"TweetTokenizer().tokenize vs spaCy blank('en') tokenizer, {n} tweets", a, b,
                    "<= 0.1x"))
    a, b = side_by_side(ours, blingfire_run, repeat=7)
    rows.append(Row(f"TweetTokenizer().tokenize vs blingfire.text_to_words, {n} tweets", a, b,
                    "<= 1.5x"))
    return rows
