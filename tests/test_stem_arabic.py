"""Arabic light stemmers: ISRIStemmer (Latin transliteration), ARLSTem and ARLSTem2."""

import pytest


@pytest.fixture(scope="module")
def isri(velkor):
    return velkor.ISRIStemmer()


@pytest.fixture(scope="module", params=["ARLSTem", "ARLSTem2"])
def arl(velkor, request):
    return getattr(velkor, request.param)()


# --------------------------------------------------------------------------------------------
# ISRIStemmer


@pytest.mark.parametrize(
    "word, expected",
    [
        # too short: returned as is
        ("", ""),
        ("bkm", "bkm"),
        ("ab", "ab"),
        # the article, only from 5 bytes on; 3 bytes left ends the word
        ("alkitab", "kitab"),
        ("alab", "alab"),
        ("alabn", "abn"),
        ("albnt", "bnt"),  # no prefix letter or ending after an early stop
        # one prefix letter; 3 bytes left ends the word
        ("baba", "aba"),
        ("bktbt", "ktb"),
        ("wktbh", "ktb"),
        ("mktab", "mktab"),
        # article and prefix letter both apply
        ("alwalad", "alad"),
        ("  AlWalad\t", "alad"),
        # "huma" from 7 bytes on
        ("Kitabuhuma", "kitabu"),
        ("kathuma", "kat"),
        ("kthuma", "kthuma"),
        # two-letter endings from 5 bytes on, one-letter endings from 4 bytes on
        ("abkm", "abkm"),
        ("abkn", "abk"),
        ("wktbwn", "ktb"),
        # only one ending goes
        ("ktbnat", "ktbn"),
        ("ktabhn", "ktab"),
    ],
)
def test_isri_examples(isri, word, expected):
    assert isri.stem(word) == expected


@pytest.mark.parametrize("letter", list("bflnstwy"))
def test_isri_each_prefix_letter(isri, letter):
    assert isri.stem(letter + "ktab") == "ktab"


@pytest.mark.parametrize("ending", ["km", "kn", "hm", "hn", "na", "ny", "at", "an", "yn", "wn"])
def test_isri_each_two_letter_ending(isri, ending):
    assert isri.stem("ktab" + ending) == "ktab"


@pytest.mark.parametrize("ending", list("hknt"))
def test_isri_each_one_letter_ending(isri, ending):
    assert isri.stem("ktab" + ending) == "ktab"
    assert isri.stem("ktab" + ending.upper()) == "ktab"


@pytest.mark.parametrize(
    "word, expected",
    [
        # Arabic script: only trimmed
        (" والكتاب ", "والكتاب"),
        ("يكتبون", "يكتبون"),
        # Unicode whitespace is trimmed, then full lower-casing (final sigma)
        ("\u3000KTAB\u00a0", "ktab"),
        ("ΟΔΟΣ", "οδος"),
        ("   ", ""),
        # lengths are UTF-8 bytes: "aléh" is 5 bytes, "éh" 3 bytes, "ékh" 4 bytes
        ("aléh", "éh"),
        ("éh", "éh"),
        ("ékh", "ék"),
        # Latin affixes around Arabic script
        ("alكتاب", "كتاب"),
        ("wكتابhm", "كتاب"),
    ],
)
def test_isri_non_latin_and_mixed(isri, word, expected):
    assert isri.stem(word) == expected


# --------------------------------------------------------------------------------------------
# ARLSTem and ARLSTem2: the shared pipeline


@pytest.mark.parametrize(
    "token, expected",
    [
        ("", ""),
        # prefix table
        ("والكتاب", "كتاب"),
        ("المعلمون", "معلم"),
        ("سيكتبون", "يكتب"),  # the prefix س is taken, so no verb step
        # a prefix that would leave one character is skipped, the next entry is tried
        ("بالم", "الم"),
        ("والد", "الد"),
        ("ال", "ال"),
        # suffix table, with the same rule
        ("مكما", "مكم"),
        ("مَكْتَبَة", "مكتب"),
        # plural suffixes after the suffix step, then return
        ("معلماتها", "معلم"),
        ("مدرسونهم", "مدرس"),
        # broken plural: 4 or 5 characters with alef second, and no verb step afterwards
        ("كاتب", "كتب"),
        ("تاريخ", "تريخ"),
        # verb step, only when no prefix was removed
        ("يكتبون", "كتب"),
        ("يكتبنه", "كتب"),
        ("كتبته", "كتب"),
        ("فكتبته", "كتبت"),
        ("تكتب", "كتب"),
        ("أكتب", "كتب"),
        # normalisation only: two characters are never cut
        ("آب", "اب"),
        ("إِة", "اه"),
        ("ةى", "هي"),
        ("مّ", "م"),
        ("\u0670\u064b\u0652", ""),
    ],
)
def test_arlstem_examples(arl, token, expected):
    assert arl.stem(token) == expected


