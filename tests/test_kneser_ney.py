"""KneserNeyLM: interpolated modified Kneser-Ney, checked against a plain-Python reference of the
method; ARPA files in and out (cross-checked with kenlm and irstlm where installed), streams,
merging, pickling, malformed input and Ctrl-C."""

import glob
import math
import os
import pathlib
import pickle
import random
import re
import shutil
import subprocess
from collections import Counter, defaultdict

import pytest

import morvane
from morvane import KneserNeyLM

from _isolated import run_interrupted, run_isolated

FALLBACK = (0.5, 1.0, 1.5)


class Reference:
    """Interpolated modified Kneser-Ney written straight from its definition, on tuples."""

    def __init__(self, sentences, order):
        self.order = order
        raw = Counter()
        for s in sentences:
            p = ("<s>",) + tuple(s) + ("</s>",)
            for i in range(len(p)):
                for n in range(1, order + 1):
                    if i + n <= len(p):
                        raw[p[i:i + n]] += 1
        left = defaultdict(set)
        for g in raw:
            if len(g) > 1:
                left[g[1:]].add(g[0])
        # Adjusted counts: occurrences at the full order and for n-grams starting with <s>,
        # otherwise the number of distinct words seen right before.
        self.a = {g: raw[g] if len(g) == order or g[0] == "<s>" else len(left[g])
                  for g in raw if g != ("<s>",)}
        self.vocab = {w for g in raw for w in g} | {"<unk>"}
        self.d = {}
        for n in range(1, order + 1):
            t = Counter(v for g, v in self.a.items() if len(g) == n)
            d = FALLBACK
            if all(t[k] for k in (1, 2, 3, 4)):
                y = t[1] / (t[1] + 2 * t[2])
                d = (1 - 2 * y * t[2] / t[1], 2 - 3 * y * t[3] / t[2], 3 - 4 * y * t[4] / t[3])
                if not all(x > 0 for x in d):
                    d = FALLBACK
            self.d[n] = d
        self.sum, self.mass = Counter(), Counter()
        for g, v in self.a.items():
            self.sum[g[:-1]] += v
            self.mass[g[:-1]] += self.discount(len(g), v)

    def discount(self, n, v):
        return 0.0 if v == 0 else self.d[n][min(v, 3) - 1]

    def prob(self, word, context=()):
        """p(word | context), the context padded with <s> as the toolkit does."""
        known = lambda w: w if w in self.vocab else "<unk>"  # noqa: E731
        h = tuple(known(w) for w in ["<s>"] * (self.order - 1) + list(context))
        h = h[len(h) - (self.order - 1):] if self.order > 1 else ()
        if "<s>" in h:  # nothing precedes <s>
            h = h[len(h) - 1 - h[::-1].index("<s>"):]
        word = known(word)
        return 0.0 if word == "<s>" else self._p(word, h)

    def _p(self, w, h):
        lower = self._p(w, h[1:]) if h else 1 / (len(self.vocab) - 1)
        s = self.sum[h]
        if s == 0:
            return lower
        v = self.a.get(h + (w,), 0)
        return max(v - self.discount(len(h) + 1, v), 0) / s + self.mass[h] / s * lower


def _corpus(seed=7, n=400):
    # Zipf-like draws from a small vocabulary: every count of counts 1..4 is present.
    rng = random.Random(seed)
    words = [f"w{i}" for i in range(14)]
    weights = [1 / (i + 1) for i in range(len(words))]
    return [rng.choices(words, weights, k=rng.randrange(0, 9)) for _ in range(n)]


CORPUS = _corpus()


def fitted(order, sents=CORPUS):
    m = KneserNeyLM(order)
    m.fit(sents)
    return m


def _contexts(sents, order):
    out = [None, [], ["zz"], ["w0", "<s>"], ["<unk>", "w1"]]
    for s in sents[:40]:
        for i in range(len(s) + 1):
            out.append(s[max(0, i - order):i])
    return out


# --- the method --------------------------------------------------------------------------------


