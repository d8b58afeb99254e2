"""Language identification (TextCat)."""

import os
import zlib
import pickle
import xml.etree.ElementTree as ET

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from morvane import TextCat

NAMES = [
    "english", "french", "german", "spanish", "italian", "portuguese", "dutch", "russian",
    "japanese", "arabic", "hindi", "korean", "turkish", "polish", "swedish", "danish", "finnish",
    "thai", "vietnamese", "indonesian", "czech", "hungarian", "romanian", "ukrainian", "greek",
    "hebrew", "bengali", "tamil", "urdu", "catalan", "slovenian", "lithuanian", "latvian",
    "macedonian",
]
# The detector's codes of the supported languages, for the cross-check.
CODES = dict(zip(
    "en fr de es it pt nl ru ja ar hi ko tr pl sv da fi th vi id cs hu ro uk el iw bn ta ur ca sl "
    "lt lv mk".split(), NAMES))


def test_supported_languages_is_static_and_fixed():
    assert TextCat.supported_languages() == NAMES
    assert TextCat().supported_languages() == NAMES
    assert "unknown" not in NAMES
    assert repr(TextCat()) == "TextCat()"
    assert repr(pickle.loads(pickle.dumps(TextCat()))) == "TextCat()"


@pytest.mark.parametrize(
    "text, name",
    [
        ("The quick brown fox jumps over the lazy dog while the farmer watches.", "english"),
        ("Activez les touches rebond pour ignorer les appuis rapides et répétés.", "french"),
        ("Schalten Sie Springende Tasten ein, um das Drücken von Tasten zu ignorieren.", "german"),
        ("Включите «отскакивающие клавиши», чтобы игнорировать быстро повторяющиеся нажатия.",
         "russian"),
        ("バウンスキーを有効にすると、繰り返し押してしまったキー入力を無視します。", "japanese"),
        ("Vícenásobná zmáčknutí kláves můžete zapnout, aby se ignorovala rychle opakovaná.",
         "czech"),
        # Languages the detector knows that have no name here
        ("Omnes homines dignitate et iure liberi et pares nascuntur, rationis participes.",
         "unknown"),
        ("Ĉiuj homoj estas denaske liberaj kaj egalaj laŭ digno kaj rajtoj.", "unknown"),
        ("开启回弹键可以忽略快速重复的按键动作。例如，如果您患有手颤，这时应开启回弹键。", "unknown"),
        # Controls and noncharacters are read as spaces
        ("hello\x00world\x7f, this is a plain\x85 English\ufffe sentence about the weather.",
         "english"),
    ],
)
def test_guesses(text, name):
    tc = TextCat()
    assert tc.guess_language(text) == name
    guessed, confidence = tc.guess_language_scores(text)
    assert guessed == name and 0.0 < confidence <= 1.0


@pytest.mark.parametrize("text", ["", "   ", "12345 678", "!!! ??? ...", "\x00\x01\x02", "a"])
def test_no_decision_is_none(text):
    tc = TextCat()
    assert tc.guess_language(text) is None
    assert tc.guess_language_scores(text) is None


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet=st.characters(exclude_categories=("Cs",)), max_size=200))
def test_any_text_answers_consistently(text):
    tc = TextCat()
    name = tc.guess_language(text)
    scores = tc.guess_language_scores(text)
    assert (name is None) == (scores is None)
    if name is not None:
        assert scores[0] == name and (name == "unknown" or name in NAMES)


def test_binary_looking_and_bad_arguments():
    tc = TextCat()
    # Control characters and a run of Latin-1 signs give the detector nothing to go on.
    binary = bytes(range(256)).decode("latin-1") * 50
    assert tc.guess_language(binary) is None and tc.guess_language_scores(binary) is None
    with pytest.raises(UnicodeEncodeError) as info:
        tc.guess_language("abc\ud800def")
    assert info.value.__notes__ == ["while processing 'text'"]
    with pytest.raises(TypeError, match="'bytes' object is not an instance of 'str'"):
        tc.guess_language_scores(b"hello")


