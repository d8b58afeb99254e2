"""HiddenMarkovModelTagger and TnT."""

import math
import pickle
import random
from collections import Counter

import pytest

from _isolated import run_interrupted, run_isolated
from morvane import _velkor as v
from _state import leb

AB = [[("a", "X"), ("b", "Y")]]


def hmm(data):
    t = v.HiddenMarkovModelTagger()
    t.train(data)
    return t


def tnt(data):
    t = v.TnT()
    t.train(data)
    return t


def test_hmm_viterbi_and_impossible_words():
    t = hmm(AB)
    assert t.tag(["a", "b"]) == [("a", "X"), ("b", "Y")]
    # b is impossible under X and a under Y: from the first word on every path is -inf, and
    # index 0 (the first tag by bytes) is chosen.
    assert t.tag(["b", "a"]) == [("b", "X"), ("a", "X")]
    # zz was never seen, but neither X -> X nor Y -> Y was: every path is still impossible.
    assert t.tag(["a", "zz", "b"]) == [("a", "X"), ("zz", "X"), ("b", "X")]
    # ("<s>", Y) was never observed: a lone b cannot start as Y.
    assert t.tag_sents([["a", "b"], [], ["b"]]) == [[("a", "X"), ("b", "Y")], [], [("b", "X")]]


ANIMALS = [[("the", "D"), ("dog", "N"), ("runs", "V")], [("a", "D"), ("cat", "N"), ("sleeps", "V")],
           [("dogs", "N"), ("sleep", "V")]]


@pytest.mark.parametrize("words, tags", [
    (["a", "zz"], "XY"),  # the transitions alone decide an unseen word
    (["zz"], "X"),
    (["zz", "b"], "XY"),
])
def test_hmm_unseen_word_takes_the_tag_the_transitions_give(words, tags):
    assert hmm(AB).tag(words) == list(zip(words, tags))


def test_hmm_unseen_words_mid_sentence_leave_the_rest_tagged():
    t = hmm(ANIMALS)
    assert [tag for _, tag in t.tag(["the", "zz", "sleeps"])] == ["D", "N", "V"]
    assert [tag for _, tag in t.tag(["a", "cat", "qq"])] == ["D", "N", "V"]
    assert [tag for _, tag in t.tag(["zz", "qq", "runs"])] == ["D", "N", "V"]
    # Sentences of seen words are tagged as before, impossible ones included.
    assert [tag for _, tag in t.tag(["dog", "the"])] == ["D", "D"]


def test_hmm_ties_go_to_the_first_tag_by_bytes():
    t = hmm([[("a", "b2")], [("a", "B1")], [("a", "é")]])
    assert t.tag(["a", "a"]) == [("a", "B1"), ("a", "B1")]


def test_hmm_context_decides():
    data = [[("I", "PRP"), ("can", "MD"), ("go", "VB")]] * 3 + [
        [("a", "DT"), ("can", "NN"), ("rusts", "VBZ")]
    ] * 2
    t = hmm(data)
    assert t.tag(["a", "can", "rusts"])[1] == ("can", "NN")
    assert t.tag(["I", "can", "go"])[1] == ("can", "MD")


def test_hmm_errors_and_retraining():
    t = v.HiddenMarkovModelTagger()
    for words in ([], ["a"]):
        with pytest.raises(ValueError, match="^Model not trained$"):
            t.tag(words)
    with pytest.raises(ValueError, match="^Model not trained$"):
        t.tag_sents([["a"]])
    with pytest.raises(ValueError, match="^No training data$"):
        t.train([])
    t.train([[]])
    assert t.tag([]) == []
    with pytest.raises(ValueError, match="^No tags in model$"):
        t.tag(["a"])
    with pytest.raises(ValueError, match="^No tags in model$"):
        t.tag_sents([[], ["a"]])  # the first error; no partial result
    t.train(AB)
    t.train([[("c", "Z")]])  # tags are replaced; estimates of earlier pairs stay
    assert t.tag(["c"]) == [("c", "Z")]
    with pytest.raises(TypeError) as e:
        t.train([[("a", "X", "extra")]])
    assert e.value.__notes__ == ["while processing 'sentences'"]