@pytest.mark.parametrize("word, context, expected", [
    # [[a]], order 2: unigram adjusted counts a 1 (after <s>), </s> 1 (after a); every count
    # of counts but t1 is 0, so both orders discount by 0.5; |V| = 3 (a, </s>, <unk>).
    ("a", None, 1 / 2 + 1 / 2 * (0.5 / 2 + 0.5 * 1 / 3)),   # 17/24
    ("zz", None, 1 / 2 * (0.5 * 1 / 3)),                     # 1/12, as <unk>
    ("<unk>", ["<s>"], 1 / 12),
    ("</s>", ["a"], 1 / 2 + 1 / 2 * (5 / 12)),                # 17/24
    ("a", ["a"], 1 / 2 * (5 / 12)),
    ("<s>", None, 0.0),
])
def test_worked_example(word, context, expected):
    m = fitted(2, [["a"]])
    assert m.score(word, context) == pytest.approx(expected, rel=1e-6)
    assert m.vocab_size() == 4
    assert m.discounts() == [FALLBACK, FALLBACK]
    assert m.ngram_counts() == [4, 2]


@pytest.mark.parametrize("order", [1, 2, 3, 4])
def test_agrees_with_the_reference(order):
    m, ref = fitted(order), Reference(CORPUS, order)
    assert m.discounts() == [pytest.approx(ref.d[n], rel=1e-12) for n in range(1, order + 1)]
    if order >= 2:
        assert any(d != FALLBACK for d in m.discounts())  # estimated, not the fallback
    words = sorted(ref.vocab) + ["zz"]
    for ctx in _contexts(CORPUS, order):
        total = 0.0
        for w in words:
            expected = ref.prob(w, ctx or [])
            got = m.score(w, ctx)
            assert got == pytest.approx(expected, rel=2e-6), (w, ctx)
            if w != "zz":
                total += got
        assert total == pytest.approx(1.0, abs=1e-5), ctx  # a distribution over the vocabulary


def test_logscore_entropy_perplexity_and_streams_tell_one_story():
    m, ref = fitted(3), Reference(CORPUS, 3)
    held_out = _corpus(seed=11, n=30) + [["zz", "w1", "qq"]]
    log2_sum, count = 0.0, 0
    for s in held_out:
        state, stream = m.begin(), 0.0
        for i, w in enumerate(s + ["</s>"]):
            expected = ref.prob(w, s[:i])
            assert m.logscore(w, s[:i]) == pytest.approx(math.log(expected), rel=2e-6)
            lp, state = m.advance(state, w)
            stream += lp
            log2_sum += math.log2(expected)
            count += 1
        assert state == m.begin()  # "</s>" starts a new sentence
        assert stream == pytest.approx(-m.entropy([s]) * (len(s) + 1) * math.log(2), rel=1e-9)
    assert m.entropy(held_out) == pytest.approx(-log2_sum / count, rel=1e-6)
    assert m.perplexity(held_out) == pytest.approx(2 ** m.entropy(held_out), rel=1e-12)


def test_states_carry_the_history():
    m = fitted(3)
    lp, s = m.advance(m.begin(), "w1")
    assert lp == pytest.approx(m.logscore("w1"), rel=1e-12)
    _, s = m.advance(s, "w2")
    lp, s = m.advance(s, "w3")
    assert lp == pytest.approx(m.logscore("w3", ["w1", "w2"]), rel=1e-12)
    # "<s>" in a stream starts a sentence again; so does the state after "</s>".
    lp, s2 = m.advance(s, "<s>")
    assert lp == -math.inf and s2 == m.begin()
    assert m.advance(s, "</s>")[1] == m.begin()
    unfitted = KneserNeyLM(1)
    assert unfitted.advance(unfitted.begin(), "a")[0] == -math.inf


@pytest.mark.parametrize("forge", [
    lambda m, s: fitted(3).begin(),       # another model's
    lambda m, s: s[:-1],                  # cut
    lambda m, s: s[:8] + b"\xff" * 8,     # ids out of range
    lambda m, s: b"",
])
def test_states_of_other_models_or_forged_are_refused(forge):
    m = fitted(3)
    s = m.advance(m.begin(), "w1")[1]
    with pytest.raises(ValueError, match="not a state of this model"):
        m.advance(forge(m, s), "w2")
    with pytest.raises(TypeError, match="state"):
        m.advance(("w1",), "w2")


def test_a_new_fit_makes_new_states():
    m = fitted(2)
    s = m.begin()
    m.fit([["a"]])
    with pytest.raises(ValueError, match="a new fit makes new ones"):
        m.advance(s, "a")


