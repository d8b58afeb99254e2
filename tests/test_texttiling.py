"""TextTilingTokenizer."""

import copy
import math
import pickle
import random

import pytest

TOPIC_A = "ship sea sail wind harbour captain crew anchor wave storm deck mast".split()
TOPIC_B = "bread flour oven yeast dough bake crust butter sugar knead loaf salt".split()


def topical_text(seed=1, words=600):
    rng = random.Random(seed)
    a = " ".join(rng.choice(TOPIC_A) for _ in range(words))
    b = " ".join(rng.choice(TOPIC_B) for _ in range(words))
    return a + "\n\n" + b


@pytest.fixture
def T(velkor):
    return velkor.TextTilingTokenizer


@pytest.mark.parametrize(
    "args, text",
    [
        ((), "too  short\ntext"),
        ((), ""),
        ((), "word " * 29),
        ((0,), "word " * 1000),
        ((20, 10), "é " * 1000),  # letters outside A-Z never form words
    ],
)
def test_short_input_comes_back_whole(T, args, text):
    assert T(*args).tokenize(text) == ([text], [], [], b"")


def test_one_or_two_pseudo_sentences(T):
    text = "a  b\n" * 18  # 36 words: two pseudo-sentences
    assert T().tokenize(text) == ([" ".join(["a", "b"] * 18)], [], [], b"")


def test_topic_shift_is_found(T):
    text = topical_text()
    segments, gaps, depths, flags = T().tokenize(text)
    n = math.ceil(1200 / 20)
    assert len(gaps) == len(depths) == len(flags) == n
    assert gaps[0] == 0.0 and flags[0] == 0 and flags[-1] == 0
    assert set(flags) <= {0, 1}
    assert len(segments) >= 2
    joins = [i for i, f in enumerate(flags) if f]
    assert any(abs(i - n // 2) <= 2 for i in joins)
    assert " ".join(segments) == " ".join(text.split())


def test_gap_score_is_a_log_scaled_cosine(T):
    # w=2, k=1: gap 1 compares pseudo-sentence 0 with 1, and so on.
    text = "x x y z z z q r"
    _, gaps, depths, flags = T(w=2, k=1).tokenize(text)

    def weights(words):
        return {t: 1 + math.log2(words.count(t)) for t in set(words)}

    sents = [["x", "x"], ["y", "z"], ["z", "z"], ["q", "r"]]
    expected = [0.0]
    for j in range(1, 4):
        a, b = weights(sents[j - 1]), weights(sents[j])
        dot = sum(a[t] * b.get(t, 0) for t in a)
        norm = math.sqrt(sum(v * v for v in a.values())) * math.sqrt(sum(v * v for v in b.values()))
        expected.append(dot / norm)
    assert gaps == pytest.approx(expected)
    assert len(depths) == len(flags) == 4


def test_k_zero_gives_one_collapsed_segment(T):
    text = "one  two\nthree\tfour " * 20
    segments, gaps, depths, flags = T(w=5, k=0).tokenize(text)
    assert segments == [" ".join(text.split())]
    assert set(gaps) == {0.0} and flags == bytes(len(gaps)) and len(gaps) == 16


def test_demo_mode_only_adds_boundaries(T):
    for seed in range(5):
        text = topical_text(seed, 300) + " " + topical_text(seed + 10, 200)
        a, b = T().tokenize(text), T(demo_mode=True).tokenize(text)
        assert a[1:3] == b[1:3]
        assert all(x <= y for x, y in zip(a[3], b[3]))


def test_arguments(T):
    with pytest.raises(OverflowError):
        T(w=-1)
    with pytest.raises(TypeError):
        T(demo_mode=1)


def test_pickle_copy_repr(T):
    t = T(w=5, k=3, demo_mode=True)
    assert repr(t) == "TextTilingTokenizer(w=5, k=3, demo_mode=True)"
    text = topical_text(3, 100)
    for clone in (pickle.loads(pickle.dumps(t)), copy.copy(t), copy.deepcopy(t)):
        assert repr(clone) == repr(t)
        assert clone.tokenize(text) == t.tokenize(text)
