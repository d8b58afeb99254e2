"""N-gram language models (MLE, Lidstone, Laplace) and the unigram-count models."""

import copy
import math
import os
import pickle
import random
import signal
import struct
from collections import Counter, defaultdict

import pytest

from _isolated import run_interrupted, run_isolated
from morvane import _velkor as v
from _state import leb

AB = [["a", "b"]]
NGRAM = ("MLE", "Laplace", "Lidstone")
UNIGRAM = ("KneserNeyInterpolated", "WittenBellInterpolated", "StupidBackoff")


def make(name, order=2, *extra):
    if name == "Lidstone" and not extra:
        extra = (0.5,)
    return getattr(v, name)(order, *extra)


def fitted(name, sents=AB, order=2, *extra):
    m = make(name, order, *extra)
    m.fit(sents)
    return m


# --- worked examples -------------------------------------------------------------------------


@pytest.mark.parametrize(
    "model, word, context, expected",
    [
        (("MLE",), "a", None, 1.0),
        (("MLE",), "b", ["a"], 1.0),
        (("MLE",), "c", ["a"], 0.0),
        (("MLE",), "a", ["zz"], 0.0),
        (("MLE",), "b", ["<s>", "a"], 0.0),  # longer than k: an unseen context
        (("Laplace",), "b", ["a"], 0.4),
        (("Laplace",), "b", ["zz"], 0.25),
        (("Lidstone", 2, 0.5), "b", ["a"], 0.5),
        (("Lidstone", 2, 0.5), "b", ["zz"], 0.25),
        (("KneserNeyInterpolated",), "a", None, 0.25),
        (("KneserNeyInterpolated",), "zz", None, 0.1875),
        (("WittenBellInterpolated",), "a", None, 0.25),
        (("WittenBellInterpolated",), "zz", None, 0.125),
        (("StupidBackoff",), "a", None, 0.25),
        (("StupidBackoff",), "zz", None, 0.05),
        (("StupidBackoff", 2, 0.8), "zz", None, 0.1),
        (("StupidBackoff",), "<s>", None, 0.25),
    ],
)
def test_worked_examples(model, word, context, expected):
    name, *rest = model
    m = fitted(name, AB, *(rest or [2]))
    assert m.score(word, context) == expected
    log = m.logscore(word, context)
    assert log == (math.log(expected) if expected > 0 else -math.inf)


@pytest.mark.parametrize("name", NGRAM + UNIGRAM)
def test_unfitted_models_score_zero(name):
    m = make(name)
    assert (m.fitted(), m.vocab_size(), m.score("a"), m.logscore("a", None)) == (
        False, 0, 0.0, -math.inf)
    m.fit([])
    assert m.fitted()


def test_vocabulary_and_accessors():
    m = fitted("MLE", [["a", "b"], ["b", "c"]], 3)
    assert (m.order(), m.vocab_size(), m.fitted()) == (3, 5, True)
    assert fitted("KneserNeyInterpolated", AB).vocab_size() == 4  # <s> a b </s>
    assert fitted("KneserNeyInterpolated", AB, 1).vocab_size() == 3  # no padding at order 1


@pytest.mark.parametrize("order", [0, 1])
def test_orders_zero_and_one_count_under_the_empty_context(order):
    m = fitted("MLE", [["a", "b", "a"]], order)
    assert m.score("a") == 2 / 4  # the </s> of the sentence is counted too
    assert m.score("a", []) == 0.5
    assert m.score("a", ["b"]) == 0.0
    for name in UNIGRAM:
        u = fitted(name, [["a", "b", "a"]], order)
        assert u.score("a") == 0.5 and u.vocab_size() == 3


def test_lidstone_with_zero_gamma_gives_nan_for_unseen_contexts():
    m = fitted("Lidstone", AB, 2, 0.0)
    assert math.isnan(m.score("a", ["zz"]))
    assert m.logscore("a", ["zz"]) == -math.inf


