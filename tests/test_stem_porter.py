"""PorterStemmer and LancasterStemmer: rule tables, our variants of the published rules,
non-ASCII input, argument errors, the original Porter vocabulary and random Unicode."""

import os

import pytest

PORTER_VOC = "/usr/share/snowball/data/porter/voc.txt"
PORTER_OUT = "/usr/share/snowball/data/porter/output.txt"


@pytest.fixture(scope="module")
def porter(velkor):
    return velkor.PorterStemmer()


@pytest.fixture(scope="module")
def lancaster(velkor):
    return velkor.LancasterStemmer()


# --- Porter ----------------------------------------------------------------------------------

PORTER_CASES = [
    # lower-casing; words under 3 bytes are returned as they are
    ("", ""),
    ("is", "is"),
    ("as", "as"),
    ("us", "us"),
    ("AS", "as"),
    ("123", "123"),
    # step 1a
    ("Caresses", "caress"),
    ("ponies", "poni"),
    ("ties", "ti"),
    ("caress", "caress"),
    ("cats", "cat"),
    ("gaps", "gap"),
    ("days", "dai"),  # the y before the s is a consonant after a vowel
    # step 1b and its fix-up
    ("feed", "feed"),
    ("agreed", "agre"),
    ("plastered", "plaster"),
    ("bled", "bled"),
    ("motoring", "motor"),
    ("sing", "sing"),
    ("conflated", "conflat"),
    ("sized", "size"),
    ("hopping", "hop"),
    ("falling", "fall"),
    ("hissing", "hiss"),
    ("fizzed", "fizz"),
    ("filing", "file"),
    ("failing", "fail"),
    # step 1c
    ("happy", "happi"),
    ("sky", "sky"),
    ("toy", "toi"),
    # step 2
    ("conditional", "condit"),
    ("valenci", "valenc"),
    ("hesitanci", "hesit"),
    ("digitizer", "digit"),
    ("conformabli", "conform"),
    ("radicalli", "radic"),
    ("differentli", "differ"),
    ("vileli", "vile"),
    ("analogousli", "analog"),
    ("vietnamization", "vietnam"),
    ("predication", "predic"),
    ("operator", "oper"),
    ("feudalism", "feudal"),
    ("decisiveness", "decis"),
    ("callousness", "callous"),
    ("formaliti", "formal"),
    ("sensitiviti", "sensit"),
    ("sensibiliti", "sensibl"),
    ("generalizations", "gener"),
    # step 3
    ("triplicate", "triplic"),
    ("formative", "form"),
    ("formalize", "formal"),
    ("electriciti", "electr"),
    ("electrical", "electr"),
    ("hopeful", "hope"),
    ("hopefulness", "hope"),
    ("goodness", "good"),
    # step 4
    ("revival", "reviv"),
    ("allowance", "allow"),
    ("inference", "infer"),
    ("airliner", "airlin"),
    ("gyroscopic", "gyroscop"),
    ("adjustable", "adjust"),
    ("defensible", "defens"),
    ("irritant", "irrit"),
    ("replacement", "replac"),
    ("adjustment", "adjust"),
    ("dependent", "depend"),
    ("adoption", "adopt"),
    ("decision", "decis"),
    ("opinion", "opinion"),  # -ion needs s or t before it
    ("lion", "lion"),
    ("homologou", "homolog"),
    ("communism", "commun"),
    ("activate", "activ"),
    ("angulariti", "angular"),
    ("homologous", "homolog"),
    ("effective", "effect"),
    ("bowdlerize", "bowdler"),
    ("running", "run"),
    # step 5
    ("probate", "probat"),
    ("rate", "rate"),
    ("cease", "ceas"),
    ("controll", "control"),
    ("roll", "roll"),
]


@pytest.mark.parametrize("word, stem", PORTER_CASES)
def test_porter_rules(porter, word, stem):
    assert porter.stem(word) == stem


