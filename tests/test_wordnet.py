"""WordNetLemmatizer: database lookup, morphy rules and exceptions, on tiny hand-made
WordNet-format directories and on the real WordNet 3.0 database."""

import inspect
import os
import re

import pytest

DATA_VARS = ("TARSEL_DATA", "HOME", "USERPROFILE", "APPDATA")

# A small database in the WordNet text format. The index files open with licence lines that
# start with a space (their first field must not become a lemma).
TINY = {
    "index.noun": (
        "  1 This software and database is being provided\n"
        " ie licence line\n"
        "cat n 1 1 @ 1 0 02121620  \n"
        "box n 2 1 @ 2 0 02883344 02884182  \n"
        "bus n 1 0 1 0 02924116\n"
        "bu n 1 0 1 0 00000001\n"
        "quiz n 1 0 1 0 00000002\n"
        "church n 1 0 1 0 00000003\n"
        "dish n 1 0 1 0 00000004\n"
        "woman n 1 0 1 0 00000005\n"
        "city n 1 0 1 0 00000006\n"
        "y n 1 0 1 0 00000007\n"
        "axe n 1 0 1 0 00000008\n"
        "axis n 1 0 1 0 00000009\n"
        "École n 1 0 1 0 00000010\n"
        "dog n 1 0 1 0 00000011\r\n"
        "\n"
        "\tfox n 1 0 1 0 00000012\n"
        "ASH n 1 0 1 0 00000013"  # no final newline
    ),
    "index.verb": (
        "  1 licence\n"
        "run v 1 0 1 0 01926311\n"
        "hope v 1 0 1 0 01\n"
        "love v 1 0 1 0 02\n"
        "walk v 1 0 1 0 03\n"
        "try v 1 0 1 0 04\n"
        "go v 1 0 1 0 05\n"
    ),
    "index.adj": (
        "  1 licence\n"
        "big a 1 0 1 0 01\n"
        "fast a 1 0 1 0 02\n"
        "nice a 1 0 1 0 03\n"
        "late a 1 0 1 0 04\n"
    ),
    "index.adv": "  1 licence\nquickly r 1 0 1 0 01\n",
    "noun.exc": (
        "geese goose\n"
        "axes axis\n"
        "MICE Mouse\n"
        "feet foot extra forms\n"
        "lonely\n"
        "oxen ox\n"
        "oxen oxe\n"
        "   \n"
        "  teeth   tooth  \r\n"
    ),
    "verb.exc": "ran run\n",
    "adj.exc": "better good well\n",
    "adv.exc": "best well\n",
}


def write_db(directory, files):
    os.makedirs(directory, exist_ok=True)
    for name, content in files.items():
        data = content.encode("utf-8") if isinstance(content, str) else content
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    return directory


@pytest.fixture
def clean_env(monkeypatch):
    """No data-directory variable set; the lemmatizer reads them when it is constructed."""
    for var in DATA_VARS:
        monkeypatch.delenv(var, raising=False)
    return monkeypatch


@pytest.fixture
def lemmatizer_for(velkor, tmp_path, clean_env):
    """Builds a lemmatizer over a database directory made of the given files."""

    def build(files):
        write_db(tmp_path / "data" / "corpora" / "wordnet", files)
        clean_env.setenv("TARSEL_DATA", str(tmp_path / "data"))
        return velkor.WordNetLemmatizer()

    return build


@pytest.fixture
def tiny(lemmatizer_for):
    return lemmatizer_for(TINY)


