"""RSLPStemmer, Cistem and RegexpStemmer rules, and a fuzz of every stemmer."""

import pytest

# --- RSLPStemmer -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "word,stem",
    [
        # plural, then feminine
        ("casas", "caso"),
        ("bons", "bon"),  # "ns" keeps its n
        ("bens", "ben"),
        ("flores", "flor"),
        ("pees", "pee"),  # "es" needs 5 bytes; the plain "s" rule takes over
        ("stress", "stress"),  # "ss" is not a plural
        ("asas", "asa"),  # 3 bytes left: too short for the feminine rule
        ("passa", "passo"),
        ("água", "águo"),  # lengths are UTF-8 bytes: "água" has 5
        ("mães", "mã"),  # 5 bytes, so "es" goes
        # verbs
        ("falou", "fal"),
        ("cantaram", "canta"),
        ("falando", "fala"),
        ("cantasse", "canta"),
        ("amamos", "amamo"),  # the plural rule runs first and spoils "mos"
        ("ramo", "ramo"),  # 4 bytes: too short for "ram"
        ("louou", "lou"),
        # short words and case
        ("gas", "gas"),
        ("", ""),
        ("AS", "as"),
        ("CASAS", "caso"),
        ("ÁGUAS", "águo"),
        ("ΟΔΟΣ", "οδος"),  # full lower-casing with final sigma; no ASCII ending
        (" casas", " caso"),  # no trimming
        ("casas ", "casas "),
    ],
)
def test_rslp_rules(velkor, word, stem):
    assert velkor.RSLPStemmer().stem(word) == stem


# --- Cistem ------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "word,stem",
    [
        ("gesagt", "sag"),  # "ge", then "t"
        ("gegessen", "gess"),  # "ge", then "en"
        ("geben", "geb"),  # 5 bytes: the prefix stays
        ("gern", "ger"),
        ("schnellste", "schnellst"),
        ("kleinsten", "kleinst"),
        ("bestes", "best"),
        ("größte", "größt"),
        ("festest", "fest"),  # "est" at 7 bytes
        ("nest", "nes"),  # 4 bytes: only a one-letter ending
        ("tests", "test"),  # "ts" is no two-letter ending
        ("Haus", "hau"),
        ("HAUS", "hau"),
        ("Tür", "tür"),  # 4 bytes, no ending
        ("Straße", "straß"),
        ("ab", "ab"),
        ("", ""),
        ("GEHEN", "geh"),
        ("ΟΔΟΣ", "οδος"),
        ("haus ", "haus "),  # no trimming
    ],
)
def test_cistem_rules(velkor, word, stem):
    assert velkor.Cistem().stem(word) == stem


@pytest.mark.parametrize("cls", ["RSLPStemmer", "Cistem"])
def test_rslp_and_cistem_arguments(velkor, cls):
    stemmer = getattr(velkor, cls)()
    assert getattr(velkor, cls).stem.__text_signature__ == "($self, word)"
    assert stemmer.stem(word="casas") == stemmer.stem("casas")
    with pytest.raises(TypeError) as e:
        stemmer.stem(b"casas")
    assert str(e.value) == "'bytes' object is not an instance of 'str'"
    assert e.value.__notes__ == ["while processing 'word'"]
    with pytest.raises(TypeError, match="unexpected keyword argument 'language'"):
        getattr(velkor, cls)(language="pt")


# --- RegexpStemmer ------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "min_length,word,stem",
    [
        (0, "", ""),
        (0, "running", "runn"),
        (0, "tables", "table"),
        (0, "stable", "st"),  # the leftmost-starting ending wins, even over "s"
        (0, "kindness", "kind"),
        (0, "needed", "need"),
        (0, "readings", "reading"),  # only the final "s": "ing" is not at the end
        (0, "nationtion", "nation"),  # one ending only
        (0, "quickly", "quick"),
        (0, "RUNNING", "RUNN"),  # case-insensitive; the rest keeps its case
        (0, "KindNESS", "Kind"),
        (0, "ment", ""),  # the whole word can be the ending
        (0, "s", ""),
        (0, "cat", "cat"),
        (0, "sing ", "sing "),  # the ending must be at the very end
        (0, "songs\n", "songs\n"),  # not even before a final newline
        (0, "cafés", "café"),
        (7, "running", "running"),  # 7 bytes: at most min_length
        (7, "swimming", "swimm"),
        (4, "éés", "éé"),  # lengths are UTF-8 bytes: 5 > 4
        (5, "éés", "éés"),
        (2**64 - 1, "swimming", "swimming"),
    ],
)
def test_regexp_stemmer(velkor, min_length, word, stem):
    assert velkor.RegexpStemmer(min_length).stem(word) == stem


def test_regexp_stemmer_arguments(velkor):
    cls = velkor.RegexpStemmer
    assert cls.__text_signature__ == "(min_length=0)"
    assert cls().stem("running") == cls(min_length=0).stem(word="running") == "runn"
    with pytest.raises(OverflowError) as e:
        cls(-1)
    assert e.value.__notes__ == ["while processing 'min_length'"]
    with pytest.raises(TypeError) as e:
        cls(None)
    assert e.value.__notes__ == ["while processing 'min_length'"]
    with pytest.raises(TypeError) as e:
        cls().stem(None)
    assert str(e.value) == "'NoneType' object is not an instance of 'str'"


# --- fuzz --------------------------------------------------------------------------------------

SNOWBALL_LANGUAGES = ["arabic", "danish", "dutch", "english", "finnish", "french", "german",
                      "hungarian", "italian", "norwegian", "portuguese", "romanian", "russian",
                      "spanish", "swedish", "turkish"]


def _fuzz_words():
    from hypothesis import strategies as st

    # Any scalar value but surrogates (which a str cannot encode as UTF-8), mixed with the
    # letters the rules look at so that endings are hit often.
    chars = st.one_of(st.characters(blacklist_categories=("Cs",)),
                      st.sampled_from("aegilmnorstuASEİΣßẞﬅ\u0307\u0301 "))
    return st.text(chars, max_size=40)


@pytest.mark.slow
@pytest.mark.parametrize("cls,args", [("RSLPStemmer", ()), ("Cistem", ()), ("RegexpStemmer", ()),
                                      ("RegexpStemmer", (3,))])
def test_fuzz_rule_stemmers(velkor, cls, args):
    from hypothesis import given, settings

    stemmer = getattr(velkor, cls)(*args)

    @settings(max_examples=3000, deadline=None)
    @given(_fuzz_words())
    def check(word):
        stem = stemmer.stem(word)
        assert isinstance(stem, str)
        assert stemmer.stem(word) == stem
        if cls == "RegexpStemmer":  # at most one ending of up to 4 letters comes off the end
            assert word.startswith(stem) and len(word) - len(stem) <= 4

    check()


@pytest.mark.slow
@pytest.mark.parametrize("language", SNOWBALL_LANGUAGES)
def test_fuzz_snowball(velkor, language):
    from hypothesis import given, settings
    from hypothesis import strategies as st

    stemmer = velkor.SnowballStemmer(language)

    long_words = st.text(st.sampled_from("aeiouyçğışéäöüñстьяلاي"), min_size=100, max_size=3000)

    @settings(max_examples=500, deadline=None)
    @given(st.lists(st.one_of(_fuzz_words(), long_words), max_size=20))
    def check(words):
        stems = stemmer.stem_many(words)
        assert stems == [stemmer.stem(w) for w in words]
        assert all(isinstance(s, str) for s in stems)

    check()