def test_long_text_is_judged_from_samples():
    french = "Activez les touches rebond pour ignorer les appuis rapides et répétés. "
    english = "The quick brown fox jumps over the lazy dog while the farmer watches. "
    tc = TextCat()
    assert tc.guess_language_scores(french * 30_000) == ("french", 0.99)  # 2 MB
    name, confidence = tc.guess_language_scores(english * 40_000 + french * 10_000)
    assert name == "english" and 0.5 < confidence < 0.95


@pytest.mark.slow
def test_hundred_megabytes():
    # The detector alone gives up on this much text (no answer for a repeated sentence, a
    # wrong one with 0 % for 100 MB of real prose); the windows keep the answer right.
    text = "Activez les touches rebond pour ignorer les appuis rapides et répétés. " * 1_450_000
    assert len(text.encode()) > 100_000_000
    assert TextCat().guess_language(text) == "french"


# ---------------------------------------------------------------------------------------------
# Agreement with pycld2 (the same engine) on real paragraphs in many languages

HELP = "/usr/share/help"
MALLARD = "{http://projectmallard.org/1.0/}"


def page_paragraphs(path):
    root = ET.parse(path).getroot()
    info = root.find(MALLARD + "info")
    skip = set(info.iter()) if info is not None else set()
    texts = (" ".join("".join(p.itertext()).split()) for p in root.iter(MALLARD + "p")
             if p not in skip)
    return [t for t in texts if len(t) >= 40]


def help_paragraphs(pages_per_language):
    if not os.path.isdir(os.path.join(HELP, "C", "gnome-help")):
        pytest.skip("gnome-user-docs is not installed")
    english = set()
    c_dir = os.path.join(HELP, "C", "gnome-help")
    for f in os.listdir(c_dir):
        if f.endswith(".page"):
            english.update(page_paragraphs(os.path.join(c_dir, f)))
    out = []
    for lang in sorted(os.listdir(HELP)):
        d = os.path.join(HELP, lang, "gnome-help")
        if lang == "C" or not os.path.isdir(d):
            continue
        pages = sorted(f for f in os.listdir(d) if f.endswith(".page"))[:pages_per_language]
        for f in pages:
            out += [(lang, p) for p in page_paragraphs(os.path.join(d, f)) if p not in english]
    return out


def pycld2_answer(pycld2, text):
    code = pycld2.detect(text, isPlainText=True)[2][0][1]
    return None if code == "un" else CODES.get(code, "unknown")


@pytest.mark.parametrize("pages", [12, pytest.param(None, marks=pytest.mark.slow)])
def test_agrees_with_pycld2_on_help_pages(pages):
    pycld2 = pytest.importorskip("pycld2")
    paragraphs = help_paragraphs(pages)
    assert len({lang for lang, _ in paragraphs}) >= 30
    tc = TextCat()
    disagreements = [(lang, p) for lang, p in paragraphs
                     if tc.guess_language(p) != pycld2_answer(pycld2, p)]
    assert disagreements == []


# ---------------------------------------------------------------------------------------------
# Mixed-language text as spans

SPAN_LANGUAGES = {"C": "english", "fr": "french", "de": "german", "es": "spanish",
                  "ru": "russian", "pl": "polish", "it": "italian", "cs": "czech",
                  "sv": "swedish", "ja": "japanese", "el": "greek", "hu": "hungarian"}


def page_texts(name, min_chars=400):
    """The translated paragraphs of one help page in each of SPAN_LANGUAGES, as {dir: text}."""
    english_path = os.path.join(HELP, "C", "gnome-help", name)
    if not os.path.exists(english_path):
        pytest.skip("gnome-user-docs is not installed")
    english = set(page_paragraphs(english_path))
    out = {}
    for lang in SPAN_LANGUAGES:
        path = os.path.join(HELP, lang, "gnome-help", name)
        if not os.path.exists(path):
            continue
        paras = page_paragraphs(path)
        if lang != "C":
            paras = [p for p in paras if p not in english]
        text = " ".join(paras)[:1500]
        if len(text) >= min_chars:
            out[lang] = text
    return out