@pytest.mark.parametrize(
    "word, pos, expected",
    [
        # nouns: each detachment rule
        ("cats", "n", "cat"),
        ("buses", "n", "bus"),  # ses -> s
        ("boxes", "n", "box"),  # xes -> x
        ("quizzes", "n", "quiz"),  # zes -> z gives quizz, undoubled
        ("churches", "n", "church"),
        ("dishes", "n", "dish"),
        ("women", "n", "woman"),
        ("cities", "n", "city"),
        ("dogs", "n", "dog"),  # index line ending in CRLF
        ("foxes", "n", "fox"),  # index line starting with a tab is no licence line
        ("ashes", "n", "ash"),  # last line without newline, lemma lower-cased
        # rule order decides: the first rule candidate wins, even over the word itself
        ("bus", "n", "bu"),
        # licence lines give no lemma ("ie"), and a rule applies only to a word longer than
        # its suffix ("ies" -> "y" needs more)
        ("ies", "n", "ies"),
        # verbs
        ("running", "v", "run"),  # ing -> "" gives runn, undoubled
        ("hoping", "v", "hope"),  # ing -> e
        ("loved", "v", "love"),  # ed -> e
        ("walked", "v", "walk"),  # ed -> ""
        ("tries", "v", "try"),  # ies -> y
        ("goes", "v", "go"),  # es -> ""
        ("runs", "v", "run"),
        ("ran", "v", "run"),
        # adjectives
        ("bigger", "a", "big"),  # er -> "" gives bigg, undoubled
        ("faster", "a", "fast"),
        ("nicer", "a", "nice"),  # er -> e
        ("latest", "a", "late"),  # est -> e
        ("better", "a", "good"),  # first base form of an exception line
        # adverbs have exceptions and lemmas but no rules
        ("quickly", "r", "quickly"),
        ("best", "r", "well"),
        ("quicklies", "r", "quicklies"),
        # exceptions come before rules (axes -> axe by rule) and need not be lemmas
        ("axes", "n", "axis"),
        ("geese", "n", "goose"),
        ("feet", "n", "foot"),
        ("teeth", "n", "tooth"),  # fields trimmed and split on runs of whitespace
        ("oxen", "n", "oxe"),  # a later line for the same form replaces an earlier one
        ("Mice", "n", "mouse"),  # both sides of an exception lower-cased
        # case: candidates are built from the lower-cased word; misses keep the input
        ("Cats", "n", "cat"),
        ("ÉCOLES", "n", "école"),
        ("Xyzzy", "n", "Xyzzy"),
        ("", "n", ""),
        # other parts of speech have no exceptions, rules or lemmas
        ("cats", "noun", "cats"),
        ("Cats", "N", "Cats"),
        ("bigger", "s", "bigger"),
        ("geese", "v", "geese"),
        ("cat", "", "cat"),
    ],
)
def test_tiny_database(tiny, word, pos, expected):
    assert tiny.lemmatize(word, pos) == expected


def test_pos_defaults_to_noun_and_takes_keywords(tiny):
    assert tiny.lemmatize("cats") == "cat"
    assert tiny.lemmatize(word="running", pos="v") == "run"
    assert tiny.lemmatize("running") == "running"


def test_long_and_non_ascii_words(tiny):
    # Longer than any inline buffer: the same rules, no lemma found.
    long_word = "X" * 500 + "es"
    assert tiny.lemmatize(long_word, "v") == long_word
    assert tiny.lemmatize("Ω" * 300, "n") == "Ω" * 300


def test_without_database_every_word_is_unchanged(velkor, clean_env, tmp_path):
    clean_env.setenv("HOME", str(tmp_path))  # no tarsel_data below it
    with pytest.warns(RuntimeWarning, match="found no WordNet database"):
        wn = velkor.WordNetLemmatizer()
    for word, pos in [("cats", "n"), ("Cats", "n"), ("geese", "n"), ("running", "v")]:
        assert wn.lemmatize(word, pos) == word


# Each candidate directory gets its own noun exception "probe" -> its name, so the result
# shows which directory was loaded.
def _probe_dir(path, name, with_index=True):
    files = {"noun.exc": f"probe {name}\n"}
    if with_index:
        files["index.noun"] = "cat n 1 0 1 0 01\n"
    return write_db(path, files)


@pytest.mark.parametrize(
    "present, without_index, expected",
    [
        (("TARSEL_DATA", "HOME", "USERPROFILE", "APPDATA"), (), "tarsel"),
        (("HOME", "USERPROFILE", "APPDATA"), (), "home"),
        (("USERPROFILE", "APPDATA"), (), "userprofile"),
        (("APPDATA",), (), "appdata"),
        # a directory without index.noun is passed over, whatever else it holds
        (("TARSEL_DATA", "HOME", "USERPROFILE"), ("TARSEL_DATA", "HOME"), "userprofile"),
        (("TARSEL_DATA",), ("TARSEL_DATA",), "probe"),
        ((), (), "probe"),
    ],
)
def test_data_directory_search_order(velkor, clean_env, tmp_path, present, without_index,
                                     expected):
    names = {"TARSEL_DATA": "tarsel", "HOME": "home", "USERPROFILE": "userprofile",
             "APPDATA": "appdata"}
    for var in present:
        base = tmp_path / names[var]
        wordnet = base / "corpora" / "wordnet" if var == "TARSEL_DATA" else (
            base / "tarsel_data" / "corpora" / "wordnet")
        _probe_dir(wordnet, names[var], with_index=var not in without_index)
        clean_env.setenv(var, str(base))
    if expected == "probe":  # no database found: the lemmatizer says so
        with pytest.warns(RuntimeWarning, match="TARSEL_DATA"):
            wn = velkor.WordNetLemmatizer()
    else:
        wn = velkor.WordNetLemmatizer()
    assert wn.lemmatize("probe") == expected


