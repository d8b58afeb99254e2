"""SentenceStream: Punkt sentences from text fed in pieces."""

import glob
import pickle
import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import morvane
from morvane import PunktSentenceTokenizer, SentenceStream
from _isolated import run_isolated

PARAMS = {"abbrev_types": {"dr", "mr", "e.g", "i.e", "etc", "u.s", "fig"},
          "sent_starters": {"the", "but", "it", "this"}}

TRICKY = (
    "I saw Dr. Smith. The end. Ask Dr. The expert! See U.S. Army. ok then... Fine? "
    "Yes.\"Quoted.\" 'Single.' It costs 3.50 now.\tTabbed. e.g. this one, i.e. that.\n\n"
    "Ünïcödé Straße. Éclair à la crème. Wow!Really?Yes.  Mr. a b. Fig. 3 shows it.   "
    "\u3000Ideographic space. \u2028Line sep. End"
)


def real_text():
    """A few English GNOME help pages with their markup stripped."""
    pages = sorted(glob.glob("/usr/share/help/C/gnome-help/*.page"))[:6]
    text = "\n\n".join(re.sub(r"<[^>]*>", " ", open(p, encoding="utf-8").read()) for p in pages)
    return re.sub(r"[ \t]+", " ", text)[:20_000] if text else TRICKY * 20


REAL = real_text()


def loaded():
    t = PunktSentenceTokenizer()
    t.load(PARAMS)
    return t


def expected(tokenizer, text):
    """tokenize of the whole text, with its byte spans turned into character offsets."""
    data = text.encode()
    out = []
    for a, b in tokenizer.span_tokenize(text):
        start = len(data[:a].decode())
        out.append((data[a:b].decode(), start, start + len(data[a:b].decode())))
    return out


def streamed(tokenizer, text, cuts):
    s = SentenceStream(tokenizer)
    out = []
    prev = 0
    for c in sorted(cuts) + [len(text)]:
        out += s.feed(text[prev:c])
        prev = c
    return out + s.close()


TOKENIZERS = {"loaded": loaded, "unloaded": PunktSentenceTokenizer}


@pytest.mark.parametrize("kind", TOKENIZERS)
@pytest.mark.parametrize("text", [TRICKY, "", "   ", "One", "One. ", "A.", "Hi.\tYou", "  x. Y"])
@pytest.mark.parametrize("size", [1, 2, 7, 1000])
def test_fixed_chunkings_equal_tokenize(kind, text, size):
    t = TOKENIZERS[kind]()
    assert streamed(t, text, list(range(size, len(text), size))) == expected(t, text)


@settings(max_examples=150, deadline=None)
@given(data=st.data(), kind=st.sampled_from(sorted(TOKENIZERS)))
def test_any_chunking_of_real_text_equals_tokenize(data, kind):
    text = data.draw(st.sampled_from([REAL[:4000], REAL[4000:12000], TRICKY * 3]))
    cuts = data.draw(st.lists(st.integers(0, len(text)), max_size=200))
    t = TOKENIZERS[kind]()
    assert streamed(t, text, cuts) == expected(t, text)


@settings(max_examples=200, deadline=None)
@given(text=st.text(alphabet=st.sampled_from(list("ab .!?\"' \nDr.U.SThe\u00e9\u3000\t")),
                    max_size=60),
       cuts=st.lists(st.integers(0, 60), max_size=20), kind=st.sampled_from(sorted(TOKENIZERS)))
def test_any_chunking_of_punctuation_soup(text, cuts, kind):
    t = TOKENIZERS[kind]()
    assert streamed(t, text, [c for c in cuts if c <= len(text)]) == expected(t, text)


@settings(max_examples=200, deadline=None)
@given(text=st.text(alphabet=st.sampled_from(list("ab .!?\"' \nDr.U.SThe")), max_size=60),
       cuts=st.lists(st.integers(0, 60), max_size=20), kind=st.sampled_from(sorted(TOKENIZERS)))
def test_nothing_is_held_back_longer_than_needed(text, cuts, kind):
    # After any prefix, every sentence of that prefix but the last two is out: only the last
    # boundary can still wait for the word after it.
    t = TOKENIZERS[kind]()
    s = SentenceStream(t)
    out, prev = [], 0
    for c in sorted(c for c in cuts if c <= len(text)) + [len(text)]:
        out += s.feed(text[prev:c])
        prev = c
        assert len(out) >= len(t.tokenize(text[:c])) - 2