def test_refit_doubles_counts_and_keeps_the_vocabulary():
    m = fitted("MLE", [["a", "b"], ["a", "c"]])
    m.fit([["a", "b"], ["a", "c"]])
    assert m.vocab_size() == 5 and m.score("b", ["a"]) == 0.5
    k = fitted("KneserNeyInterpolated", AB)
    k.fit(AB)
    assert k.vocab_size() == 4 and k.score("a") == max(2 - 0.75, 0) / 8 + (4 * 0.75 / 8) / 4


@pytest.mark.parametrize("name", UNIGRAM)
def test_unigram_models_ignore_the_context(name):
    m = fitted(name, [["a", "b", "a"]], 3)
    for ctx in (None, [], ["a"], ["zz", "yy", "xx"]):
        assert m.score("a", ctx) == m.score("a")
        assert m.logscore("b", ctx) == m.logscore("b", None)
    with pytest.raises(TypeError):
        m.logscore("a")  # the context of logscore is required


def test_context_words_containing_spaces_do_not_alias_longer_contexts():
    # Joined with spaces, the word "a b" and the context ["a", "b"] would share one key.
    m = fitted("MLE", [["a b", "c"]], 3)
    assert m.score("c", ["<s>", "a b"]) == 1.0
    assert m.score("c", ["a", "b"]) == 0.0
    assert m.score("c", ["a b"]) == 1.0
    m = fitted("MLE", [["x", "a", "b", "c"]], 3)
    assert m.score("c", ["a", "b"]) == 1.0
    assert m.score("c", ["a b"]) == 0.0


# --- against a straightforward computation on real text ---------------------------------------


@pytest.fixture(scope="module")
def gloss_sentences(wordnet_dir):
    sents = []
    with open(os.path.join(wordnet_dir, "data.verb"), encoding="utf-8") as f:
        for line in f:
            bar = line.find("| ")
            if not line.startswith("  ") and bar >= 0:
                sents.append(line[bar + 2:].split())
            if len(sents) == 3000:
                break
    return sents


class Reference:
    """The n-gram counts kept the plain way: a Counter per context tuple."""

    def __init__(self, order, sents):
        self.k = order - 1 if order >= 2 else 0
        self.vocab = {"<s>": None, "</s>": None}
        self.counts = defaultdict(Counter)
        for s in sents:
            padded = ["<s>"] * self.k + s + ["</s>"]
            for p in range(self.k, len(padded)):
                self.vocab.setdefault(padded[p])
                self.counts[tuple(padded[p - self.k:p])][padded[p]] += 1

    def key(self, ctx):
        ctx = list(ctx or [])
        return tuple(["<s>"] * max(0, self.k - len(ctx)) + ctx)

    def score(self, kind, word, ctx, gamma=0.5):
        key, V = self.key(ctx), max(len(self.vocab), 1)
        if key not in self.counts:
            return {"MLE": 0.0, "Laplace": 1 / V, "Lidstone": gamma / (gamma * V)}[kind]
        c, S = self.counts[key][word], sum(self.counts[key].values())
        if kind == "MLE":
            return c / S if S > 0 else 0.0
        if kind == "Laplace":
            return (c + 1) / (S + V)
        return (c + gamma) / (S + gamma * V)  # gamma * V is exact here, so no fma is needed


def probes(sents, k):
    flat = [w for s in sents[:300] for w in s]
    out = []
    for i in range(0, len(flat) - k, 7):
        out.append((flat[i + k], flat[i:i + k]))
        out.append(("zz-unseen", flat[i:i + k]))
        out.append((flat[i], flat[i + 1:i + k] + ["zz-unseen"]))
        out.append((flat[i + k], flat[i + 1:i + k]))  # shorter: left-padded
    return out


@pytest.mark.parametrize("order", [1, 2, 3, 4])
@pytest.mark.parametrize("kind", NGRAM)
def test_ngram_scores_equal_a_plain_computation(gloss_sentences, order, kind):
    ref = Reference(order, gloss_sentences)
    m = fitted(kind, gloss_sentences, order)
    assert m.vocab_size() == len(ref.vocab)
    for word, ctx in probes(gloss_sentences, max(order - 1, 0)):
        assert m.score(word, ctx) == ref.score(kind, word, ctx), (word, ctx)


