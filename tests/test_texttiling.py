"""TextTilingTokenizer."""

import copy
import math
import pickle
import random
import re

import pytest

from _isolated import run_interrupted, run_isolated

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
        # w + k would wrap around in 64 bits; the text is still shorter than that.
        ((2**64 - 1, 2), "a b c " * 50),
        ((2, 2**64 - 1), "a b c " * 50),
        ((2**63, 2**63), "a b c " * 50),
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
    # Megabytes where only U+3000 separates most tokens: no token is cut.
    text = ("x日本語\u3000" * 200_000 + " ") * 3
    segments, gaps, _, _ = T(w=5, k=0).tokenize(text)
    assert segments == [" ".join(text.split())] and len(gaps) == 120_000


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


def reference(text, w, k, total):
    """The segmenter in plain Python, for ASCII-whitespace texts. `total` sums the terms of
    each cosine: math.fsum (exact, rounded once) is what the module computes; a running sum in
    first-occurrence order is what the earlier gap-by-gap recount computed."""
    words = [x.lower() for x in re.findall(r"[A-Za-z]+", text)]
    m = len(words)
    if w == 0 or m < w + k:
        return [text], [], [], b""
    n = -(-m // w)
    tokens = text.split()
    if n <= 2:
        return [" ".join(tokens)], [], [], b""
    sents = [words[j * w:(j + 1) * w] for j in range(n)]

    def weights(block):
        counts = {}
        for s in block:
            for x in s:
                counts[x] = counts.get(x, 0) + 1
        return {x: 1 + math.log2(c) for x, c in counts.items()}

    g = [0.0] * n
    if n > 2 * k:
        for j in range(max(1, k), min(n, n - k + 1)):
            a, b = weights(sents[j - k:j]), weights(sents[j:j + k])
            aa = total(v * v for v in a.values())
            bb = total(v * v for v in b.values())
            dot = total(v * b.get(x, 0.0) for x, v in a.items())
            g[j] = dot / (math.sqrt(aa) * math.sqrt(bb)) if aa and bb else 0.0
    s = []
    for i in range(n):
        window = g[max(0, i - 2):i + 3]
        acc = 0.0
        for v in window:
            acc += v
        s.append(acc / len(window))
    d = [0.0] * n
    for i in range(1, n - 1):
        if s[i - 1] > s[i] < s[i + 1]:
            d[i] = min(s[i - 1] - s[i], s[i + 1] - s[i])
    cutoff = 0.5 * max(d)
    flags = bytearray(n)
    for i in range(1, n - 1):
        flags[i] = d[i] >= cutoff and d[i] > d[i - 1] and d[i] >= d[i + 1]
    segments, p = [], 0
    for i in range(1, n - 1):
        b = min(len(tokens), i * len(tokens) // n)
        if flags[i] and b > p:
            segments.append(" ".join(tokens[p:b]))
            p = b
    if p < len(tokens):
        segments.append(" ".join(tokens[p:]))
    return segments or [text], g, d, bytes(flags)


def running_sum(values):
    acc = 0.0
    for v in values:
        acc += v
    return acc


def random_text(seed):
    rng = random.Random(seed)
    vocab = ["".join(rng.choice("abcdefgh") for _ in range(rng.randint(1, 4)))
             for _ in range(rng.choice([4, 30, 300]))]
    words = [rng.choice(vocab) if rng.random() < 0.9 else rng.choice(["\n\n", "X", "Ab", "é"])
             for _ in range(rng.randint(50, 2500))]
    return " ".join(words), rng.randint(1, 25), rng.randint(0, 12)


FEW_SENTENCES = [("two three four o htto ree four", 3, 4), ("a b c d e f g h i", 2, 3),
                 ("a b a b c d c d e f", 2, 2), ("x y z " * 7, 3, 3)]


@pytest.mark.parametrize("seed", range(40 + len(FEW_SENTENCES)))
def test_matches_the_plain_algorithm(T, seed):
    # Random texts, and a few with blocks as long as the text or longer.
    text, w, k = random_text(seed) if seed >= len(FEW_SENTENCES) else FEW_SENTENCES[seed]
    got = T(w, k).tokenize(text)
    # Bit for bit the cosine of exactly summed terms, whatever order the blocks met the words.
    assert got == reference(text, w, k, math.fsum)
    # The recount in first-occurrence order rounded each running sum: the same segments and
    # boundaries, scores within a few units in the last place.
    segments, gaps, depths, flags = reference(text, w, k, running_sum)
    assert (got[0], got[3]) == (segments, flags)
    assert got[1] == pytest.approx(gaps, rel=1e-14, abs=1e-300)
    assert got[2] == pytest.approx(depths, rel=1e-9, abs=1e-15)


def test_cost_is_linear_in_the_text_whatever_k():
    # A million one-word pseudo-sentences compared in blocks of 250,000: recounting both blocks
    # at every gap takes about 10^11 steps; sliding them takes a few million.
    proc = run_isolated("""
        import morvane
        words = ("ship sea sail wind " * 125_000 + "bread flour oven yeast " * 125_000).split()
        text = " ".join(words)
        segments, gaps, depths, flags = morvane.TextTilingTokenizer(w=1, k=250_000).tokenize(text)
        assert len(gaps) == len(depths) == len(flags) == 1_000_000
        # The first and last gaps compare blocks of one topic each; the gap in the middle two
        # blocks with no word in common, and it is the one boundary.
        assert gaps[250_000] == gaps[750_000] == 1.0 and gaps[500_000] == 0.0
        assert gaps[:250_000] == [0.0] * 250_000 and gaps[750_001:] == [0.0] * 249_999
        assert [i for i, flag in enumerate(flags) if flag] == [500_000]
        assert segments == [" ".join(words[:500_000]), " ".join(words[500_000:])]
        print("ok")
    """, timeout=30, memory_mb=1500)
    assert proc.returncode == 0 and proc.stdout == "ok\n", proc.stderr[-2000:]


def test_a_long_call_stops_on_ctrl_c():
    returncode, out, err, seconds = run_interrupted("""
        import time, morvane
        text = "ship sea sail wind bread flour oven yeast " * 800_000
        tok = morvane.TextTilingTokenizer()
        start = time.monotonic()
        tok.tokenize(text)
        whole = time.monotonic() - start
        print("ready")
        try:
            tok.tokenize(text)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted")
        print(tok.tokenize("too short"))
        print(f"{whole:.3f}")
    """, delay=0.2, memory_mb=1500)
    *lines, whole = out.splitlines()
    whole = float(whole)
    assert returncode == 0, err
    assert lines == ["ready", "interrupted", "(['too short'], [], [], b'')"]
    # Stopped well before the call would have ended on its own.
    assert seconds < whole / 2, (seconds, whole)