def test_sentences_come_out_as_soon_as_their_end_is_certain():
    s = SentenceStream(loaded())
    assert s.feed("I saw Dr. Smith.") == []       # "Smith." may go on ("Smith.J")
    assert s.feed(" ") == []                      # the next sentence has not begun
    assert s.feed("T") == [("I saw Dr. Smith.", 0, 16)]
    assert s.feed("he end. Ask Dr. Th") == [("The end.", 17, 25)]
    assert s.feed("e") == []                      # after "Dr." the whole next word decides
    assert s.feed("!") == [("Ask Dr.", 26, 33)]   # "the" starts sentences
    assert s.close() == [("The!", 34, 38)]
    # close() starts a new stream: offsets count from 0 again.
    assert s.feed("Hi. You there") == [("Hi.", 0, 3)]
    assert repr(s) == "SentenceStream(<9 characters pending>)"


def test_default_tokenizer_and_argument_errors():
    text = "I saw Dr. Smith. The end. Mr. Brown came."
    default = (morvane.load_punkt("english") if hasattr(morvane, "load_punkt")
               else PunktSentenceTokenizer())
    assert streamed(None, text, [5, 17]) == expected(default, text)
    with pytest.raises(TypeError, match="not an instance of 'PunktSentenceTokenizer'") as info:
        SentenceStream({"abbrev_types": {"dr"}})
    assert info.value.__notes__ == ["while processing 'tokenizer'"]
    with pytest.raises(TypeError):
        SentenceStream().feed(b"bytes")


def test_stream_keeps_its_own_copy_and_pickles_mid_sentence():
    t = loaded()
    s = SentenceStream(t)
    assert s.feed("Ask Dr. Smith now. The") == [("Ask Dr. Smith now.", 0, 18)]
    assert s.feed("") == []
    t.load({})  # later changes to the tokenizer do not reach the stream
    assert s.feed(" end. Dr.") == [("The end.", 19, 27)]
    copy = pickle.loads(pickle.dumps(s))
    assert copy.feed(" Who") == s.feed(" Who") == []
    assert copy.close() == s.close() == [("Dr. Who", 28, 35)]


def test_bad_state_is_refused_and_changes_nothing():
    s = SentenceStream(loaded())
    assert s.feed("Hello there. Par") == [("Hello there.", 0, 12)]
    good = s.__reduce__()[2]
    for bad in [(good[0], good[1][:-1]), (good[0], good[1] + b"x"), (good[0], b"")]:
        with pytest.raises(ValueError):
            s.__setstate__(bad)
    assert s.close() == [("Par", 13, 16)]


def test_one_character_feeds_stay_linear():
    # No boundary for a long stretch, then many short sentences: each fed a character at a time.
    # Rescanning the open text on every feed would take minutes here.
    proc = run_isolated("""
        from morvane import PunktSentenceTokenizer, SentenceStream
        t = PunktSentenceTokenizer(); t.load({"abbrev_types": {"dr"}})
        text = "word " * 100_000 + "Go on. " * 20_000
        s = SentenceStream(t)
        n = 0
        for ch in text:
            n += len(s.feed(ch))
        n += len(s.close())
        print(n)
    """, timeout=60)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split() == ["20000"]


def test_unfinished_sentence_is_not_rescanned_from_its_start():
    # Abbreviations before lowercase words and decimals keep one sentence open while every
    # few characters ask for a new look at it: only its last words are read again.
    proc = run_isolated("""
        from morvane import PunktSentenceTokenizer, SentenceStream
        for params in ({"abbrev_types": {"dr"}}, None):
            t = PunktSentenceTokenizer(); t.load(params)
            text = ("Dr. a 3.5 b c " if params else "3.5 x a.b y ") * 40_000 + "End."
            s = SentenceStream(t)
            n = sum(len(s.feed(ch)) for ch in text) + len(s.close())
            print(n, n == len(t.tokenize(text)))
    """, timeout=60)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split() == ["1", "True", "1", "True"]