@pytest.mark.parametrize("order", [1, 3])
def test_unigram_scores_equal_a_plain_computation(gloss_sentences, order):
    pad = max(order - 1, 0)
    counts = Counter(t for s in gloss_sentences for t in ["<s>"] * pad + s + ["</s>"])
    N, B = sum(counts.values()), len(counts)
    models = {name: fitted(name, gloss_sentences, order) for name in UNIGRAM}
    for word in list(counts)[:500] + ["zz-unseen"]:
        c = counts[word]
        kn = max(c - 0.75, 0) / N + (B * 0.75 / N) * (1 / B)
        wb = c / N if c else 1 / (N + B)
        sb = c / N if c else 0.4 / (N + B)
        got = [models[n].score(word) for n in UNIGRAM]
        assert got == [kn, wb, sb], word


# --- generation --------------------------------------------------------------------------------


def test_generate_follows_the_only_path():
    m = fitted("MLE", AB)
    assert m.generate(3) == ["a", "b", "</s>"]
    assert make("MLE").generate(3) == [] and m.generate(0) == []


def test_generate_uses_only_the_last_k_seed_words_and_counts_distinct_words():
    m = fitted("MLE", [["x", "a", "b"], ["y", "a", "c"], ["q", "r"]], 2)
    assert m.generate(1, ["r", "x"]) == ["a"]  # only "x" forms the context
    seen = Counter(m.generate(1, ["a"])[0] for _ in range(400))
    assert set(seen) == {"b", "c"}
    unseen = Counter(m.generate(1, ["zz"])[0] for _ in range(600))
    assert set(unseen) <= {"<s>", "</s>", "x", "a", "b", "y", "c", "q", "r"} and len(unseen) > 5


def test_random_seed_makes_generation_repeatable(gloss_sentences):
    m = fitted("Laplace", gloss_sentences[:500], 3)
    a = m.generate(50, ["the"], 7)
    assert a == m.generate(50, ["the"], 7) and len(a) == 50
    assert a != m.generate(50, ["the"], 8)


def test_generate_refuses_huge_requests_before_allocating():
    m = fitted("MLE", AB)
    with pytest.raises(ValueError, match="num_words must be at most 10000000, got 1000000000"):
        m.generate(10**9)
    with pytest.raises((OverflowError, ValueError)):
        m.generate(-1)


# --- errors, state, pickling -------------------------------------------------------------------


@pytest.mark.parametrize(
    "call, note",
    [
        (lambda m: m.fit("ab"), "sentences"),
        (lambda m: m.fit([["a"], "ab"]), "sentences"),
        (lambda m: m.fit([["a"], ["b", 3]]), "sentences"),
        (lambda m: m.fit({("a",)}), "sentences"),
        (lambda m: m.score(3), "word"),
        (lambda m: m.score("a", "ab"), "context"),
        (lambda m: m.score("a", ["a", None]), "context"),
        (lambda m: m.generate(2, [1]), "text_seed"),
        (lambda m: m.generate(2, None, -1), "random_seed"),
    ],
)
def test_conversion_errors_name_the_argument_and_change_nothing(call, note):
    m = fitted("MLE", AB)
    before = (m.vocab_size(), m.score("b", ["a"]))
    with pytest.raises((TypeError, OverflowError, ValueError)) as e:
        call(m)
    assert f"while processing '{note}'" in getattr(e.value, "__notes__", [])
    assert (m.vocab_size(), m.score("b", ["a"])) == before
    fresh = make("KneserNeyInterpolated")
    with pytest.raises(TypeError):
        fresh.fit([["a"], [1]])
    assert not fresh.fitted() and fresh.vocab_size() == 0


def test_tuples_and_other_sequences_are_accepted():
    m = make("MLE", 3)
    m.fit((("a", "b"), ["c"]))
    assert m.score("b", ("<s>", "a")) == 1.0 and m.score("b", range(0)) == m.score("b")


