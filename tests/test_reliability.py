"""Hostile and careless inputs: reference counts of shared result strings, Python code that runs
while a call fails, special and huge files, regex work bounds, counter overflow and the private
diagnostics. Checks that could crash or hang run in a subprocess with a timeout."""

import collections
import gc
import os
import subprocess
import sys
import textwrap

import pytest

from _testing import testing

import morvane

UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")


def run_isolated(code, timeout=60, env=None):
    """Runs code in a fresh interpreter; returns the completed process."""
    full_env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    full_env.update(env or {})
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=timeout, env=full_env)


# ---------------------------------------------------------------------------------------------
# Reference counts of result strings

def repeated(size):
    return ("alpha beta gamma delta. " * (size // 24 + 1))[:size].rsplit(" ", 1)[0]


def distinct(size):
    words = []
    total = 0
    i = 0
    while total < size:
        w = f"w{i:07d}"
        words.append(w)
        total += len(w) + 1
        i += 1
    return " ".join(words) + "."


# tiny: below the sharing threshold; mid: shared through a fresh table; large: past the table's
# growth and entry bounds.
SIZES = {"tiny": 200, "mid": 3000, "large": 300_000}


def corpus_call(method):
    def call(text, tmp_path_factory=None):
        import tempfile

        root = tempfile.mkdtemp()
        with open(os.path.join(root, "a.txt"), "w", encoding="utf-8") as f:
            f.write(text)
        return getattr(morvane.PlaintextCorpusReader(root), method)()
    return call


STRING_CALLS = {
    "word_tokenize": morvane.word_tokenize,
    "veltra_word_tokenize": morvane.veltra_word_tokenize,
    "sent_tokenize": morvane.sent_tokenize,
    "SpaceTokenizer": morvane.SpaceTokenizer().tokenize,
    "TabTokenizer": morvane.TabTokenizer().tokenize,
    "LineTokenizer": morvane.LineTokenizer().tokenize,
    "CharTokenizer": morvane.CharTokenizer().tokenize,
    "WhitespaceTokenizer": morvane.WhitespaceTokenizer().tokenize,
    "WordPunctTokenizer": morvane.WordPunctTokenizer().tokenize,
    "BlanklineTokenizer": morvane.BlanklineTokenizer().tokenize,
    "TreebankWordTokenizer": morvane.TreebankWordTokenizer().tokenize,
    "RegexpTokenizer fast": morvane.RegexpTokenizer(r"\S+").tokenize,
    "RegexpTokenizer engine": morvane.RegexpTokenizer(r"\w+").tokenize,
    "RegexpTokenizer gaps": morvane.RegexpTokenizer(r"\s+", gaps=True, flags=2).tokenize,
    "FreqDist.samples": lambda t: morvane.FreqDist(t.split()).samples(),
    "FreqDist.most_common": lambda t: [w for w, _ in morvane.FreqDist(t.split()).most_common()],
    "stem_many": lambda t: morvane.SnowballStemmer().stem_many(t.split()),
    "corpus.words": corpus_call("words"),
    "corpus.sents": corpus_call("sents"),
    "corpus.raw": corpus_call("raw"),
}


def flatten(result):
    out = []
    for item in result:
        if isinstance(item, list):
            out.extend(flatten(item))
        else:
            out.append(item)
    return out


@pytest.mark.parametrize("kind", ["repeated", "distinct"])
@pytest.mark.parametrize("size", list(SIZES))
@pytest.mark.parametrize("name", list(STRING_CALLS))
def test_result_strings_hold_exactly_the_references_of_the_result(name, size, kind):
    text = (repeated if kind == "repeated" else distinct)(SIZES[size])
    result = STRING_CALLS[name](text)
    flat = flatten(result)
    occurrences = collections.Counter(id(o) for o in flat)
    objects = {id(o): o for o in flat}
    gc.collect()
    wrong = []
    for key in objects:
        o = objects[key]
        # One-character strings are the interpreter's shared singletons.
        if o is text or len(o) <= 1:
            continue
        # References: the result's items and those of `flat`, the dict value, `o` and
        # getrefcount's argument.
        if sys.getrefcount(o) != 2 * occurrences[key] + 3:
            wrong.append((o[:20], occurrences[key], sys.getrefcount(o) - 3 - occurrences[key]))
    assert not wrong, wrong[:5]


def rss_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


@pytest.mark.parametrize("name", list(STRING_CALLS))
def test_repeated_calls_keep_no_python_objects(name):
    call = STRING_CALLS[name]
    text = distinct(200_000)
    call(text)
    gc.collect()
    before = sys.getallocatedblocks()
    for _ in range(4):
        call(text)
    gc.collect()
    # A leaked str per distinct token would leave thousands of blocks behind.
    assert sys.getallocatedblocks() - before < 200


@pytest.mark.skipif(UNDER_ASAN, reason="the sanitizer's allocator holds freed memory back")
def test_repeated_calls_leave_resident_memory_flat():
    call = morvane.WhitespaceTokenizer().tokenize
    text = distinct(1_300_000)
    readings = []
    for _ in range(24):
        call(text)
        readings.append(rss_kib())
    # The leak this guards against kept every distinct token: about 270 KB per call here.
    # Allocators return blocks in bursts, so the floors of an early and a late window count.
    assert min(readings[-6:]) - min(readings[2:8]) < 2500


# ---------------------------------------------------------------------------------------------
# Python code that runs while a call fails

MUTATING_CALLS = textwrap.dedent(
    r'''
    import gc, os, sys, tempfile
    import morvane

    root = tempfile.mkdtemp()
    with open(os.path.join(root, "a.txt"), "w") as f:
        f.write("Hi there.")

    reader = morvane.PlaintextCorpusReader(root)
    CALLS = {
        "FreqDist": lambda items: morvane.FreqDist(items),
        "FreqDist.update": lambda items: FD.update(items),
        "stem_many": lambda items: morvane.SnowballStemmer().stem_many(items),
        "detokenize": lambda items: morvane.TreebankWordDetokenizer().detokenize(items),
        "PlaintextCorpusReader": lambda items: morvane.PlaintextCorpusReader(root, items),
        "raw": lambda items: reader.raw(items),
        "words": lambda items: reader.words(items),
        "sents": lambda items: reader.sents(items),
        "word_count": lambda items: reader.word_count(items),
        "sent_count": lambda items: reader.sent_count(items),
    }
    ITEMS = ["a.txt", "b" * 40, "c" * 40]

    for mode in ("clear", "rewrite"):
        for name, call in CALLS.items():
            FD = morvane.FreqDist(["keep"])
            items = list(ITEMS) + [None]

            class Mutator:
                def __del__(self):
                    if mode == "clear":
                        items.clear()
                    else:
                        items[:3] = ["x" * 50, "y" * 50, "z" * 50]

            gc.set_threshold(1)
            try:
                raise KeyError
            except KeyError:
                m = Mutator()
                m.me = m
                del m
                try:
                    call(items)
                except TypeError:
                    pass
            gc.set_threshold(700)
            gc.collect()
            if name == "FreqDist.update":
                assert FD.N() == 1 and FD.B() == 1 and FD["keep"] == 1, (mode, FD)
    print("ok")
    '''
)


def test_a_del_that_changes_the_input_during_a_failing_call_is_harmless():
    out = run_isolated(MUTATING_CALLS)
    assert out.returncode == 0, out.stderr[-3000:]
    assert out.stdout.strip() == "ok"


def test_failed_update_leaves_the_distribution_unchanged():
    fd = morvane.FreqDist(["a", "b"])
    with pytest.raises(TypeError):
        fd.update(["a", "new", 3])
    assert (fd.N(), fd.B(), fd["a"], "new" in fd) == (2, 2, 1, False)


# ---------------------------------------------------------------------------------------------
# Counter overflow

@pytest.mark.parametrize("how", ["update", "constructor-merge", "inc"])
def test_counts_never_wrap_around(how):
    fd = morvane.FreqDist()
    fd.inc("a", 2**64 - 1)
    with pytest.raises(OverflowError):
        if how == "update":
            fd.update(["a"])
        elif how == "constructor-merge":
            fd.update(["b", "c"])
        else:
            fd.inc("a", 1)
    assert (fd.N(), fd.B(), fd["a"], "b" in fd) == (2**64 - 1, 1, 2**64 - 1, False)


# ---------------------------------------------------------------------------------------------
# Special and huge files in the data directories read

def make_fifo_wordnet(root):
    wn = root / "corpora" / "wordnet"
    wn.mkdir(parents=True)
    for pos in ("noun", "verb", "adj", "adv"):
        os.mkfifo(wn / f"index.{pos}")
        os.mkfifo(wn / f"{pos}.exc")
    return wn


def test_fifos_in_the_wordnet_directory_are_skipped(tmp_path):
    make_fifo_wordnet(tmp_path)
    out = run_isolated(
        """
        import morvane
        print(morvane.WordNetLemmatizer().lemmatize("cats"))
        """,
        timeout=30, env={"TARSEL_DATA": str(tmp_path), "HOME": str(tmp_path)})
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.strip() == "cats"


def test_fifos_in_a_corpus_directory_are_refused(tmp_path):
    (tmp_path / "a.txt").write_text("Hello there.")
    os.mkfifo(tmp_path / "pipe")
    out = run_isolated(
        f"""
        import morvane
        r = morvane.PlaintextCorpusReader({str(tmp_path)!r})
        print(r.fileids())
        try:
            r.raw(["pipe"])
        except FileNotFoundError as e:
            print(e)
        """,
        timeout=30)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.splitlines() == ["['a.txt']", "Cannot read pipe: not a regular file"]


@pytest.mark.skipif(UNDER_ASAN, reason="the address-space limit breaks the sanitizer's shadow")
def test_a_huge_sparse_file_is_refused_before_it_is_read(tmp_path):
    big = tmp_path / "big.txt"
    with open(big, "wb") as f:
        f.truncate(20 << 30)
    wn = tmp_path / "corpora" / "wordnet"
    wn.mkdir(parents=True)
    (wn / "index.noun").symlink_to(big)
    out = run_isolated(
        f"""
        import resource, morvane
        resource.setrlimit(resource.RLIMIT_AS, (600 << 20, 600 << 20))
        # A database file far beyond any WordNet file is skipped at once.
        print(morvane.WordNetLemmatizer().lemmatize("cats"))
        # A corpus file larger than the memory the process may have is refused unread.
        try:
            morvane.PlaintextCorpusReader({str(tmp_path)!r}).raw(["big.txt"])
        except Exception as e:
            print(type(e).__name__, e)
        """,
        timeout=120, env={"TARSEL_DATA": str(tmp_path)})
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.splitlines() == [
        "cats", f"FileNotFoundError Cannot read big.txt: File too large ({20 << 30} bytes; "
        f"at most {600 << 20} fit in memory)"]


def test_missing_wordnet_data_warns_where_it_looked(tmp_path, monkeypatch):
    for var in ("TARSEL_DATA", "HOME", "USERPROFILE", "APPDATA"):
        monkeypatch.setenv(var, str(tmp_path / var.lower()))
    with pytest.warns(RuntimeWarning, match="TARSEL_DATA") as caught:
        wn = morvane.WordNetLemmatizer()
    message = str(caught[0].message)
    assert str(tmp_path / "tarsel_data" / "corpora" / "wordnet") in message
    assert str(tmp_path / "home" / "tarsel_data" / "corpora" / "wordnet") in message
    assert wn.lemmatize("cats") == "cats"


def test_missing_wordnet_data_with_no_variables_set(monkeypatch):
    for var in ("TARSEL_DATA", "HOME", "USERPROFILE", "APPDATA"):
        monkeypatch.delenv(var, raising=False)
    with pytest.warns(RuntimeWarning, match="none of TARSEL_DATA, HOME"):
        assert morvane.WordNetLemmatizer().lemmatize("Dogs") == "Dogs"


# ---------------------------------------------------------------------------------------------
# Regular-expression work bounds and refused constructs

BACKTRACKING = [
    (r"(?:a|aa)*(?:c|d)", ("a" * 32 + " ") * 200),
    (r"(a+)+b", "a" * 40),
    (r"(?:\w+\s?)*$", "word " * 30 + "!"),
    (r"(x+x+)+y", "x" * 30 + " ") ,
]


@pytest.mark.parametrize("pattern,text", BACKTRACKING)
def test_backtracking_is_bounded_for_the_whole_call(pattern, text):
    out = run_isolated(
        f"""
        import morvane
        for method in ("tokenize", "span_tokenize"):
            for gaps in (False, True):
                try:
                    getattr(morvane.RegexpTokenizer({pattern!r}, gaps=gaps), method)({text!r} * 3)
                    print("finished")
                except ValueError as e:
                    print("limit" if "match limit exceeded" in str(e) else e)
        """,
        timeout=30)
    assert out.returncode == 0, out.stderr[-2000:]
    assert set(out.stdout.split()) <= {"limit", "finished"}


@pytest.mark.parametrize("pattern,text,expected_len", [
    (r"(?:x|y)+", "x" * 5_000_000, 5_000_000),
    (r"(x|y)+", "y" * 2_000_000, 2_000_000),
    (r"(?:ab)+", "ab" * 1_000_000, 2_000_000),
])
def test_one_long_match_of_an_ordinary_pattern_succeeds(pattern, text, expected_len):
    tokens = morvane.RegexpTokenizer(pattern).tokenize(text)
    assert [len(t) for t in tokens] == [expected_len]
    assert morvane.RegexpTokenizer(pattern).span_tokenize(text + " z") == [(0, expected_len)]


SCOPED_BYPASS = [
    (r"(?x:)#|a(?=b)", "look-around"),
    (r"(?x:)#|(?<=a)b", "look-around"),
    (r"(?x:)#|a\K", "\\K is not supported"),
    (r"(?x:)#|(?C1)a", "callouts are not supported"),
    (r"(?x:)#|(?R)", "recursion"),
    (r"(?x)(?-x)#|a(?=b)", "look-around"),
    (r"(?x)(?^)#|a(?=b)", "look-around"),
    (r"((?x))#|a(?=b)", "look-around"),
    (r"(?xx:)#|a(?=b)", "look-around"),
    (r"(?x:(?-x)#)|a(?=b)", "look-around"),
    (r"(?x:)#|(?C'x')a", "callouts are not supported"),
]


@pytest.mark.parametrize("pattern,message", SCOPED_BYPASS)
def test_options_scoped_to_a_group_do_not_hide_refused_constructs(pattern, message):
    tok = morvane.RegexpTokenizer(pattern)
    with pytest.raises(ValueError, match="bad regex") as e:
        tok.tokenize("abab cab")
    assert message in str(e.value)


@pytest.mark.parametrize("pattern,flags,text,expected", [
    ("(?x) a b # (?=x) a comment\n | c", 0, "ab c", ["ab", "c"]),
    ("(?x: a b ) #", 0, "ab #", ["ab #"]),
    ("a # (?<=y) ignored\n b", 64, "ab", ["ab"]),
    ("(?x:a b)(?-x: c)", 0, "ab c", ["ab c"]),
])
def test_verbose_comments_still_work(pattern, flags, text, expected):
    assert morvane.RegexpTokenizer(pattern, flags=flags).tokenize(text) == expected


def test_a_bad_pattern_is_reported_at_tokenization_every_time():
    tok = morvane.RegexpTokenizer("(")
    for _ in range(2):
        with pytest.raises(ValueError, match=r"^bad regex '\(': "):
            tok.tokenize("x")


@pytest.mark.slow
@pytest.mark.skipif(UNDER_ASAN, reason="the sanitizer's allocator holds freed memory back")
def test_many_tokenizers_with_distinct_patterns_keep_memory_flat():
    def burst(start):
        for i in range(start, start + 20_000):
            morvane.RegexpTokenizer(f"w{i}|\\d+").tokenize("w1 22")

    burst(0)
    before = rss_kib()
    burst(20_000)
    burst(40_000)
    assert rss_kib() - before < 4000


# ---------------------------------------------------------------------------------------------
# Private diagnostics

def test_regex_probe_refuses_a_non_numeric_offset(velkor):
    with pytest.raises(ValueError, match="decimal start offset"):
        testing._regex_probe("find", "a", "bab", "x")
    assert testing._regex_probe("find", "a", "bab", "1") == (1, 2)


@pytest.mark.skipif(UNDER_ASAN, reason="the address-space limit breaks the sanitizer's shadow")
def test_thread_selftest_survives_failing_thread_creation():
    out = run_isolated(
        """
        import resource
        from _testing import testing
        soft = 400 << 20
        resource.setrlimit(resource.RLIMIT_AS, (soft, soft))
        try:
            print(testing._regex_thread_selftest(200, 2))
        except (RuntimeError, MemoryError) as e:
            print(type(e).__name__)
        print("alive")
        """,
        timeout=60)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.split()[-1] == "alive"
