"""SnowballStemmer: language selection, errors, batch stemming, and agreement with the Snowball
project's own test vocabularies and with PyStemmer (which bundles the same Snowball release)."""

import glob
import gzip
import importlib.metadata
import itertools
import os
import re
import threading

import pytest

SNOWBALL_DATA = "/usr/share/snowball/data"
HELP_DIR = "/usr/share/help"
WORDNET_DIR = "/usr/share/wordnet"

# (full name, code, directory of the language's pages in gnome-user-docs or None)
LANGUAGES = [
    ("arabic", "ar", None),
    ("danish", "da", "da"),
    ("dutch", "nl", "nl"),
    ("english", "en", "C"),
    ("finnish", "fi", "fi"),
    ("french", "fr", "fr"),
    ("german", "de", "de"),
    ("hungarian", "hu", "hu"),
    ("italian", "it", "it"),
    ("norwegian", "no", None),
    ("portuguese", "pt", "pt"),
    ("romanian", "ro", "ro"),
    ("russian", "ru", "ru"),
    ("spanish", "es", "es"),
    ("swedish", "sv", "sv"),
    ("turkish", "tr", "tr"),
]
NAMES = [name for name, _, _ in LANGUAGES]

# The Arabic vocabulary has 9.2 million words; the quick run checks its first lines only.
ARABIC_QUICK_LINES = 300_000


def read_lines(path, limit=None):
    if not os.path.exists(path) and os.path.exists(path + ".gz"):
        f = gzip.open(path + ".gz", "rt", encoding="utf-8")
    else:
        f = open(path, encoding="utf-8")
    with f:
        lines = f if limit is None else itertools.islice(f, limit)
        return [line.rstrip("\n") for line in lines]


def gold_pairs(algorithm, limit=None):
    base = os.path.join(SNOWBALL_DATA, algorithm)
    if not glob.glob(os.path.join(base, "voc.txt*")):
        pytest.skip("snowball-data is not installed")
    voc = read_lines(os.path.join(base, "voc.txt"), limit)
    out = read_lines(os.path.join(base, "output.txt"), limit)
    assert len(voc) == len(out) > 0
    return voc, out


def mismatches(words, got, expected, n=5):
    return [(w, g, e) for w, g, e in zip(words, got, expected) if g != e][:n]


# --- construction ----------------------------------------------------------------------------


@pytest.mark.parametrize("name,code,_", LANGUAGES)
def test_name_and_code_in_any_case_choose_the_same_algorithm(velkor, name, code, _):
    voc, out = gold_pairs(name, limit=2000)
    for language in (name, name.upper(), name.title(), code, code.upper()):
        assert velkor.SnowballStemmer(language).stem_many(voc) == out, language


def test_default_language_is_english(velkor):
    assert velkor.SnowballStemmer().stem("running") == "run"
    assert velkor.SnowballStemmer(language="EN").stem("generously") == "generous"


@pytest.mark.parametrize(
    "language",
    ["greek", "Klingon", "", "english ", " en", "eng", "porter", "german2", "kraaij_pohlmann",
     "lovins", "nb", "ENGLİSH", "english\x00"],
)
def test_unknown_language_is_refused_with_the_name_as_given(velkor, language):
    with pytest.raises(ValueError) as e:
        velkor.SnowballStemmer(language)
    assert str(e.value) == f"Unknown language for SnowballStemmer: {language}"


@pytest.mark.parametrize("language", [None, 5, b"english", ["english"]])
def test_non_str_language_is_a_type_error(velkor, language):
    with pytest.raises(TypeError) as e:
        velkor.SnowballStemmer(language)
    assert f"'{type(language).__name__}' object is not an instance of 'str'" == str(e.value)
    assert e.value.__notes__ == ["while processing 'language'"]


def test_signatures_and_docstrings(velkor):
    cls = velkor.SnowballStemmer
    assert cls.__text_signature__ == '(language="english")'
    assert cls.stem.__text_signature__ == "($self, word)"
    assert cls.stem.__doc__ == "Stem a single word."
    assert cls.stem_many.__text_signature__ == "($self, words)"
    assert cls.stem_many.__doc__ == (
        "Stem multiple words in batch (faster than calling `stem()` in a loop).")


# --- stem and stem_many ------------------------------------------------------------------------


@pytest.mark.parametrize(
    "language,word,stem",
    [
        ("english", "running", "run"),
        ("english", "Running", "Run"),  # no lower-casing: the capital stays
        ("english", "running ", "running "),  # no trimming: the space ends the word
        ("english", "", ""),
        ("german", "katzen", "katz"),
        ("french", "continuellement", "continuel"),
        ("russian", "красивая", "красив"),
        ("spanish", "corriendo", "corr"),
        ("turkish", "kitaplar", "kitap"),
    ],
)
def test_stem_runs_the_algorithm_on_the_word_as_given(velkor, language, word, stem):
    assert velkor.SnowballStemmer(language).stem(word) == stem


def test_stem_many_keeps_order_and_duplicates(velkor):
    words = ["cats", "running", "cats", "", "Cats", "running"]
    stemmer = velkor.SnowballStemmer()
    assert stemmer.stem_many(words) == [stemmer.stem(w) for w in words]
    assert stemmer.stem_many(tuple(words)) == stemmer.stem_many(words)
    assert stemmer.stem_many([]) == []