@pytest.mark.parametrize(
    "name, extra, text",
    [
        ("MLE", (), "MLE(3)"),
        ("Laplace", (), "Laplace(3)"),
        ("Lidstone", (0.25,), "Lidstone(3, 0.25)"),
        ("KneserNeyInterpolated", (), "KneserNeyInterpolated(3, discount=0.75)"),
        ("WittenBellInterpolated", (), "WittenBellInterpolated(3)"),
        ("StupidBackoff", (0.5,), "StupidBackoff(3, alpha=0.5)"),
    ],
)
def test_pickle_copy_and_repr_keep_a_fitted_model(gloss_sentences, name, extra, text):
    m = make(name, 3, *extra)
    assert repr(m) == text
    for clone in (pickle.loads(pickle.dumps(m)), copy.copy(m)):
        assert repr(clone) == text and not clone.fitted()
    m.fit(gloss_sentences[:400])
    words = [w for s in gloss_sentences[:20] for w in s] + ["zz"]
    ctxs = [None, ["the"], ["of", "the"], ["zz"]]
    want = [m.score(w, c) for w in words for c in ctxs]
    for clone in (pickle.loads(pickle.dumps(m)), copy.copy(m), copy.deepcopy(m)):
        assert type(clone) is type(m) and repr(clone) == text
        assert clone.vocab_size() == m.vocab_size() and clone.fitted()
        assert [clone.score(w, c) for w in words for c in ctxs] == want
        clone.fit([["zz"]])
        assert clone.score("zz") != m.score("zz") or name == "MLE"  # independent copies


@pytest.mark.parametrize("name", NGRAM + UNIGRAM)
@pytest.mark.parametrize("state", [b"", b"\x01", b"\x07junk", b"\x01\x01\x02\x03<s>\x04</s>\xff"])
def test_malformed_state_is_refused_and_changes_nothing(name, state):
    m = fitted(name, AB)
    before = m.score("a")
    with pytest.raises(ValueError, match=f"invalid state for {name}"):
        m.__setstate__((1, state))
    for bad in ("text", state, (2, state), (1, "text")):
        with pytest.raises(ValueError):
            m.__setstate__(bad)
    assert m.score("a") == before and m.vocab_size() == 4


def test_state_of_another_order_is_refused():
    state = fitted("MLE", AB, 3).__reduce__()[2]
    m = make("MLE", 2)
    with pytest.raises(ValueError, match="order"):
        m.__setstate__(state)


def test_a_fitted_state_for_an_order_that_cannot_be_fitted_is_refused():
    # scoring such a model asked for 4 * 10^18 bytes (an empty MemoryError)
    m = make("MLE", 10**18)
    state = b"\x01" + leb(10**18 - 1) + b"\x02\x03<s>\x04</s>\x00"  # fitted, k, vocabulary
    with pytest.raises(ValueError, match="fitted state for an order that cannot be fitted"):
        m.__setstate__((1, state))
    assert not m.fitted() and m.score("a", ["b"]) == 0.0 and m.generate(2) == []


def test_fit_is_exclusive_and_scoring_shared():
    # A signal handler runs while fit polls for Ctrl-C; it may score (a shared borrow) only
    # before or after the fit, never while the fit holds the model.
    m = fitted("MLE", AB)
    sents = [["w%d" % (i % 999), "x", "y"] for i in range(600_000)]

    def handler(signum, frame):
        m.score("a")

    old = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
    try:
        with pytest.raises(RuntimeError, match="Already mutably borrowed"):
            m.fit(sents)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    assert m.score("b", ["a"]) == 1.0 and m.vocab_size() == 4


@pytest.mark.slow
def test_a_million_sentences_fit_linearly():
    m = make("MLE", 3)
    sents = [["w%d" % (i % 5000), "x", "y%d" % (i % 7)] for i in range(1_000_000)]
    m.fit(sents)
    assert m.vocab_size() == 2 + 5000 + 1 + 7
    assert m.score("x", ["w1"]) == 1.0
    # w1 opens the sentences i = 1 + 5000 j (200 of them); y3 ends those with j % 7 == 1 (29)
    assert m.score("w1") == 200 / 1_000_000
    assert m.score("y3", ["w1", "x"]) == 29 / 200
    assert m.score("</s>", ["x", "y3"]) == 1.0 and m.score("x", ["x", "y3"]) == 0.0
    assert m.generate(3, ["w1"], 5)[0] == "x"