def test_tnt_spec_model():
    t = v.TnT()
    assert t.tag(["a", "b"]) == [("a", "NN"), ("b", "NN")] and t.tag([]) == []
    t.train(AB)
    assert t.tag(["a", "b"]) == [("a", "X"), ("b", "Y")]
    assert t.tag(["b", "a"]) == [("b", "Y"), ("a", "X")]
    t.train([[("a", "Y"), ("a", "Y"), ("b", "Y")]])
    # "<S>" and "<E>" are never the tag of a word.
    assert t.tag(["a", "zz"]) == [("a", "Y"), ("zz", "Y")]
    t.train([[("a", "X"), ("b", "Y")], [("<E>", "<E>")]])  # a gold tag spelled "<E>"
    assert all(tag in ("X", "Y") for _, tag in t.tag(["<E>", "zz", "a"]))
    for empty in ([], [[]]):
        t.train(empty)
        assert t.tag(["a", "b"]) == [("a", "NN"), ("b", "NN")]
    assert t.tag_sents([["a"], []]) == [[("a", "NN")], []]


def test_tnt_uses_trigram_context():
    data = [[("x", "A"), ("y", "B"), ("w", "C")]] * 3 + [[("z", "D"), ("y", "B"), ("w", "E")]] * 3
    t = tnt(data)
    assert t.tag(["x", "y", "w"])[2] == ("w", "C")
    assert t.tag(["z", "y", "w"])[2] == ("w", "E")


def test_tnt_many_tags_are_stored_sparsely():
    # 1,002 tags: dense trigram counts would take 8 GB.
    data = [[(f"w{i}", f"T{i}"), ("the", "DT")] for i in range(1000)]
    t = tnt(data)
    assert t.tag(["w7", "the"]) == [("w7", "T7"), ("the", "DT")]


def test_tnt_more_tags_than_16_bits_is_an_error_and_changes_nothing():
    t = tnt(AB)
    with pytest.raises(ValueError, match="16-bit"):
        t.train([[(f"w{i}", f"T{i}") for i in range(70_000)]])
    assert t.tag(["a", "b"]) == [("a", "X"), ("b", "Y")]


@pytest.mark.parametrize("make", [lambda: hmm([AB[0] * 2]), lambda: tnt(AB)])
def test_huge_sentence(make):
    out = make().tag(["a", "b"] * 500_000)
    assert len(out) == 1_000_000 and out[-1] == ("b", "Y")


def test_a_lattice_too_large_is_refused():
    # 250,000 words × 300 tags: 300 MB of back pointers, more than the 2^26 cells allowed.
    t = hmm([[(f"w{i}", f"T{i}") for i in range(300)]])
    with pytest.raises(ValueError, match="^sentence too long for this model: 250000 words × 300 "
                                         "tags exceeds 67108864 lattice cells$"):
        t.tag(["w1"] * 250_000)
    assert len(t.tag(["w1"] * 200_000)) == 200_000


@pytest.mark.parametrize("cls", [v.HiddenMarkovModelTagger, v.TnT])
def test_conversion_errors_name_the_argument(cls):
    t = cls()
    name = "words" if cls is v.TnT else "tokens"
    with pytest.raises(TypeError) as e:
        t.tag("ab")
    assert e.value.__notes__ == [f"while processing '{name}'"]
    with pytest.raises(TypeError) as e:
        t.train([["a"]])
    assert e.value.__notes__ == ["while processing 'sentences'"]


# ---------------------------------------------------------------------------------------------
# TnT decoding against a literal reading of its definition: every tag pair scanned at every
# position, ties to the lower tag. The decoder visits only the pairs seen in training one by
# one, so this checks that it keeps exactly the same path, ties and rounding included.