def test_stem_many_results_are_fresh(velkor):
    stemmer = velkor.SnowballStemmer()
    first = stemmer.stem_many(["cats", "cats"])
    first.append("x")
    assert stemmer.stem_many(["cats", "cats"]) == ["cat", "cat"]


@pytest.mark.parametrize(
    "words,message",
    [
        ("abc", "a str is not split into a list"),
        ({"cats"}, "'set' object is not an instance of 'Sequence'"),
        (5, "'int' object is not an instance of 'Sequence'"),
        (["cats", 5], "'int' object is not an instance of 'str'"),
        (["cats", None], "'NoneType' object is not an instance of 'str'"),
    ],
)
def test_stem_many_refuses_bad_sequences_before_stemming(velkor, words, message):
    with pytest.raises(TypeError, match=re.escape(message)) as e:
        velkor.SnowballStemmer().stem_many(words)
    assert e.value.__notes__ == ["while processing 'words'"]


def test_lone_surrogates_raise_the_encoding_error(velkor):
    stemmer = velkor.SnowballStemmer()
    with pytest.raises(UnicodeEncodeError):
        stemmer.stem("a\ud800b")
    with pytest.raises(UnicodeEncodeError):
        stemmer.stem_many(["cats", "\udfff"])


def test_one_instance_shared_by_threads(velkor):
    voc, out = gold_pairs("english")
    stemmer = velkor.SnowballStemmer("english")
    failures = []

    def work(k):
        for i in range(5):
            if k % 2:
                ok = stemmer.stem_many(voc) == out
            else:
                ok = [stemmer.stem(w) for w in voc[i::5]] == out[i::5]
            if not ok:
                failures.append(k)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


# --- agreement with the Snowball test vocabularies -----------------------------------------------


@pytest.mark.parametrize("name", NAMES)
def test_gold_vocabulary(velkor, name):
    limit = ARABIC_QUICK_LINES if name == "arabic" else None
    voc, out = gold_pairs(name, limit)
    stemmer = velkor.SnowballStemmer(name)
    got = stemmer.stem_many(voc)
    assert got == out, mismatches(voc, got, out)
    single = [stemmer.stem(w) for w in voc[::7]]
    assert single == out[::7], mismatches(voc[::7], single, out[::7])


@pytest.mark.slow
def test_gold_vocabulary_arabic_whole(velkor):
    voc, out = gold_pairs("arabic")
    got = velkor.SnowballStemmer("ar").stem_many(voc)
    assert got == out, mismatches(voc, got, out)


# --- agreement with PyStemmer on real text -----------------------------------------------------


@pytest.fixture(scope="module")
def pystemmer():
    Stemmer = pytest.importorskip("Stemmer")
    version = importlib.metadata.version("PyStemmer")
    if not version.startswith("2.2."):
        pytest.skip(f"PyStemmer {version} does not bundle Snowball 2.2")
    return Stemmer


WORD_RE = re.compile(r"[^\W\d_]+(?:['’-][^\W\d_]+)*")


@pytest.fixture(scope="module")
def english_words():
    """Every distinct token of the WordNet glosses, raw and as letter runs, in both cases."""
    if not os.path.exists(os.path.join(WORDNET_DIR, "data.noun")):
        pytest.skip("wordnet-base is not installed")
    words = set()
    for pos in ("noun", "verb", "adj", "adv"):
        with open(os.path.join(WORDNET_DIR, f"data.{pos}"), encoding="utf-8",
                  errors="replace") as f:
            for line in f:
                bar = line.find("| ")
                if line.startswith("  ") or bar < 0:
                    continue
                gloss = line[bar + 2:]
                words.update(gloss.split())
                words.update(w.lower() for w in WORD_RE.findall(gloss))
    return sorted(words)


def help_words(directory):
    """Distinct words of the language's GNOME help pages (markup removed)."""
    words = set()
    if directory is None:
        return words
    for path in glob.glob(os.path.join(HELP_DIR, directory, "gnome-help", "*.page")):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = re.sub(r"<[^>]*>", " ", f.read())
        for w in WORD_RE.findall(text):
            words.add(w)
            words.add(w.lower())
    return words


@pytest.mark.parametrize("name,code,help_dir", LANGUAGES)
def test_agrees_with_pystemmer_on_real_words(velkor, pystemmer, english_words, name, code,
                                             help_dir):
    words = english_words + sorted(help_words(help_dir))
    voc, _ = gold_pairs(name, limit=ARABIC_QUICK_LINES)
    words += [w.upper() for w in voc[::10]]
    assert len(words) > 100_000
    got = velkor.SnowballStemmer(code).stem_many(words)
    expected = pystemmer.Stemmer(name).stemWords(words)
    assert got == expected, mismatches(words, got, expected)


@pytest.mark.parametrize("name", ["english", "finnish", "hungarian", "turkish", "arabic"])
def test_long_words_agree_with_pystemmer(velkor, pystemmer, name):
    words = ["a" * 100_000 + "ing", "ab" * 50_000 + "lerinden", "ö" * 30_000 + "ssa",
             "ال" + "ب" * 40_000 + "ات", "x" * 1_000_000]
    got = velkor.SnowballStemmer(name).stem_many(words)
    assert got == pystemmer.Stemmer(name).stemWords(words)
    assert [velkor.SnowballStemmer(name).stem(w) for w in words] == got