def test_huge_orders_cost_no_more_than_small_ones():
    k = make("KneserNeyInterpolated", 10**18)
    k.fit([["a"]])
    assert k.vocab_size() == 3 and k.score("a") > 0
    w = make("WittenBellInterpolated", 5)
    w.fit([["a"]])
    assert w.score("<s>") == 4 / 6 and w.vocab_size() == 3
    m = make("MLE", 10**18)
    with pytest.raises(ValueError, match="order must be at most 1024 to fit a model, got "):
        m.fit([["a"]])
    assert not m.fitted() and m.generate(3) == [] and m.score("a", ["b"]) == 0.0


# --- high orders: contexts share their storage ------------------------------------------------


def random_sentences(rng, count, words):
    # literal "<s>" tokens and empty sentences meet the padding, which is not stored
    return [[rng.choice(words) for _ in range(rng.randrange(0, 9))] for _ in range(count)]


@pytest.mark.parametrize("order", [3, 5, 12])
def test_high_orders_match_a_plain_computation_across_fits_and_pickles(order):
    rng = random.Random(order)
    words = ["a", "b", "c", "<s>", "é"]
    batches = [random_sentences(rng, 30, words) for _ in range(3)]
    m = make("Laplace", order)
    for batch in batches[:2]:
        m.fit(batch)
    m = pickle.loads(pickle.dumps(m))  # the copy goes on from the saved layout
    m.fit(batches[2])
    ref = Reference(order, [s for b in batches for s in b])
    k = order - 1
    for sent in random_sentences(rng, 60, words + ["zz"]):
        for cut in range(len(sent) + 1):
            ctx = sent[max(0, cut - k):cut]
            for word in words + ["</s>", "zz"]:
                assert m.score(word, ctx) == ref.score("Laplace", word, ctx), (word, ctx)
    assert m.vocab_size() == len(ref.vocab)


def earlier_layout(ref):
    """The state as models saved it before contexts shared their storage: k ids a context."""
    words = list(ref.vocab)
    index = {w: i for i, w in enumerate(words)}
    out = bytearray(b"\x01" + leb(ref.k) + leb(len(words)))
    for w in words:
        out += leb(len(w.encode())) + w.encode()
    out += leb(len(ref.counts))
    for ctx, followers in ref.counts.items():
        out += b"".join(leb(index[w]) for w in ctx) + leb(len(followers))
        for w, c in followers.items():
            out += leb(index[w]) + struct.pack("<d", c)
    return bytes(out)


@pytest.mark.parametrize("order", [2, 4, 9])
def test_states_saved_in_the_earlier_layout_still_load(order):
    sents = random_sentences(random.Random(1), 40, ["a", "b", "c", "<s>"])
    ref = Reference(order, sents)
    m = make("MLE", order)
    m.__setstate__((1, earlier_layout(ref)))
    again = pickle.loads(pickle.dumps(m))  # saved in today's layout
    assert pickle.dumps(again) == pickle.dumps(m)
    for model in (m, again):
        assert model.vocab_size() == len(ref.vocab)
        for sent in sents:
            for cut in range(len(sent) + 1):
                ctx = sent[max(0, cut - order + 1):cut]
                for word in ("a", "b", "<s>", "</s>"):
                    assert model.score(word, ctx) == ref.score("MLE", word, ctx)


def test_a_high_order_model_grows_with_its_text_not_with_the_order():
    # 100,000 distinct words at order 1024 used to take 550 MB and pickle to 290 MB
    out = run_isolated("""
        import pickle, morvane
        m = morvane.MLE(1024)
        m.fit([["w%d" % i for i in range(100000)]])
        m.fit([["w%d" % i] for i in range(20000)])
        state = pickle.dumps(m)
        copy = pickle.loads(state)
        ctx = ["w%d" % i for i in range(1000, 2023)]
        first = ["w%d" % i for i in range(8)]
        print(len(state) < 8_000_000, copy.score("w2023", ctx), copy.score("</s>", ["w7"]),
              copy.score("w8", first), copy.score("w8", ["w7"]))
    """, timeout=60, memory_mb=300)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "1.0", "1.0", "1.0", "0.0"]


