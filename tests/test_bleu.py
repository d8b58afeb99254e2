"""BLEU: clipped n-gram precision, brevity penalty, mean over the orders that match."""

import math
from collections import Counter

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from morvane import _velkor as v


def plain_counts(cand, ref, k):
    cc = Counter(tuple(cand[i : i + k]) for i in range(len(cand) - k + 1))
    rc = Counter(tuple(ref[i : i + k]) for i in range(len(ref) - k + 1))
    return sum(min(n, rc[g]) for g, n in cc.items()), len(cand) - k + 1


def plain_corpus_bleu(cands, refs, max_n=4):
    if not cands or len(cands) != len(refs):
        return 0.0
    c = r = 0
    m = [0] * (max_n + 1)
    t = [0] * (max_n + 1)
    for cand, ref in zip(cands, refs):
        c += len(cand)
        r += len(ref)
        for k in range(1, min(len(cand), max_n, len(ref)) + 1):
            a, b = plain_counts(cand, ref, k)
            m[k] += a
            t[k] += b
    if c == 0:
        return 0.0
    bp = 1.0 if c >= r else math.exp(1 - r / c)
    logs = [math.log(m[k] / t[k]) for k in range(1, max_n + 1) if m[k] and t[k]]
    return bp * math.exp(sum(logs) / len(logs)) if logs else 0.0


S = str.split


@pytest.mark.parametrize(
    "cand, ref, kwargs, expected",
    [
        (S("a b c d e"), S("a b c d e"), {}, 1.0),
        (S("the cat sat"), S("the cat"), {}, math.sqrt(1 / 3)),
        (S("the dog"), S("the cat"), {}, 0.5),  # no bigram match: the order is skipped
        (S("the"), S("the cat"), {}, math.exp(-1)),
        (S("a b"), S("a b"), {"max_n": 0}, 0.0),
        ([], S("a"), {}, 0.0),
        (S("a"), [], {}, 0.0),
        (S("x y"), S("a b"), {}, 0.0),
        (("the", "the", "the"), ("the", "cat"), {}, 1 / 3),  # clipped to 1 of 3; no bigram
        (S("a b a b"), S("a b a b"), {"max_n": 2**64 - 1}, 1.0),  # huge max_n costs nothing
        (S("é 😀 é"), S("é 😀"), {"max_n": 2}, math.sqrt(2 / 3 * 1 / 2)),
    ],
)
def test_bleu_score(cand, ref, kwargs, expected):
    assert v.bleu_score(cand, ref, **kwargs) == pytest.approx(expected, rel=1e-15)


@pytest.mark.parametrize(
    "cands, refs, expected",
    [
        ([], [], 0.0),
        ([S("a b")], [S("a b"), S("c")], 0.0),
        ([[]], [S("a")], 0.0),
        ([S("the cat sat")], [S("the cat")], math.sqrt(1 / 3)),
        # Sums first: unigrams (2 + 1) / (3 + 2), bigrams 1 / 2 (the second pair has no order 2).
        ([S("the cat sat"), S("a b")], [S("the cat"), S("a")],
         math.sqrt(3 / 5 * 1 / 2) * 1.0),
    ],
)
def test_corpus_bleu(cands, refs, expected):
    assert v.corpus_bleu(cands, refs) == pytest.approx(expected, rel=1e-15)


_tokens = st.lists(st.sampled_from(["a", "b", "c", "é", "😀"]), max_size=12)


@settings(max_examples=200, deadline=None)
@given(st.lists(st.tuples(_tokens, _tokens), max_size=6), st.integers(0, 6))
def test_corpus_bleu_matches_plain_counting(pairs, max_n):
    cands = [p[0] for p in pairs]
    refs = [p[1] for p in pairs]
    assert v.corpus_bleu(cands, refs, max_n) == pytest.approx(plain_corpus_bleu(cands, refs, max_n))
    if pairs:
        cand, ref = pairs[0]
        assert v.bleu_score(cand, ref, max_n) == pytest.approx(
            plain_corpus_bleu([cand], [ref], max_n))


@pytest.mark.parametrize(
    "fn, args, error",
    [
        (v.bleu_score, ("the cat", ["the"]), TypeError),
        (v.bleu_score, (["the"], {"the"}), TypeError),
        (v.bleu_score, (["the"], ["the"], -1), OverflowError),
        (v.corpus_bleu, (["the cat"], [["the"]]), TypeError),
        (v.corpus_bleu, ([["the", 1]], [["the"]]), TypeError),
    ],
)
def test_bleu_conversion_errors(fn, args, error):
    with pytest.raises(error) as info:
        fn(*args)
    assert any("while processing" in n for n in getattr(info.value, "__notes__", []))


def test_docstrings():
    assert v.bleu_score.__doc__.endswith(
        "Compute BLEU score for one candidate against one reference.")
    assert v.corpus_bleu.__doc__.endswith("Compute corpus-level BLEU score.")
    assert v.bleu_score.__text_signature__ == "(candidate, reference, max_n=4)"


def test_long_shared_passages_at_many_orders_meet_a_work_limit():
    # Every order of two equal texts shares every n-gram: 20,000 tokens with max_n = 10^6
    # used to sort 400 million positions (minutes); now the work is counted and refused.
    from _isolated import run_isolated

    out = run_isolated("""
        from morvane import bleu_score, corpus_bleu
        text = ["w%d" % (i % 500) for i in range(20_000)]
        try:
            bleu_score(text, text, 10**6)
        except ValueError as e:
            print(e)
        print(bleu_score(text, text), bleu_score(text[:3000], text[:3000], 10**6))
        # the limit grows with the input: many sentences at the usual orders always fit
        print(corpus_bleu([text[i:i + 40] for i in range(0, 20_000, 40)] * 40,
                          [text[i:i + 40] for i in range(0, 20_000, 40)] * 40))
    """, timeout=20)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == [
        "BLEU work limit: more than 20640000 n-gram positions to compare (20000000 + 16 per "
        "token); long shared passages need a smaller max_n",
        "1.0 1.0",
        "1.0",
    ]


@settings(max_examples=100, deadline=None)
@given(st.lists(st.sampled_from(["a", "b"]), max_size=40), st.integers(0, 50))
def test_repetitive_texts_at_high_orders_match_plain_counting(tokens, max_n):
    # long shared runs keep many n-grams alive from order to order
    ref = tokens[3:] + tokens[:3]
    assert v.bleu_score(tokens, ref, max_n) == pytest.approx(
        plain_corpus_bleu([tokens], [ref], max_n), rel=1e-15)


def test_a_signal_handler_that_changes_the_tokens_during_scoring_is_harmless():
    from _isolated import run_isolated

    out = run_isolated("""
        import signal
        from morvane import corpus_bleu
        cands = [["w%d" % (i % 97) for i in range(j, j + 30)] for j in range(200_000)]
        refs = [list(c) for c in cands]
        cleared = []
        def handler(signum, frame):
            if not cleared:  # once: clearing 200,000 lists outlasts the timer's interval
                cleared.append(1)
                for c in cands:
                    c.clear()
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.005, 0.005)
        score = corpus_bleu(cands, refs, 30)
        signal.setitimer(signal.ITIMER_REAL, 0)
        print(score)
    """, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "1.0"