NEG = -math.inf


def tnt_counts(sents):
    """(tags, C(t), C(x, y), C(x, y, z), C(t, w), known words) as TnT.train counts them."""
    nonempty = [s for s in sents if s]
    tagset = {t for s in nonempty for _, t in s} | ({"<S>", "<E>"} if nonempty else set())
    tags = sorted(tagset, key=str.encode)
    idx = {t: i for i, t in enumerate(tags)}
    c1, c2, c3, wc = [0] * len(tags), Counter(), Counter(), Counter()
    for s in nonempty:
        for w, t in s:
            wc[idx[t], w] += 1
        seq = [idx["<S>"]] * 2 + [idx[t] for _, t in s] + [idx["<E>"]]
        for a, b, c in zip(seq, seq[1:], seq[2:]):
            c1[c] += 1
            c2[b, c] += 1
            c3[a, b, c] += 1
    return tags, c1, c2, c3, wc, {w.lower() for s in sents for w, _ in s}


def tnt_reference(model, words):
    tags, c1, c2, c3, wc, known = model
    T, n = len(tags), len(words)
    if n == 0 or T == 0:
        return [(w, "NN") for w in words]
    N, R = sum(c1), [0] * T
    for (x, _), c in c2.items():
        R[x] += c

    def emission(k, w):
        if c1[k] == 0 or tags[k] in ("<S>", "<E>"):
            return 0.0
        if (k, w) in wc:
            return wc[k, w] / c1[k]
        return (0.0001 if w.lower() in known else 0.001) / c1[k]

    def p(x, y):  # fma(0.5, T, R) is exact here: 0.5·T needs no rounding
        if R[x] > 0:
            return (float(c2.get((x, y), 0)) + 0.5) / (0.5 * T + float(R[x]))
        return (float(c1[y]) + 1.0) / (float(N) + T)

    def blended(z, x, y):  # fma(p, 0.5, 0.5·g) likewise
        if c2.get((y, z), 0) == 0:
            return p(y, z)
        g = (float(c3.get((x, y, z), 0)) + 0.5) / (0.5 * T + float(c2.get((x, y), 0)))
        return 0.5 * p(y, z) + 0.5 * g

    start, end = tags.index("<S>"), tags.index("<E>")
    delta, back = [NEG] * T, [[-1] * T for _ in words]
    for k in range(T):
        if emission(k, words[0]) > 0 and p(start, k) > 0:
            delta[k] = math.log(p(start, k)) + math.log(emission(k, words[0]))
    for i in range(1, n):
        cur = [NEG] * T
        for k in range(T):
            e = emission(k, words[i])
            if not e > 0:
                continue
            for l in range(T):
                if delta[l] > NEG:
                    tr = p(l, k) if i == 1 else blended(k, back[i - 1][l], l)
                    cand = delta[l] + math.log(tr) + math.log(e)
                    if cand > cur[k]:
                        cur[k], back[i][k] = cand, l
        delta = cur
    best, last = NEG, 0
    for l in range(T):
        if delta[l] + math.log(p(l, end)) > best:
            best, last = delta[l] + math.log(p(l, end)), l
    out = []
    for i in range(n - 1, -1, -1):
        out.append(tags[last])
        last = max(back[i][last], 0)
    return list(zip(words, reversed(out)))


def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    return bytes(out + bytes([n]))


def text(s):
    return varint(len(s.encode())) + s.encode()


def tnt_state(model):
    """The pickled state of a TnT with these counts."""
    tags, c1, c2, c3, wc, known = model
    out = varint(len(tags)) + b"".join(map(text, tags)) + b"".join(map(varint, c1))
    out += varint(len(c2)) + b"".join(varint(x << 16 | y) + varint(c) for (x, y), c in c2.items())
    out += varint(len(c3)) + b"".join(
        varint(a << 32 | b << 16 | c) + varint(n) for (a, b, c), n in c3.items())
    by_word = {}
    for (k, w), c in wc.items():
        by_word.setdefault(w, []).append(varint(k) + varint(c))
    out += varint(len(by_word)) + b"".join(
        text(w) + varint(len(kcs)) + b"".join(kcs) for w, kcs in by_word.items())
    return out + varint(len(known)) + b"".join(map(text, known))