# --- a failed or interrupted call changes nothing ----------------------------------------------


class Stop(Exception):
    pass


@pytest.mark.parametrize("name", NGRAM + UNIGRAM)
@pytest.mark.parametrize("call", [
    lambda m: m.fit([["a"], ["b", 3]]),
    lambda m: m.fit([["a"], "ab"]),
    lambda m: m.fit(5),
    lambda m: m.__setstate__((1, b"\x01\x01\x02\x03<s>\x04</s>\xff")),
    lambda m: m.__setstate__((1, b"\x02\x01\x02\x02\x03<s>\x04</s>\x01\x05")),
    lambda m: m.__setstate__((2, b"")),
    lambda m: m.__setstate__("text"),
])
def test_failed_calls_leave_the_model_as_it_was(name, call):
    m = fitted(name, [["a", "b", "c"], ["b"]], 3)
    before = pickle.dumps(m)
    with pytest.raises((TypeError, ValueError)):
        call(m)
    assert pickle.dumps(m) == before


def test_a_signal_handler_that_raises_during_fit_leaves_the_model_as_it_was():
    import signal

    m = fitted("MLE", [["a", "b", "c"]], 6)
    before = pickle.dumps(m)
    sents = [["w%d" % (i % 997), "x%d" % (i % 13), "y"] for i in range(300_000)]

    def handler(signum, frame):
        raise Stop

    old = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        with pytest.raises(Stop):
            for _ in range(100):  # far more work than the timer allows
                m.fit(sents)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    assert pickle.dumps(m) == before


# One call of seconds, signalled early in it: a model that ignores the signal finishes the
# call (and changes) before KeyboardInterrupt arrives, or runs past the timeout.
INTERRUPTED = """
    import pickle, morvane
    {setup}
    before = pickle.dumps(m)
    print("ready", flush=True)
    try:
        {call}
        print("finished")
    except KeyboardInterrupt:
        print("interrupted", pickle.dumps(m) == before)
"""


@pytest.mark.parametrize("setup, call", [
    # 4 million tokens at order 200: about 3 s
    ("m = morvane.MLE(200); m.fit([['a', 'b']])\n"
     "    w = ['w%d' % i for i in range(5000)]\n"
     "    sents = [[w[(j * 7919 + i * i * 31) % 5000] for i in range(40)] for j in range(100_000)]",
     "m.fit(sents)"),
    # 10 million steps of 1,000 ids: about 20 s
    ("m = morvane.MLE(1000); m.fit([['a', 'b', 'c']])", "m.generate(10_000_000)"),
    # 4 million n-grams of 499 context words, scored without the interpreter lock: about 5 s
    ("m = morvane.MLE(500); m.fit([['w%d' % i for i in range(600)]])\n"
     "    sents = [['w%d' % (i % 600) for i in range(40)]] * 100_000",
     "m.perplexity(sents)"),
])
def test_ctrl_c_stops_long_calls_and_changes_nothing(setup, call):
    code, out, err, seconds = run_interrupted(INTERRUPTED.format(setup=setup, call=call),
                                              delay=0.3, timeout=10, memory_mb=1000)
    assert out.split() == ["ready", "interrupted", "True"], err


def test_a_signal_handler_that_changes_the_sentences_during_fit_is_harmless():
    # Fitting runs signal handlers as it checks for Ctrl-C; one that empties the caller's
    # lists must not leave the fit reading freed items.
    out = run_isolated("""
        import signal, morvane
        w = ["w%d" % i for i in range(1000)]
        sents = [[w[i % 1000], w[(i * 7) % 1000], "x%d" % i] for i in range(300_000)]
        calls = []
        def handler(signum, frame):
            # A few runs are enough; a handler slower than its timer (on a busy host) must not
            # keep the fit re-entering it.
            calls.append(1)
            if len(calls) >= 3:
                signal.setitimer(signal.ITIMER_REAL, 0)
            for s in sents[::2]:
                s.clear()
            sents[100_000:] = []
        signal.signal(signal.SIGALRM, handler)
        for model in (morvane.MLE(3), morvane.WittenBellInterpolated(3)):
            calls.clear()
            signal.setitimer(signal.ITIMER_REAL, 0.005, 0.005)
            model.fit(sents)
            print(model.fitted())
        signal.setitimer(signal.ITIMER_REAL, 0)
    """, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "True"]