def test_tarsel_data_is_one_directory_not_a_list(velkor, clean_env, tmp_path):
    # The whole value names one directory, even with ":" in it.
    _probe_dir(tmp_path / "a:b" / "corpora" / "wordnet", "colon")
    _probe_dir(tmp_path / "b" / "corpora" / "wordnet", "b")
    clean_env.setenv("TARSEL_DATA", f"{tmp_path}/a:b")
    assert velkor.WordNetLemmatizer().lemmatize("probe") == "colon"
    clean_env.setenv("TARSEL_DATA", f"{tmp_path}/nowhere:{tmp_path}/b")
    with pytest.warns(RuntimeWarning, match="nowhere:"):
        assert velkor.WordNetLemmatizer().lemmatize("probe") == "probe"


def test_data_directory_is_read_at_construction(velkor, clean_env, tmp_path):
    _probe_dir(tmp_path / "one" / "corpora" / "wordnet", "one")
    _probe_dir(tmp_path / "two" / "corpora" / "wordnet", "two")
    clean_env.setenv("TARSEL_DATA", str(tmp_path / "one"))
    first = velkor.WordNetLemmatizer()
    clean_env.setenv("TARSEL_DATA", str(tmp_path / "two"))
    assert first.lemmatize("probe") == "one"
    assert velkor.WordNetLemmatizer().lemmatize("probe") == "two"


def test_index_noun_that_exists_but_cannot_be_read_still_selects_the_directory(
        velkor, clean_env, tmp_path):
    tarsel = _probe_dir(tmp_path / "t" / "corpora" / "wordnet", "tarsel", with_index=False)
    os.mkdir(os.path.join(tarsel, "index.noun"))
    _probe_dir(tmp_path / "h" / "tarsel_data" / "corpora" / "wordnet", "home")
    clean_env.setenv("TARSEL_DATA", str(tmp_path / "t"))
    clean_env.setenv("HOME", str(tmp_path / "h"))
    wn = velkor.WordNetLemmatizer()
    assert wn.lemmatize("probe") == "tarsel"
    assert wn.lemmatize("cats") == "cats"  # no noun lemmas


@pytest.mark.parametrize(
    "name, broken, lost, kept",
    [
        # (file, its replacement, a lookup that loses its answer, one that keeps working)
        ("noun.exc", b"geese goose\n\xff\xfe oops\n", ("geese", "n", "geese"),
         ("cats", "n", "cat")),
        ("noun.exc", "directory", ("geese", "n", "geese"), ("cats", "n", "cat")),
        ("index.verb", b"run v 1\nwalk\xc3 v 1\n", ("running", "v", "running"),
         ("ran", "v", "run")),
        ("index.adj", "directory", ("bigger", "a", "bigger"), ("better", "a", "good")),
        ("index.adj", None, ("bigger", "a", "bigger"), ("cities", "n", "city")),
        ("adj.exc", b"\xed\xa0\x80 surrogate\nbetter good\n", ("better", "a", "better"),
         ("bigger", "a", "big")),
        ("index.noun", b"cat n 1\n\x80\n", ("cats", "n", "cats"), ("geese", "n", "goose")),
    ],
)
def test_unreadable_or_invalid_files_are_skipped(lemmatizer_for, tmp_path, name, broken, lost,
                                                 kept):
    files = {k: v for k, v in TINY.items() if k != name}
    if isinstance(broken, bytes):
        files[name] = broken
    wordnet = tmp_path / "data" / "corpora" / "wordnet"
    if broken == "directory":
        os.makedirs(wordnet / name)
    wn = lemmatizer_for(files)
    word, pos, expected = lost
    assert wn.lemmatize(word, pos) == expected
    word, pos, expected = kept
    assert wn.lemmatize(word, pos) == expected
    # every other file still loads
    assert wn.lemmatize("walked", "v") == ("walked" if name == "index.verb" else "walk")
    assert wn.lemmatize("best", "r") == "well"


def test_signature_and_docstrings(velkor):
    cls = velkor.WordNetLemmatizer
    assert cls.__text_signature__ == "()"
    assert cls.__module__ == "morvane._velkor"
    assert cls.lemmatize.__doc__ == "Lemmatize a word using the morphy algorithm."
    assert cls.lemmatize.__text_signature__ == '($self, word, pos="n")'
    assert str(inspect.signature(cls.lemmatize)) == "(self, /, word, pos='n')"