# Where this stemmer departs from the 1980 rules on purpose.
@pytest.mark.parametrize(
    "word, stem",
    [
        # step 1a keeps a final s after a vowel (the paper drops it)
        ("trees", "trees"),
        ("gas", "gas"),
        ("this", "this"),
        ("bus", "bus"),
        # cvc accepts a final w, x or y, so an e comes back (the paper: throw, fix)
        ("throwing", "throwe"),
        ("fixing", "fixe"),
        # steps 2 and 3 gate on the whole word's measure (the paper: ration, nation, reli)
        ("rational", "rate"),
        ("relational", "relat"),
        ("nations", "nate"),
        ("rely", "re"),
        ("sensational", "sensat"),
        # step 4 tries -ment and -ent after a failed -ement (the paper stops)
        ("basement", "basem"),
        ("agreement", "agreem"),
    ],
)
def test_porter_variants(porter, word, stem):
    assert porter.stem(word) == stem


@pytest.mark.parametrize(
    "word, stem",
    [
        ("CAFÉS", "café"),  # é is a consonant, so the s goes
        ("naïve", "naïv"),  # ï is a consonant: m(naïv) = 1 and naïv is not cvc
        ("ΟΔΟΣ", "οδος"),  # full lower-casing with the final sigma
        ("éy", "éy"),  # two characters but 3 bytes: goes through the steps, which keep it
        ("日本語", "日本語"),
        ("straße", "straße"),
        ("İS", "i̇"),  # the lower-cased dotted I is i + U+0307, a consonant before the s
    ],
)
def test_porter_non_ascii(porter, word, stem):
    assert porter.stem(word) == stem


def test_porter_long_input(porter):
    # Runs of y alternate consonant/vowel; a long run must neither recurse deeply nor crawl.
    assert porter.stem("y" * 200_000) == "y" * 199_999 + "i"
    assert porter.stem("ab" * 100_000 + "ational") == "ab" * 100_000  # ate, then ate goes


def test_porter_original_vocabulary_agreement(porter, record_property):
    """Agreement with the original algorithm's gold stems: high, but not total, because four
    of our conditions differ on purpose (see test_porter_variants)."""
    if not (os.path.exists(PORTER_VOC) and os.path.exists(PORTER_OUT)):
        pytest.skip("snowball-data is not installed")
    with open(PORTER_VOC, encoding="utf-8") as f:
        words = f.read().splitlines()
    with open(PORTER_OUT, encoding="utf-8") as f:
        gold = f.read().splitlines()
    assert len(words) == len(gold)
    same = sum(porter.stem(w) == g for w, g in zip(words, gold))
    rate = same / len(words)
    record_property("porter_agreement", rate)
    print(f"\nPorterStemmer agrees with the original Porter output on {same}/{len(words)} "
          f"words ({rate:.2%})")
    assert rate > 0.9


# --- Lancaster -------------------------------------------------------------------------------

LANCASTER_CASES = [
    ("maximum", "maxim"),
    ("generous", "gen"),
    ("multiply", "multiply"),
    ("provision", "provid"),
    ("owed", "ow"),
    ("ear", "ear"),
    ("ears", "ear"),
    ("saying", "say"),
    ("crying", "cry"),
    ("meant", "meant"),
    ("happiness", "happy"),
    ("running", "run"),
    ("Running", "run"),
    ("cement", "cem"),
    ("proceed", "process"),  # ceed -> cess
    ("agreed", "agree"),
    ("aided", "aid"),
    ("roughish", "rough"),
    ("guish", "guish"),  # both ish rules leave too little
    ("thought", "thought"),
    ("electricity", "elect"),  # ity, ic, tr -> t: several continuing rules in a row
    ("ability", "abl"),
    ("sociable", "socy"),
    ("appliance", "apply"),
    ("relied", "rely"),
    ("carries", "carry"),
    ("knives", "kniv"),
    ("analyze", "analys"),
    ("uses", "us"),  # s*1 only while intact, then e1, then s0 stops
    ("united", "unit"),
    ("zyzzy", "zyzzy"),
    # intact-only rules
    ("ultra", "ultr"),
    ("ia", "ia"),
    ("ea", "ea"),
    # the length test alone decides, y counts as a consonant
    ("string", "str"),
    ("yes", "yes"),
    ("yess", "yess"),
    # short and empty words
    ("a", "a"),
    ("ab", "ab"),
    ("", ""),
]


@pytest.mark.parametrize("word, stem", LANCASTER_CASES)
def test_lancaster_rules(lancaster, word, stem):
    assert lancaster.stem(word) == stem