@pytest.mark.parametrize("fit", [
    "morvane.MLE(3).fit(sents)",
    "morvane.KneserNeyInterpolated(2).fit(sents)",
    "morvane.BigramCollocationFinder.from_words(sents[0])",
])
def test_a_signal_handler_that_empties_the_argument_during_the_call_changes_nothing(fit):
    # The call reads the lists in place: the words it views must outlive a handler that drops
    # every one of them (and fills the freed memory with other strings) while it counts.
    out = run_isolated(f"""
        import gc, signal, morvane
        def make():
            rows = [["w%d" % (i % 5003), "x%d" % (i % 7)] for i in range(200_000)]
            rows[0] = ["v%d" % i for i in range(200_000)]
            return [tuple(r) if i % 3 == 0 else r for i, r in enumerate(rows)]
        sents = make()
        expected = {fit}
        junk = []
        def handler(signum, frame):
            signal.setitimer(signal.ITIMER_REAL, 0)
            for r in sents:
                if isinstance(r, list):
                    r[:] = ["?" * 40 + str(j) for j in range(len(r))]
            sents[:] = [("z",)] * len(sents)
            gc.collect()
            junk.append(["#" * 30 + str(j) for j in range(50_000)])
        sents = make()
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.002)  # first run at the call's first poll
        got = {fit}
        print(len(junk) == 1, got.__getstate__() == expected.__getstate__())
    """, timeout=120, memory_mb=2000)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "True"]


# --- entropy and perplexity -------------------------------------------------------------------


def plain_entropy(m, sents):
    """The n-grams of the padded sentences scored one by one with logscore, in order."""
    k = max(m.order() - 1, 0)
    total, n = 0.0, 0
    for s in sents:
        padded = ["<s>"] * k + list(s) + ["</s>"]
        for p in range(k, len(padded)):
            total += -m.logscore(padded[p], padded[p - k:p]) / math.log(2)
            n += 1
    return total / n


@pytest.mark.parametrize("name", NGRAM + UNIGRAM)
@pytest.mark.parametrize("order", [1, 2, 3])
def test_entropy_and_perplexity_equal_a_loop_over_logscore_to_the_bit(gloss_sentences, name,
                                                                      order):
    train, test = gloss_sentences[:2500], gloss_sentences[2500:]
    m = fitted(name, train, order)
    for sents in (train[:200], test):
        h = m.entropy(sents)
        expected = plain_entropy(m, sents)
        if name == "MLE" and sents is test:
            assert h == math.inf  # an unseen n-gram has probability 0
        else:
            assert math.isfinite(h) and h > 0
        assert h == expected
        assert m.perplexity(sents) == 2 ** expected


@pytest.mark.parametrize("name", NGRAM + UNIGRAM)
def test_entropy_edge_cases(name):
    m = fitted(name)
    # An empty sentence still has its "</s>" n-gram.
    assert m.entropy([[]]) == plain_entropy(m, [[]])
    with pytest.raises(ValueError, match="no sentences"):
        m.entropy([])
    with pytest.raises(TypeError, match="while processing 'sentences'"):
        m.perplexity([["a", 3]])
    assert make(name).perplexity(AB) == math.inf  # an unfitted model scores 0
    assert fitted("MLE").perplexity([["a", "zz"]]) == math.inf
    assert "inf" in m.perplexity.__doc__


