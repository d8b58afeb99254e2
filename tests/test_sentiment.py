"""SentimentIntensityAnalyzer and the word segmentation behind it."""

import copy
import math
import os
import pickle
import random

import pytest

from _testing import testing

WORD_BREAK_TEST = "/usr/share/unicode/auxiliary/WordBreakTest.txt"


@pytest.fixture(scope="module")
def score(velkor):
    return velkor.SentimentIntensityAnalyzer().polarity_scores


def compound(s):
    return round(s / math.sqrt(s * s + 15), 4)


@pytest.mark.parametrize(
    "text, expected",
    [
        ("", 0.0),
        ("!!! ...", 0.0),
        ("good", compound(1.9)),
        ("good!!", compound(1.9 + 0.584)),
        ("good!!!!!!!!!!", compound(1.9 + 10 * 0.292)),  # no cap on the marks
        ("not good", compound(1.9 * -0.74)),
        ("GOOD day", compound(1.9 + 0.733)),  # mixed case: capitals add emphasis
        ("GOOD DAY", compound(1.9)),  # no lowercase anywhere: no emphasis
        ("SORRY day", compound(-0.3)),  # below the capitals threshold
        ("very good", compound(1.9 + 0.293)),
        ("very bad", compound(-2.5 - 0.293)),
        ("kinda good", compound(1.9 - 0.293)),
        ("VERY good", compound(1.9 + 0.293 + 0.733)),
        ("very really good", compound(1.9 + 0.293 + 0.293 * 0.95)),
        ("very a b good", compound(1.9 + 0.293 * 0.9)),
        ("very a b c good", compound(1.9)),  # beyond three words
        ("good but bad", compound(1.9 * 0.5 - 2.5 * 1.5)),
        ("good BuT bad", compound(1.9 * 0.5 - 2.5 * 1.5)),
        ("isn't good", compound(1.9 * -0.74)),
        ("wouldn't good", compound(1.9 * -0.74)),
        ("xyzn't good", compound(1.9 * -0.74)),  # any word ending in n't
        ("good love", compound(1.9 + 3.2)),  # a lexicon word before is skipped, not a booster
        ("kind of good", compound(1.9)),  # multi-word boosters never match single words
        ("ΚΑΛΑ good", compound(1.9)),
    ],
)
def test_compound(score, text, expected):
    assert score(text)["compound"] == pytest.approx(expected, abs=1e-12)


def test_booster_after_negation_follows_the_negated_sign(score):
    # "very" sees the value after "not" flipped it, so it strengthens the negative value.
    v = 1.9 * -0.74
    assert score("very not good")["compound"] == compound(v - 0.293 * 0.95)
    v = -2.5 * -0.74
    assert score("very not bad")["compound"] == compound(v + 0.293 * 0.95)


@pytest.mark.parametrize(
    "text, pos, neg, neu",
    [
        ("", 0.0, 0.0, 1.0),
        ("good", 1.0, 0.0, 0.0),
        ("a good day", round(2.9 / 4.9, 3), 0.0, round(2 / 4.9, 3)),
        ("good!! bad day", round(2.9 / 7.984, 3), round(4.084 / 7.984, 3), round(1 / 7.984, 3)),
    ],
)
def test_proportions(score, text, pos, neg, neu):
    r = score(text)
    assert set(r) == {"compound", "pos", "neg", "neu"}
    assert (r["pos"], r["neg"], r["neu"]) == (pos, neg, neu)


def test_unicode_words(score):
    assert score("Ça va très bien, GOOD")["compound"] == compound(1.9 + 0.733)
    assert score("東京 good")["compound"] == compound(1.9)


def test_ascii_scanner_agrees_with_icu(velkor):
    rng = random.Random(7)
    alphabet = [chr(i) for i in range(128)] + list("ab9_.,;:'@") * 8
    for _ in range(5000):
        s = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 14)))
        assert testing._word_segments(s) == testing._word_segments(s, True), s
    text = "Don't stop, 3.5 times! e.g. a_b __ x:y 1,000 a."
    assert testing._word_segments(text) == ["Don't", "stop", "3.5", "times", "e.g", "a_b", "x", "y",
                                           "1,000", "a"]
    assert testing._word_segments("isn't@it a@b.c") == ["isn't@it", "a@b.c"]


# ICU's word rules drop ":" from MidLetter, so these cases of the Unicode 15 test file break
# at the colon; every other case agrees.
ICU_DIFFERENCES = [
    "÷ 0061 × 003A × 0041 ÷",
    "÷ 0061 × 003A × 0308 × 0041 ÷",
    "÷ 0061 × 003A × 05D0 ÷",
    "÷ 0061 × 003A × 0308 × 05D0 ÷",
    "÷ 0061 × 003A × 0061 × 2060 ÷",
    "÷ 0061 × 003A × 0308 × 0061 × 2060 ÷",
    "÷ 0061 × 003A × 0061 ÷ 003A ÷",
    "÷ 0061 × 003A × 0308 × 0061 ÷ 003A ÷",
    "÷ 0061 × 003A × 0061 ÷ 0027 ÷",
    "÷ 0061 × 003A × 0308 × 0061 ÷ 0027 ÷",
    "÷ 0061 × 003A × 0061 ÷ 0027 × 2060 ÷",
    "÷ 0061 × 003A × 0308 × 0061 ÷ 0027 × 2060 ÷",
    "÷ 0061 × 003A × 0061 ÷ 002C ÷",
    "÷ 0061 × 003A × 0308 × 0061 ÷ 002C ÷",
    "÷ 0041 × 003A × 0041 ÷",
]


def test_word_break_conformance(velkor):
    if not os.path.exists(WORD_BREAK_TEST):
        pytest.skip("unicode-data is not installed")
    total, differ = 0, []
    with open(WORD_BREAK_TEST, encoding="utf-8") as f:
        for line in f:
            case = line.split("#")[0].strip()
            if not case:
                continue
            total += 1
            text, expected = "", []
            for part in case.split():
                if part == "÷":
                    expected.append(len(text.encode()))
                elif part != "×":
                    text += chr(int(part, 16))
            if testing._word_breaks(text) != expected:
                differ.append(case)
    assert total == 1823
    assert differ == ICU_DIFFERENCES


def test_pickle_copy_repr(velkor):
    a = velkor.SentimentIntensityAnalyzer()
    assert repr(a) == "SentimentIntensityAnalyzer()"
    for clone in (pickle.loads(pickle.dumps(a)), copy.copy(a), copy.deepcopy(a)):
        assert repr(clone) == repr(a)
        assert clone.polarity_scores("good") == a.polarity_scores("good")


def test_long_text(score):
    r = score("good " * 200_000 + "!" * 1000)
    assert r["compound"] == 1.0 and r["pos"] == 1.0