def test_unknown_words_score_as_unk_and_never_zero():
    m = fitted(3)
    for ctx in (None, ["w1"], ["w1", "w2"], ["qq", "rr"]):
        unk = m.score("never-seen", ctx)
        assert unk > 0 and unk == m.score("<unk>", ctx)
    # An unknown word in the context is <unk> too.
    assert m.score("w1", ["qq", "w2"]) == m.score("w1", ["<unk>", "w2"])
    # <unk> written in the text is counted as the unknown word.
    with_unk = fitted(2, [["a", "<unk>", "b"], ["<unk>", "b"]])
    assert with_unk.score("b", ["<unk>"]) == with_unk.score("b", ["zzz"]) > 0.5


def test_empty_sentences_and_repeated_fits():
    m = fitted(3, [[], ["a"]])
    assert m.score("</s>") > m.score("a") > 0
    twice = fitted(3, CORPUS + CORPUS)
    again = fitted(3)
    again.fit(CORPUS)
    for ctx in _contexts(CORPUS, 3)[:20]:
        assert again.score("w1", ctx) == twice.score("w1", ctx)


# --- failures ------------------------------------------------------------------------------------


@pytest.mark.parametrize("order", [0, 65])
def test_order_out_of_range_is_refused(order):
    with pytest.raises(ValueError, match=f"order must be between 1 and 64, not {order}"):
        KneserNeyLM(order)


@pytest.mark.parametrize("sentences, error, message", [
    ([["a"], ["b", "<s>"]], ValueError, "sentence 1 holds the sentence marker '<s>'"),
    ([["a"], ["</s>"]], ValueError, "sentence marker '</s>'"),
    ([["a"], "ab"], TypeError, "sentences"),
    ([["a"], ["b", 3]], TypeError, "sentences"),
])
def test_bad_fits_are_refused_and_change_nothing(sentences, error, message):
    m = fitted(3)
    before = pickle.dumps(m)
    with pytest.raises(error, match=message):
        m.fit(sentences)
    assert pickle.dumps(m) == before


def test_unfitted_model():
    m = KneserNeyLM(3)
    assert (m.fitted(), m.vocab_size(), m.ngram_counts(), m.discounts()) == (False, 0, [], [])
    assert m.score("a") == 0.0 and m.logscore("a") == -math.inf
    assert m.perplexity([["a"]]) == math.inf
    with pytest.raises(ValueError, match="cannot write an unfitted model"):
        m.to_arpa(os.devnull)
    assert repr(m) == "<KneserNeyLM of order 3, not fitted>"
    assert KneserNeyLM().order() == 5
    with pytest.raises(ValueError, match="no sentences to fit"):
        m.fit([])
    assert not m.fitted()


def test_scoring_nothing_is_refused():
    with pytest.raises(ValueError, match="no sentences to score"):
        fitted(2).perplexity([])


# --- ARPA files ----------------------------------------------------------------------------------


def _probes(m, order):
    return [m.score(w, c) for c in _contexts(CORPUS, order)[:60] for w in ("w0", "w3", "</s>", "z")]


@pytest.mark.parametrize("order", [1, 3])
def test_arpa_round_trip_is_exact(tmp_path, order):
    m = fitted(order)
    path = tmp_path / "m.arpa"
    m.to_arpa(path)  # a pathlib.Path
    text = path.read_text(encoding="utf-8")
    assert text.startswith("\n\\data\\\n") and text.endswith("\\end\\\n")
    assert f"ngram {order}=" in text and "\t<s>" in text and "\t<unk>" in text
    back = KneserNeyLM.from_arpa(str(path))
    assert _probes(back, order) == _probes(m, order)
    assert back.ngram_counts() == m.ngram_counts() and back.discounts() == []
    assert repr(back).endswith("read from an ARPA file>")
    back.to_arpa(tmp_path / "again.arpa")
    assert (tmp_path / "again.arpa").read_text(encoding="utf-8") == text
    # Pickled as it is.
    assert _probes(pickle.loads(pickle.dumps(back)), order) == _probes(m, order)


def test_a_model_read_from_arpa_has_no_counts(tmp_path):
    m = fitted(2)
    m.to_arpa(tmp_path / "m.arpa")
    back = KneserNeyLM.from_arpa(tmp_path / "m.arpa")
    with pytest.raises(ValueError, match="no counts to fit further"):
        back.fit([["a"]])
    for merge in (lambda: m + back, lambda: back + m, lambda: m.update(back)):
        with pytest.raises(ValueError, match="a model read from an ARPA file has no counts"):
            merge()