@pytest.mark.parametrize(
    "call, message, note",
    [
        (lambda wn: wn.lemmatize(5), "'int' object is not an instance of 'str'", "word"),
        (lambda wn: wn.lemmatize(b"cats"), "'bytes' object is not an instance of 'str'", "word"),
        (lambda wn: wn.lemmatize("cats", None), "'NoneType' object is not an instance of 'str'",
         "pos"),
        (lambda wn: wn.lemmatize("cats", pos=1), "'int' object is not an instance of 'str'",
         "pos"),
        (lambda wn: wn.lemmatize(),
         "WordNetLemmatizer.lemmatize() missing 1 required positional argument: 'word'", None),
        (lambda wn: wn.lemmatize("a", "n", "x"),
         "WordNetLemmatizer.lemmatize() takes from 1 to 2 positional arguments but 3 were given",
         None),
        (lambda wn: wn.lemmatize("a", tag="n"),
         "WordNetLemmatizer.lemmatize() got an unexpected keyword argument 'tag'", None),
        (lambda wn: type(wn)("/usr/share/wordnet"),
         "WordNetLemmatizer() takes 0 positional arguments but 1 was given", None),
    ],
)
def test_wrong_arguments(tiny, call, message, note):
    with pytest.raises(TypeError) as info:
        call(tiny)
    assert str(info.value) == message
    if note:
        assert info.value.__notes__ == [f"while processing '{note}'"]


def test_str_subclass_and_surrogates(tiny):
    class Word(str):
        pass

    assert tiny.lemmatize(Word("Cats"), Word("n")) == "cat"
    with pytest.raises(UnicodeEncodeError):
        tiny.lemmatize("ca\udcfft")


def test_pickled_lemmatizer_reads_its_directory_again(tiny):
    import pickle

    clone = pickle.loads(pickle.dumps(tiny))
    assert clone.lemmatize("women") == "woman"
    assert clone.__reduce__() == tiny.__reduce__()


def test_restored_directory_without_database_warns(tiny, tmp_path):
    # As the constructor does: a lemmatizer without data says so instead of passing words
    # through unnoticed.
    empty = tmp_path / "elsewhere"
    empty.mkdir()
    clone = type(tiny).__new__(type(tiny))
    where = re.escape(str(empty))
    with pytest.warns(RuntimeWarning, match=f"found no WordNet database .* in '{where}'"):
        clone.__setstate__((1, str(empty)))
    assert clone.lemmatize("women") == "women"
    assert clone.__reduce__()[2] == (1, "")


def test_restoring_refuses_a_path_with_nul_and_changes_nothing(tiny):
    state = tiny.__reduce__()[2]
    with pytest.raises(ValueError, match="^invalid state for WordNetLemmatizer: directory "
                                         "contains a NUL byte$"):
        tiny.__setstate__((1, state[1] + "\0x"))
    with pytest.raises(ValueError, match="^invalid state for WordNetLemmatizer: "):
        tiny.__setstate__((1, state[1] + "\udcff"))
    assert tiny.__reduce__()[2] == state and tiny.lemmatize("women") == "woman"


def test_restoring_with_the_warning_as_an_error_changes_nothing(tiny, tmp_path):
    import warnings

    state = tiny.__reduce__()[2]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning):
            tiny.__setstate__((1, str(tmp_path / "nowhere")))
    assert tiny.__reduce__()[2] == state and tiny.lemmatize("women") == "woman"


@pytest.fixture(scope="module")
def real(velkor, wordnet_dir, tmp_path_factory):
    """A lemmatizer over the installed WordNet 3.0 database, found through TARSEL_DATA."""
    root = tmp_path_factory.mktemp("tarsel")
    os.makedirs(root / "corpora")
    os.symlink(wordnet_dir, root / "corpora" / "wordnet")
    with pytest.MonkeyPatch.context() as mp:
        mp.setenv("TARSEL_DATA", str(root))
        return velkor.WordNetLemmatizer()


@pytest.mark.parametrize(
    "word, pos, expected",
    [
        ("cats", "n", "cat"),
        ("women", "n", "woman"),
        ("boxes", "n", "box"),
        ("churches", "n", "church"),
        ("buses", "n", "bus"),
        ("fishes", "n", "fish"),
        ("leaves", "n", "leaf"),
        ("geese", "n", "goose"),
        ("corpora", "n", "corpus"),
        ("aardwolves", "n", "aardwolf"),
        ("running", "v", "run"),
        ("was", "v", "be"),
        ("saw", "v", "see"),
        ("leaves", "v", "leave"),
        ("studies", "v", "study"),
        ("carried", "v", "carry"),
        ("watched", "v", "watch"),
        ("anagramming", "v", "anagram"),  # no exception entry: undoubled
        ("backstopping", "v", "backstop"),
        ("bigger", "a", "big"),
        ("better", "a", "good"),
        ("worst", "a", "bad"),
        ("nicer", "a", "nice"),
        ("hardest", "a", "hard"),
        ("quickly", "r", "quickly"),
        ("better", "r", "well"),
        ("Cats", "n", "cat"),
        ("GEESE", "n", "goose"),
        ("Xyzzy", "n", "Xyzzy"),
        ("cats", "noun", "cats"),
        ("The", "n", "The"),
    ],
)
def test_real_database(real, word, pos, expected):
    assert real.lemmatize(word, pos) == expected