def check_cover(text, spans):
    assert [s[0] for s in spans[:1]] == ([0] if text else [])
    assert all(a[1] == b[0] for a, b in zip(spans, spans[1:]))
    assert all(a[2] != b[2] for a, b in zip(spans, spans[1:]))
    assert all(s[0] < s[1] and (s[2] in NAMES or s[2] == "unknown") for s in spans)
    assert (spans[-1][1] if spans else 0) == len(text)


@pytest.mark.parametrize("page", ["keyboard-layouts.page", "power-suspend.page",
                                  "files-delete.page", "net-wireless-connect.page"])
def test_joined_help_pages_get_their_languages(page):
    texts = page_texts(page)
    assert len(texts) >= 6, sorted(texts)
    order = sorted(texts, key=lambda lang: zlib.crc32((page + lang).encode()))
    joined, parts = "", []
    for lang in order:
        parts.append((len(joined), len(joined) + len(texts[lang]), SPAN_LANGUAGES[lang]))
        joined += texts[lang] + "\n\n"
    spans = TextCat().language_spans(joined)
    check_cover(joined, spans)
    # The detector places a change of language to within a few hundred characters: most of
    # each page, and nearly all of the text, gets the page's language.
    right = {lang: sum(max(0, min(end, b) - max(start, a)) for a, b, name in spans if name == lang)
             for start, end, lang in parts}
    for start, end, lang in parts:
        assert right[lang] / (end - start) > 0.5, (lang, spans)
    assert sum(right.values()) / sum(end - start for start, end, _ in parts) > 0.85


def test_a_language_close_to_a_leading_one_keeps_its_name():
    # Two Portuguese translations lead the text; the detector's chunks lean to them, and the
    # Spanish one between Greek and Finnish came out Portuguese. Each long stretch is judged
    # again on its own.
    texts = {}
    for lang in ("pt", "pt_BR", "el", "es", "fi"):
        path = os.path.join(HELP, lang, "gnome-help", "files-delete.page")
        if not os.path.exists(path):
            pytest.skip("gnome-user-docs is not installed")
        texts[lang] = " ".join(page_paragraphs(path))
    joined = "\n\n".join(texts.values())
    start = joined.index(texts["es"])
    end = start + len(texts["es"])
    spans = TextCat().language_spans(joined)
    check_cover(joined, spans)
    spanish = sum(max(0, min(end, b) - max(start, a)) for a, b, n in spans if n == "spanish")
    assert spanish / (end - start) > 0.8, spans


@pytest.mark.parametrize("text, spans", [
    ("", []),
    ("   ", [(0, 3, "unknown")]),
    ("12345 678", [(0, 9, "unknown")]),
    ("Le chat est sur la table et il dort depuis ce matin, près de la fenêtre ouverte.",
     [(0, 80, "french")]),  # 82 bytes
])
def test_spans_of_simple_texts(text, spans):
    assert TextCat().language_spans(text) == spans


def test_span_offsets_count_characters():
    text = ("Включите «отскакивающие клавиши», чтобы игнорировать быстро повторяющиеся нажатия "
            "клавиш. Это полезно, если у вас дрожат руки. " * 3 +
            "The quick brown fox jumps over the lazy dog while the farmer watches the sheep. " * 3)
    spans = TextCat().language_spans(text)
    check_cover(text, spans)
    assert [s[2] for s in spans] == ["russian", "english"]
    assert text[spans[1][0]:].lstrip().startswith("The quick")


@settings(max_examples=200, deadline=None)
@given(st.text(alphabet=st.characters(exclude_categories=("Cs",)), max_size=300))
def test_spans_cover_any_text(text):
    check_cover(text, TextCat().language_spans(text))


def test_long_mixed_text_is_read_in_pieces():
    french = "Activez les touches rebond pour ignorer les appuis rapides et répétés.\n"
    english = "The quick brown fox jumps over the lazy dog while the farmer watches.\n"
    text = french * 6000 + english * 6000  # about 850 kB: four pieces
    spans = TextCat().language_spans(text)
    check_cover(text, spans)
    assert [s[2] for s in spans] == ["french", "english"]
    assert abs(spans[1][0] - len(french) * 6000) < 100