@pytest.mark.parametrize("word", ["a b", "tab\there", ""])
def test_words_an_arpa_file_cannot_hold_are_refused(tmp_path, word):
    m = fitted(2, [["x", word]])
    with pytest.raises(ValueError, match="an ARPA file cannot hold"):
        m.to_arpa(tmp_path / "m.arpa")


def test_file_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        KneserNeyLM.from_arpa(tmp_path / "missing.arpa")
    with pytest.raises(OSError):
        KneserNeyLM.from_arpa(tmp_path)
    with pytest.raises(OSError):
        fitted(2).to_arpa(tmp_path / "no" / "such" / "dir.arpa")
    with pytest.raises(TypeError, match="path"):
        KneserNeyLM.from_arpa(3)


HEADER = "\\data\\\nngram 1=3\nngram 2=1\n\n\\1-grams:\n-0.5\t<s>\t-0.3\n-0.4\ta\t-0.2\n-0.6\t</s>\n"


@pytest.mark.parametrize("text, message", [
    ("", "no \\\\data\\\\ line"),
    ("hello\n\\data\\\n", "line 2: the file ends in its"),
    ("\\data\\\nngram 1=x\n", "line 2: expected 'ngram N=COUNT'"),
    ("\\data\\\nngram 2=1\n", "line 2: expected the count of 1-grams"),
    ("\\data\\\n\\1-grams:\n", "line 2: expected 'ngram 1=COUNT'"),
    ("\\data\\\nngram 1=1\n\n\\2-grams:\n", "line 4: expected \\\\1-grams:"),
    ("\\data\\\nngram 1=1\n\\1-grams:\n-1.0\n", "line 4: expected a log10 probability, 1 words"),
    ("\\data\\\nngram 1=1\n\\1-grams:\n-1.0\ta\t0\t0\n", "line 4: expected a log10"),
    ("\\data\\\nngram 1=1\n\\1-grams:\nx\ta\n", "line 4: invalid probability 'x'"),
    ("\\data\\\nngram 1=1\n\\1-grams:\nnan\ta\n", "line 4: invalid probability"),
    ("\\data\\\nngram 1=1\n\\1-grams:\n-1e99\ta\n", "line 4: invalid probability"),
    ("\\data\\\nngram 1=1\n\\1-grams:\n-1e400\ta\n", "line 4: invalid probability"),
    ("\\data\\\nngram 1=1\n\\1-grams:\n-1\ta\tinf\n", "line 4: invalid backoff weight"),
    ("\\data\\\nngram 1=2\n\\1-grams:\n-1\ta\n-1\ta\n", "line 5: the 1-gram 'a' appears twice"),
    ("\\data\\\nngram 1=2\n\\1-grams:\n-1\ta\n\\end\\\n", "line 5: the 1-grams section has 1"),
    ("\\data\\\nngram 1=1\n\\1-grams:\n-1\ta\n", "line 4: the file ends before \\\\end\\\\"),
    ("\\data\\\nngram 1=1\n\\1-grams:\n-1\ta\n\\3-grams:\n", "line 5: expected \\\\end\\\\"),
    (HEADER + "\n\\2-grams:\n-0.1\ta b\n\\end\\\n", "line 11: the word 'b' is not among"),
    (HEADER + "\n\\2-grams:\n-0.1\ta a\n-0.1\ta a\n\\end\\\n", "line 12: an n-gram appears twice"),
    ("\\data\\\nngram 1=1\n\\1-grams:\n-1\t\xff\n", "line 4: a word is not UTF-8"),
    ("\\data\\\nngram 65=1\n", "line 2: expected the count of 1-grams"),
])
def test_malformed_arpa_files_are_refused_with_the_line(tmp_path, text, message):
    path = tmp_path / "bad.arpa"
    path.write_bytes(text.encode("utf-8", "surrogateescape") if "\xff" not in text
                     else text.encode("latin-1"))
    with pytest.raises(ValueError, match=message):
        KneserNeyLM.from_arpa(path)