def test_perplexity_releases_the_interpreter_lock():
    import threading

    m = fitted("MLE", [["w%d" % (i % 50) for i in range(j, j + 30)] for j in range(2000)], 3)
    sents = [["w%d" % (i % 50) for i in range(j, j + 30)] for j in range(20_000)] * 5
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.001)

    t = threading.Thread(target=ticker)
    t.start()
    before = len(ticks)
    for _ in range(3):
        m.perplexity(sents)
    during = len(ticks) - before
    stop.set()
    t.join()
    assert during > 5  # the other thread ran while the scores were computed


# --- merging models -------------------------------------------------------------------------------


def same_model(a, b, sents):
    """Score for score: every n-gram of the sentences, a few other words after each of their
    contexts, the vocabulary size, seeded generation and perplexity."""
    assert a.vocab_size() == b.vocab_size() and a.fitted() == b.fitted()
    k = max(a.order() - 1, 0)
    others = sorted({w for s in sents for w in s})[:15] + ["<s>", "</s>", "unseen"]
    probes = set()
    for s in sents:
        padded = ["<s>"] * k + list(s) + ["</s>"]
        for p in range(k, len(padded)):
            probes.add((padded[p], tuple(padded[p - k:p])))
    for c in {c for _, c in probes} | {("unseen",) * k}:
        probes.update((w, c) for w in others)
    for w, c in sorted(probes):
        assert a.score(w, list(c)) == b.score(w, list(c)), (w, c)
    assert a.perplexity(sents) == b.perplexity(sents)
    if hasattr(a, "generate"):
        assert a.generate(50, random_seed=7) == b.generate(50, random_seed=7)


@pytest.mark.parametrize("name", NGRAM + UNIGRAM)
@pytest.mark.parametrize("order", [1, 2, 4])
def test_merged_models_equal_one_fit_on_all_sentences(gloss_sentences, name, order):
    sents = gloss_sentences[:200]
    whole = fitted(name, sents, order)
    parts = [fitted(name, sents[i:i + 50], order) for i in range(0, 200, 50)]
    added = (parts[0] + parts[1]) + (parts[2] + parts[3])
    updated = make(name, order)
    for p in parts:
        updated.update(p)
    same_model(added, whole, sents)
    same_model(updated, whole, sents)
    # Both operands of + are unchanged.
    same_model(parts[0], fitted(name, sents[:50], order), sents[:50])
    # Through pickling, as the workers send them back.
    same_model(pickle.loads(pickle.dumps(added)), whole, sents)


@pytest.mark.parametrize("name", NGRAM + UNIGRAM)
def test_merging_with_itself_or_an_unfitted_model(name):
    m = fitted(name, [["a", "b", "c"], ["b"]], 3)
    m.update(m)
    same_model(m, fitted(name, [["a", "b", "c"], ["b"]] * 2, 3), [["a", "b", "c"], ["b"]])
    same_model(m + make(name, 3), m, [["a", "b"]])
    u = make(name, 3)
    u.update(make(name, 3))
    assert not u.fitted()
    assert (make(name, 3) + m).fitted()


@pytest.mark.parametrize("a, b, error, match", [
    (lambda: make("MLE", 2), lambda: make("MLE", 3), ValueError, "order 3 into one of order 2"),
    (lambda: make("Lidstone", 2, 0.5), lambda: make("Lidstone", 2, 0.1), ValueError, "gamma"),
    (lambda: make("KneserNeyInterpolated", 2), lambda: make("KneserNeyInterpolated", 2, 0.5),
     ValueError, "discount"),
    (lambda: make("StupidBackoff", 2), lambda: make("StupidBackoff", 2, 0.1), ValueError,
     "alpha"),
    (lambda: make("StupidBackoff", 2), lambda: make("StupidBackoff", 3), ValueError, "order"),
    (lambda: make("MLE", 2), lambda: make("Laplace", 2), TypeError, "MLE"),
    (lambda: make("MLE", 2), lambda: [["a"]], TypeError, "MLE"),
])
def test_models_of_another_class_order_or_parameter_are_refused(a, b, error, match):
    x = a()
    x.fit([["a", "b"]])
    y = b()
    before = pickle.dumps(x)
    with pytest.raises(error, match=match):
        x.update(y)
    with pytest.raises((ValueError, TypeError)):
        x + y
    assert pickle.dumps(x) == before