def random_counts(rng):
    """Counts no training gives: tags without a row, sparse pairs and triples, many ties."""
    tags = sorted({"<S>", "<E>"} | {f"T{i}" for i in range(rng.randint(1, 6))})
    T, hi = len(tags), rng.choice([1, 2, 1000])
    c1 = [rng.choice([0, rng.randint(1, hi)]) for _ in tags]
    c1[tags.index("<S>")] = 0
    c2 = Counter({(x, y): rng.randint(1, hi) for x in range(T) for y in range(T)
                  if rng.random() < 0.4})
    c3 = Counter({(x, y, z): rng.randint(1, hi) for (y, z) in c2 for x in range(T)
                  if rng.random() < 0.3})
    wc = Counter({(k, w): rng.randint(1, hi) for k in range(T) if c1[k] for w in "abcd"
                  if rng.random() < 0.3})
    return tags, c1, c2, c3, wc, {w for w in "abcde" if rng.random() < 0.5}


def test_tnt_decoder_keeps_the_path_of_the_full_scan():
    rng = random.Random(5)
    for trial in range(400):
        if trial % 2:
            vocab = "abcde"[: rng.randint(1, 5)]
            ntags = rng.randint(1, 5)
            data = [[(rng.choice(vocab), f"T{rng.randrange(ntags)}")
                     for _ in range(rng.randint(0, 5))] for _ in range(rng.randint(1, 6))]
            t, model = tnt(data), tnt_counts(data)
        else:
            model = random_counts(rng)
            t = v.TnT()
            t.__setstate__((1, tnt_state(model)))
        for _ in range(4):
            words = [rng.choice(["a", "b", "c", "d", "e", "zz", "A"])
                     for _ in range(rng.randint(0, 6))]
            assert t.tag(words) == tnt_reference(model, words), (model, words)


def test_tnt_state_with_impossible_counts_is_refused():
    model = tnt_counts(AB)
    tags, c1, c2, c3, wc, known = model
    for bad in ([c1[:2] + [2**64 - 1] + c1[3:], c2, c3],  # N does not fit 64 bits
                [c1, Counter({**c2, (0, 2): 2**64 - 1, (0, 3): 1}), c3],  # nor R("<E>")
                [c1, Counter({**c2, (0, 3): 0}), c3],  # a pair counted zero times
                [c1, c2, Counter({**c3, (1, 1, 2): 0})]):
        t = tnt(AB)
        with pytest.raises(ValueError, match="invalid count in state"):
            t.__setstate__((1, tnt_state((tags, *bad, wc, known))))
        assert t.tag(["a", "b"]) == [("a", "X"), ("b", "Y")]


def test_tnt_with_many_tags_decodes_fast_and_bounds_its_work():
    # 65,530 tags: a scan over every tag pair took over a minute for two words.
    out = run_isolated(
        """
        from morvane import _velkor as v
        t = v.TnT()
        t.train([[(f"w{i}", f"T{i}") for i in range(65528)]])
        print(t.tag(["w1", "w7"]), t.tag(["w3", "zz", "w9"])[::2])
        try:
            t.tag(["w1"] * 200)
        except ValueError as e:
            print(e)
        """,
        timeout=60, memory_mb=1500)
    assert out.returncode == 0, out.stderr[-2000:]
    first, second = out.stdout.splitlines()
    assert first == "[('w1', 'T1'), ('w7', 'T7')] [('w3', 'T3'), ('w9', 'T9')]"
    assert second == (
        "sentence too long for this model: decoding 200 words over 65530 tags (65529 tag pairs "
        "seen) takes 1179540 steps a word, more than the limit of 134217728 steps a sentence")