def test_arpa_files_with_missing_entries_are_completed(tmp_path):
    # No </s> or <unk> among the 1-grams, and the trigram's shorter form "b c" is missing: it is
    # added with the backed-off probability, so scoring finds the trigram through it.
    text = ("\\data\\\nngram 1=4\nngram 2=2\nngram 3=1\n\n\\1-grams:\n-99\t<s>\t-0.5\n"
            "-0.5\ta\t-0.25\n-0.6\tb\t-0.1\n-0.7\tc\n\n\\2-grams:\n-0.3\t<s> a\t-0.2\n"
            "-0.2\ta b\t-0.05\n\n\\3-grams:\n-0.1\ta b c\n\n\\end\\\n")
    path = tmp_path / "gaps.arpa"
    path.write_text(text)
    m = KneserNeyLM.from_arpa(path)
    assert m.ngram_counts() == [6, 3, 1]
    assert m.logscore("c", ["a", "b"]) == pytest.approx(-0.1 * math.log(10), rel=1e-6)
    # b c, backed off: bo(b) + p(c)
    assert m.logscore("c", ["x", "b"]) == pytest.approx((-0.1 - 0.7) * math.log(10), rel=1e-6)
    assert m.score("</s>") == pytest.approx(10 ** -0.5 * 10 ** -100, rel=1e-5)  # bo(<s>) p(</s>)
    assert m.score("zz", ["q", "q"]) == pytest.approx(1e-100, rel=1e-5)


# --- agreement with kenlm and irstlm on real text ----------------------------------------------

_TOKEN = re.compile(r"\w+|[^\w\s]")
WORDNET = "/usr/share/wordnet"


def _glosses(limit):
    out = []
    for pos in ("noun", "verb", "adj", "adv"):
        path = os.path.join(WORDNET, f"data.{pos}")
        if not os.path.exists(path):
            pytest.skip("wordnet-base is not installed")
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                bar = line.find("| ")
                if not line.startswith("  ") and bar >= 0:
                    toks = _TOKEN.findall(line[bar + 2:])
                    if toks:
                        out.append(toks)
                if len(out) >= limit:
                    return out
    return out


def _kjv(limit):
    try:
        from morvane import _sword
        verses = _sword.verses("engKJV2006eb")
    except Exception:  # the package is optional here
        return []
    out = []
    for text in verses.values():
        text = re.sub(r"<[^>]*>", " ", text)
        toks = _TOKEN.findall(text)
        if toks:
            out.append(toks)
        if len(out) >= limit:
            break
    return out


def test_kenlm_scores_our_arpa_files_as_we_do(tmp_path):
    kenlm = pytest.importorskip("kenlm")
    gl, kjv = _glosses(24_000), _kjv(12_000)
    train = gl[:20_000] + kjv[:10_000]
    held_out = gl[20_000:] + kjv[10_000:]
    m = fitted(5, train)
    m.to_arpa(tmp_path / "m.arpa")
    k = kenlm.Model(str(tmp_path / "m.arpa"))
    total_k = total_ours = 0.0
    count = 0
    for s in held_out:
        n = len(s) + 1  # words and </s>, not <s>
        ours = -m.entropy([s]) * n / math.log2(10)
        theirs = k.score(" ".join(s), bos=True, eos=True)
        assert ours == pytest.approx(theirs, abs=1e-4), s
        assert m.perplexity([s]) == pytest.approx(k.perplexity(" ".join(s)), rel=1e-5)
        total_k += theirs
        total_ours += ours
        count += n
    assert m.perplexity(held_out) == pytest.approx(10 ** (-total_k / count), rel=1e-6)


def _tlm():
    here = os.path.dirname(os.path.abspath(__file__))
    for tlm in [shutil.which("tlm"), "/usr/lib/irstlm/bin/tlm",
                *glob.glob(os.path.join(here, "..", "bench", "data", "irstlm", "usr", "lib",
                                        "irstlm", "bin", "tlm"))]:
        if tlm and os.path.exists(tlm):
            return os.path.abspath(tlm)
    pytest.skip("irstlm's tlm is not installed")


