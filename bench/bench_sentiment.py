"""SentimentIntensityAnalyzer on real tweets and sentences against afinn."""

from __future__ import annotations

from afinn import Afinn
from common import Row, side_by_side, wordnet_glosses
from realtext import tweets

from morvane._velkor import SentimentIntensityAnalyzer


def run() -> list[Row]:
    texts = list(tweets()) + wordnet_glosses().splitlines()[:20_000]
    score = SentimentIntensityAnalyzer().polarity_scores
    afinn = Afinn()
    ours, peer = side_by_side(lambda: [score(t) for t in texts],
                              lambda: [afinn.score(t) for t in texts], repeat=5)
    return [Row(f"SentimentIntensityAnalyzer().polarity_scores vs afinn.score, {len(texts)} "
                "tweets and sentences", ours, peer, "<= 0.05x")]