# ---------------------------------------------------------------------------------------------
# Ctrl-C: long tagging stops with KeyboardInterrupt, between sentences and inside one.

@pytest.mark.parametrize(
    "setup, call",
    [
        # About 2 ms a sentence for TnT, 0.2 ms for the HMM; either batch takes minutes.
        ("t = v.TnT(); t.train([[(f'w{i}', f'T{i}') for i in range(16000)]])",
         "t.tag_sents([['w1', 'zz', 'w3', 'q'] * 5] * 100_000)"),
        ("t = v.HiddenMarkovModelTagger(); t.train([[(f'w{i}', f'T{i}') for i in range(5000)]])",
         "t.tag_sents([['w1', 'w2', 'w3'] * 10] * 1_000_000)"),
        ("t = v.TnT(); t.train([[(f'w{i}', f'T{i}') for i in range(65528)]])",
         "[t.tag(['w1', 'zz'] * 50) for _ in range(1000)]"),
    ],
)
def test_ctrl_c_stops_markov_tagging(setup, call):
    code, out, err, _ = run_interrupted(
        f"""
        from morvane import _velkor as v
        {setup}
        before = t.__reduce__()
        print("ready", flush=True)
        try:
            {call}
            print("finished")
        except KeyboardInterrupt:
            print("interrupted", t.__reduce__() == before)
        """,
        delay=0.5, timeout=30, memory_mb=2048)
    assert out.split() == ["ready", "interrupted", "True"], err[-2000:]


def test_hmm_state_keeps_long_and_non_ascii_tags():
    tag = "É" * 150  # its length prefix takes two bytes
    t = hmm([[("a", tag), ("b", "Y")], [("ç" * 200, "Y")]])
    c = pickle.loads(pickle.dumps(t))
    assert c.tag(["a", "b", "ç" * 200]) == t.tag(["a", "b", "ç" * 200])
    assert c.tag(["a", "b"]) == [("a", tag), ("b", "Y")]
    assert t.__reduce__()[2][0] == 2
    before = pickle.dumps(c)
    with pytest.raises(ValueError, match="invalid state for HiddenMarkovModelTagger"):
        c.__setstate__((1, t.__reduce__()[2][1]))  # today's layout read as the earlier one
    assert pickle.dumps(c) == before


def test_hmm_reads_state_saved_before_pairs_were_split():
    # The earlier state kept each (a, b) pair as one byte string: a's length, a, then b.
    gold = [[("the", "DT"), ("dog", "NN")], [("a", "DT"), ("cat", "NN")]]
    model = hmm(gold)
    fresh = v.HiddenMarkovModelTagger()
    cls, args, (version, state) = model.__reduce__()
    assert version == 2
    # Rewrite the current state in the earlier layout.
    pos = 1
    ntags, pos = state[pos], pos + 1
    tags = []
    for _ in range(ntags):
        n = state[pos]
        tags.append(state[pos + 1:pos + 1 + n])
        pos += 1 + n
    old = bytearray(state[:pos])
    for _ in range(2):
        count, pos = state[pos], pos + 1
        old += leb(count)
        for _ in range(count):
            parts = []
            for _ in range(2):
                n = state[pos]
                parts.append(state[pos + 1:pos + 1 + n])
                pos += 1 + n
            key = leb(len(parts[0])) + parts[0] + parts[1]
            old += leb(len(key)) + key + state[pos:pos + 8]
            pos += 8
    assert pos == len(state)
    fresh.__setstate__((1, bytes(old)))
    assert sorted(pickle.dumps(fresh)) == sorted(pickle.dumps(model))
    assert fresh.tag(["a", "dog"]) == model.tag(["a", "dog"])
    with pytest.raises(ValueError, match="state version must be .*, got"):
        fresh.__setstate__((3, state))