def test_arpa_files_written_by_irstlm_load(tmp_path):
    tlm = _tlm()
    text = tmp_path / "train.txt"
    text.write_text("".join("<s> " + " ".join(s) + " </s>\n" for s in _glosses(3000)))
    # An unpacked package keeps libirstlm beside its bin folder: usr/lib/x86_64-linux-gnu.
    lib = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(tlm))), "x86_64-linux-gnu")
    env = dict(os.environ, LD_LIBRARY_PATH=lib)
    subprocess.run([tlm, f"-tr={text}", "-n=3", "-lm=msb", f"-o={tmp_path / 'irst.arpa'}"],
                   check=True, capture_output=True, env=env, cwd=tmp_path)
    m = KneserNeyLM.from_arpa(tmp_path / "irst.arpa")
    assert m.order() == 3 and m.vocab_size() > 1000
    held_out = _glosses(3100)[3000:]
    assert 1 < m.perplexity(held_out) < 10_000
    kenlm = pytest.importorskip("kenlm")
    k = kenlm.Model(str(tmp_path / "irst.arpa"))
    for s in held_out[:50]:
        ours = -m.entropy([s]) * (len(s) + 1) / math.log2(10)
        assert ours == pytest.approx(k.score(" ".join(s)), abs=1e-4)


# --- merging ---------------------------------------------------------------------------------------


def test_models_of_shards_merge_into_the_model_of_the_whole():
    whole = fitted(3)
    a, b, c = fitted(3, CORPUS[:150]), fitted(3, CORPUS[150:300]), fitted(3, CORPUS[300:])
    expected = _probes(whole, 3)
    assert _probes(a + b + c, 3) == pytest.approx(expected, rel=1e-6)
    a.update(b)
    a.update(c)
    assert _probes(a, 3) == pytest.approx(expected, rel=1e-6)
    assert a.ngram_counts() == whole.ngram_counts() and a.discounts() == whole.discounts()
    # Merging with an unfitted model changes nothing; a model merged with itself doubles.
    assert _probes(whole + KneserNeyLM(3), 3) == pytest.approx(expected, rel=1e-6)
    twice = fitted(3, CORPUS + CORPUS)
    whole.update(whole)
    assert _probes(whole, 3) == pytest.approx(_probes(twice, 3), rel=1e-6)


def test_merging_models_of_different_orders_is_refused():
    with pytest.raises(ValueError, match="cannot merge a model of order 2 into one of order 3"):
        fitted(3).update(fitted(2))
    with pytest.raises(ValueError, match="cannot merge a model of order 3 into one of order 2"):
        fitted(2) + fitted(3)
    with pytest.raises(TypeError, match="other"):
        fitted(2).update(morvane.MLE(2))


def test_pickled_models_merge_like_the_originals():
    a, b = fitted(2, CORPUS[:200]), fitted(2, CORPUS[200:])
    merged = pickle.loads(pickle.dumps(a)) + pickle.loads(pickle.dumps(b))
    assert _probes(merged, 2) == _probes(a + b, 2)


# --- interruption ----------------------------------------------------------------------------------

INTERRUPTED = """
    import pickle, morvane
    m = morvane.KneserNeyLM(5)
    m.fit([["a", "b"]])
    # 12 million tokens: about 4 s on an idle machine
    w = ["w%d" % i for i in range(5000)]
    sents = [[w[(j * 7919 + i * i * 31 + i * j) % 5000] for i in range(40)] for j in range(300_000)]
    before = pickle.dumps(m)
    print("ready", flush=True)
    try:
        m.fit(sents)
        print("finished")
    except KeyboardInterrupt:
        print("interrupted", pickle.dumps(m) == before)
"""


def test_ctrl_c_stops_fit_and_changes_nothing():
    code, out, err, seconds = run_interrupted(INTERRUPTED, delay=0.3, timeout=20, memory_mb=1500)
    assert out.split() == ["ready", "interrupted", "True"], err


def test_a_signal_handler_that_changes_the_sentences_during_fit_is_harmless():
    out = run_isolated("""
        import signal, morvane
        w = ["w%d" % i for i in range(1000)]
        sents = [[w[i % 1000], w[(i * 7) % 1000], "x%d" % i] for i in range(300_000)]
        def handler(signum, frame):
            for s in sents[::2]:
                s.clear()
            sents[100_000:] = []
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, 0.02, 0.02)
        m = morvane.KneserNeyLM(3)
        m.fit(sents)
        print(m.fitted(), m.perplexity(sents[:10]) > 0)
        signal.setitimer(signal.ITIMER_REAL, 0)
    """, timeout=120)
    assert out.stdout.split() == ["True", "True"], out.stderr