@pytest.mark.parametrize(
    "token, arlstem, arlstem2",
    [
        # the verb suffix هم is only in the larger table
        ("كتبهمي", "كتبهم", "كتب"),
        # the first suffix of the table wins: ن comes before تن, هن and كن
        ("كتبتني", "كتبت", "كتبت"),
        ("كتبهني", "كتبه", "كتبه"),
        ("كتبكني", "كتبك", "كتبك"),
    ],
)
def test_arlstem_verb_suffix_tables(velkor, token, arlstem, arlstem2):
    assert velkor.ARLSTem().stem(token) == arlstem
    assert velkor.ARLSTem2().stem(token) == arlstem2


@pytest.mark.parametrize(
    "token, expected",
    [
        # no trimming, no case mapping, other scripts untouched
        (" ab ", " ab "),
        ("Hello", "Hello"),
        ("a\u064bb", "ab"),
        ("a\x00b", "a\x00b"),
        ("😀😀😀😀", "😀😀😀😀"),
        # Arabic affixes around Latin letters
        ("الcomputer", "computer"),
    ],
)
def test_arlstem_non_arabic_and_mixed(arl, token, expected):
    assert arl.stem(token) == expected


# --------------------------------------------------------------------------------------------
# The Python surface


STEMMERS = [("ISRIStemmer", "word"), ("ARLSTem", "token"), ("ARLSTem2", "token")]


@pytest.mark.parametrize("cls, param", STEMMERS)
def test_signatures_and_keywords(velkor, cls, param):
    klass = getattr(velkor, cls)
    assert klass.__module__ == "morvane._velkor"
    assert klass.__text_signature__ == "()"
    assert klass.stem.__text_signature__ == f"($self, {param})"
    stemmer = klass()
    assert stemmer.stem(**{param: "ab"}) == "ab"
    with pytest.raises(TypeError, match=r"takes 0 positional arguments but 1 was given"):
        klass(1)


@pytest.mark.parametrize("cls, param", STEMMERS)
@pytest.mark.parametrize("bad", [5, None, b"alkitab", ["alkitab"]])
def test_wrong_types(velkor, cls, param, bad):
    stemmer = getattr(velkor, cls)()
    with pytest.raises(TypeError, match=r"object is not an instance of 'str'") as info:
        stemmer.stem(bad)
    assert f"while processing '{param}'" in info.value.__notes__


@pytest.mark.parametrize("cls", ["ISRIStemmer", "ARLSTem", "ARLSTem2"])
def test_str_subclass_and_lone_surrogate(velkor, cls):
    class Word(str):
        pass

    stemmer = getattr(velkor, cls)()
    assert stemmer.stem(Word("ab")) == "ab"
    with pytest.raises(UnicodeEncodeError):
        stemmer.stem("\ud800")


# --------------------------------------------------------------------------------------------
# Fuzzing: no input makes a stemmer fail, and the results keep their invariants

_DROPPED = {0x0670, *range(0x064B, 0x0653)}
_MAPPED = {0x0622: "\u0627", 0x0623: "\u0627", 0x0625: "\u0627", 0x0629: "\u0647", 0x0649: "\u064a"}


def _normalize(token):
    table = {c: None for c in _DROPPED}
    table.update(_MAPPED)
    return token.translate(table)


def _is_subsequence(small, big):
    it = iter(big)
    return all(c in it for c in small)


@pytest.mark.slow
def test_fuzz_no_input_fails(velkor):
    hypothesis = pytest.importorskip("hypothesis")
    st = hypothesis.strategies

    arabic = st.characters(min_codepoint=0x0600, max_codepoint=0x06FF)
    latin = st.sampled_from("abfhklmnstwyAL ")
    anything = st.characters(blacklist_categories=("Cs",))
    words = st.text(st.one_of(arabic, latin, anything), max_size=40)

    stemmers = [velkor.ISRIStemmer(), velkor.ARLSTem(), velkor.ARLSTem2()]

    @hypothesis.settings(max_examples=3000, deadline=None)
    @hypothesis.given(words)
    def check(word):
        results = [s.stem(word) for s in stemmers]
        assert all(type(r) is str for r in results)

        if word.isascii():
            lowered = word.strip(" \t\n\r\x0b\x0c").lower()
            assert results[0] in lowered
            assert len(results[0]) >= min(len(lowered), 3)

        norm = _normalize(word)
        for stem in results[1:]:
            assert _is_subsequence(stem, norm)
            if len(norm) >= 2:
                assert len(stem) >= 2
            else:
                assert stem == norm

    check()