@pytest.mark.parametrize(
    "word, stem",
    [
        ("kilometer", "met"),
        ("kilogram", "gram"),
        ("kilos", "kilo"),  # 5 bytes: too short for the prefix
        ("microscope", "scop"),
        ("millimeter", "met"),
        ("intravenous", "ven"),
        ("ultraviolet", "violet"),
        ("megawatt", "wat"),
        ("nanosecond", "second"),
        ("nanos", "nano"),
        ("picometer", "met"),
        ("pseudonym", "nym"),
        ("pseudo", "pseudo"),
    ],
)
def test_lancaster_prefixes(lancaster, word, stem):
    assert lancaster.stem(word) == stem


@pytest.mark.parametrize(
    "word, stem",
    [
        # a word that does not start with a letter is only lower-cased
        ("1ABC", "1abc"),
        ("_abc", "_abc"),
        ("-ing", "-ing"),
        # the rules look at the leading run of letters, but cut the end of the whole word
        ("cats9", "cats"),
        ("jumping-jacks", "jump"),
        # a rule that rewrites the word to itself ends stemming instead of looping
        ("anc12", "anc1t"),
        # non-ASCII letters
        ("ÉTUDIANT", "étudy"),
        ("étudiés", "étudié"),
        ("naïvely", "naïv"),
        ("Ångström", "ångström"),
        ("ΟΔΟΣ", "οδος"),
    ],
)
def test_lancaster_odd_words(lancaster, word, stem):
    assert lancaster.stem(word) == stem


def test_lancaster_long_input(lancaster):
    # Each e1 step shortens the word by one; a million steps must stay linear.
    assert lancaster.stem("e" * 1_000_000) == "ee"
    assert lancaster.stem("é" * 100_000 + "ness") == "é" * 100_000


# --- both ------------------------------------------------------------------------------------


@pytest.mark.parametrize("name", ["PorterStemmer", "LancasterStemmer"])
def test_class_shape(velkor, name):
    cls = getattr(velkor, name)
    assert cls.__module__ == "morvane._velkor"
    assert cls.__text_signature__ == "()"
    assert cls.stem.__text_signature__ == "($self, word)"
    assert cls().stem(word="Cats") == cls().stem("Cats")

    class Word(str):
        pass

    assert type(cls().stem(Word("Cats"))) is str


@pytest.mark.parametrize("name", ["PorterStemmer", "LancasterStemmer"])
@pytest.mark.parametrize("arg", [5, None, b"cats", ["cats"]])
def test_stem_refuses_non_str(velkor, name, arg):
    with pytest.raises(TypeError) as info:
        getattr(velkor, name)().stem(arg)
    assert str(info.value) == f"'{type(arg).__name__}' object is not an instance of 'str'"
    assert info.value.__notes__ == ["while processing 'word'"]


@pytest.mark.parametrize("name", ["PorterStemmer", "LancasterStemmer"])
def test_argument_errors(velkor, name):
    cls = getattr(velkor, name)
    with pytest.raises(TypeError, match=rf"^{name}\(\) takes 0 positional arguments but 1 was"):
        cls("english")
    with pytest.raises(TypeError, match=rf"^{name}.stem\(\) missing 1 required positional"):
        cls().stem()
    with pytest.raises(TypeError, match="unexpected keyword argument 'text'"):
        cls().stem(text="cats")
    with pytest.raises(UnicodeEncodeError):
        cls().stem("\ud800")


@pytest.mark.slow
@pytest.mark.parametrize("name", ["PorterStemmer", "LancasterStemmer"])
def test_random_unicode_never_fails(velkor, name):
    hypothesis = pytest.importorskip("hypothesis")
    st = hypothesis.strategies
    stemmer = getattr(velkor, name)()
    alphabet = st.characters(blacklist_categories=("Cs",))
    wordish = st.text(alphabet=st.sampled_from("aeiouysltnmdgrcbpvkzxw-'1ÉéïΣς"), max_size=30)

    @hypothesis.settings(max_examples=4000, deadline=None, database=None)
    @hypothesis.given(st.one_of(st.text(alphabet=alphabet, max_size=60), wordish))
    def check(word):
        out = stemmer.stem(word)
        assert isinstance(out, str)
        # Stemming lower-cases and only ever cuts or rewrites a few letters at the end.
        assert len(out) <= len(word.lower()) + 3

    check()
