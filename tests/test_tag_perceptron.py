"""PerceptronTagger: hashed features, loading, the cache file, training and parallel tagging."""

import os
import struct
import threading

import os

import pytest

from _isolated import run_interrupted, run_isolated
from morvane import _velkor as v


def tagger(weights=None, tagdict=None, classes=None):
    t = v.PerceptronTagger()
    t.load(weights, tagdict, classes)
    return t


def tags(t, words):
    return [tag for _, tag in t.tag(words)]


def test_empty_tagger_and_class_ties():
    t = v.PerceptronTagger()
    assert t.tag(["a", "b"]) == [("a", "NN"), ("b", "NN")] and t.tag([]) == []
    assert tags(tagger(classes=["X", "Y"]), ["a", "b"]) == ["X", "X"]
    assert tags(tagger({"bias": {"Y": 1.0}}, classes=["X", "Y"]), ["a", "b"]) == ["Y", "Y"]
    # A class named in weights but absent from classes never wins; a repeated class changes
    # nothing.
    t = tagger({"bias": {"Z": 5.0, "Y": 1.0}}, classes=["X", "Y", "X"])
    assert tags(t, ["a"]) == ["Y"]
    assert tags(tagger({"bias": {"X": -1.0}}, classes=["X"]), ["a"]) == ["X"]


@pytest.mark.parametrize(
    "key, words, expected",
    [
        # Each feature's key text applies exactly where the feature fires.
        ("i word b", ["a", "b"], ["X", "Y"]),
        ("i suffix ing", ["sing", "ingot", "in"], ["Y", "X", "X"]),
        ("i suffix çek", ["çiçek", "ek"], ["Y", "X"]),  # characters, not bytes
        ("i suffix ek", ["ek", "dek"], ["Y", "X"]),  # a short word is its own suffix
        ("i pref1 ç", ["çay", "cay", ""], ["Y", "X", "X"]),
        ("i-1 tag X", ["a", "b", "c"], ["X", "Y", "X"]),
        ("i-2 tag X", ["a", "b", "c"], ["X", "X", "Y"]),
        ("i tag+i-2 tag X X", ["a", "b", "c"], ["X", "X", "Y"]),
        ("i-1 tag+i word X b", ["a", "b", "b"], ["X", "Y", "X"]),
        ("i-1 word a", ["a", "a", "b"], ["X", "Y", "Y"]),
        ("i-1 suffix ing", ["sing", "x"], ["X", "Y"]),
        ("i-2 word a", ["a", "b", "c"], ["X", "X", "Y"]),
        ("i+1 word b", ["a", "b", "c"], ["Y", "X", "X"]),
        ("i+1 suffix ing", ["a", "sing"], ["Y", "X"]),
        ("i+2 word c", ["a", "b", "c"], ["Y", "X", "X"]),
    ],
)
def test_each_feature_fires_where_its_key_says(key, words, expected):
    assert tags(tagger({key: {"Y": 1.0}}, classes=["X", "Y"]), words) == expected


def test_tagdict_wins_and_feeds_the_history():
    t = tagger({"bias": {"Y": 1.0}, "i-1 tag Z": {"X": 5.0}}, {"a": "Z"}, ["X", "Y"])
    assert tags(t, ["a", "b", "c"]) == ["Z", "X", "Y"]


def test_load_replaces_given_parts_only():
    t = tagger({"bias": {"Y": 1.0}}, {"w": "W"}, ["X", "Y"])
    t.load(classes=["Y", "X"])
    assert tags(t, ["w", "a"]) == ["W", "Y"]
    t.load(tagdict={})
    assert tags(t, ["w"]) == ["Y"]
    # Every part converts before any is replaced: a call that fails changes nothing.
    before = t.__reduce__()
    for args, name in [(({"bias": {"X": 2.0}}, {"w": 1}, ["Q"]), "tagdict"),
                       (({"bias": {"X": 2.0}}, {"w": "Q"}, "Q"), "classes")]:
        with pytest.raises(TypeError) as e:
            t.load(*args)
        assert e.value.__notes__ == [f"while processing '{name}'"]
        assert t.__reduce__() == before


@pytest.mark.parametrize(
    "args, name",
    [
        (([("bias", {})],), "weights_dict"),
        (({"bias": [("X", 1.0)]},), "weights_dict"),
        (({"bias": {"X": "1"}},), "weights_dict"),
        ((None, {"a": None}), "tagdict"),
        ((None, None, "XY"), "classes"),
    ],
)
def test_load_conversion_errors(args, name):
    with pytest.raises(TypeError) as e:
        v.PerceptronTagger().load(*args)
    assert e.value.__notes__ == [f"while processing '{name}'"]


def test_cache_round_trip(tmp_path):
    path = str(tmp_path / "m.bin")
    v.PerceptronTagger().save_cache(path)
    assert open(path, "rb").read() == b"\0\0\0"
    t = tagger({"bias": {"Y": 0.5, "X": 0.25}, "i word é": {"X": 1.0}}, {"a": "Z"}, ["X", "Y"])
    t.save_cache(path)
    u = v.PerceptronTagger()
    u.load_from_cache(path)
    words = ["a", "é", "b", "é"]
    assert u.tag(words) == t.tag(words)
    assert os.stat(path).st_mode & 0o777 == 0o666 & ~_umask()


def _umask():
    m = os.umask(0)
    os.umask(m)
    return m


def cache_bytes(weights, tagdict, classes):
    def varint(n):
        out = bytearray()
        while n >= 0x80:
            out.append(n & 0x7F | 0x80)
            n >>= 7
        return bytes(out + bytes([n]))

    def s(text):
        b = text.encode()
        return varint(len(b)) + b

    out = varint(len(weights))
    for h, row in weights:
        out += varint(h) + varint(len(row))
        for cls, w in row:
            out += s(cls) + struct.pack("<d", w)
    out += varint(len(tagdict)) + b"".join(s(a) + s(b) for a, b in tagdict)
    return out + varint(len(classes)) + b"".join(s(c) for c in classes)


BIAS = 0x7DF37F255ACD32DB


def test_cache_layout_is_the_documented_one(tmp_path):
    path = tmp_path / "m.bin"
    # A repeated feature keeps the later record; bytes after the classes are ignored.
    data = cache_bytes([(BIAS, [("X", 1.0)]), (BIAS, [("Y", 2.0)])], [("w", "W")], ["X", "Y"])
    path.write_bytes(data + b"\xff\xff")
    t = v.PerceptronTagger()
    t.load_from_cache(str(path))
    assert tags(t, ["w", "a"]) == ["W", "Y"]
    t.save_cache(str(path))
    assert path.read_bytes() == cache_bytes([(BIAS, [("Y", 2.0)])], [("w", "W")], ["X", "Y"])


GOOD = cache_bytes([(BIAS, [("Y", 2.0)]), (2**64 - 1, [("X", 1.0)])], [("w", "W")], ["X", "Y"])
TRUNCATED = "Hit the end of buffer, expected more data"


@pytest.mark.parametrize(
    "data, message",
    [(GOOD[:n], TRUNCATED) for n in range(len(GOOD))]
    + [
        (b"\xff" * 11, "Varint did not terminate"),
        (b"\x80" * 9 + b"\x02", "Varint did not terminate"),
        # Counts claiming far more entries than the file holds are refused before allocating.
        (b"\x80\x80\x80\x80\x80\x80\x80\x80\x10\x00", TRUNCATED),  # 2**60 features
        (cache_bytes([], [], [])[:2] + b"\xff\xff\xff\xff\x0f", TRUNCATED),
        (b"\x01" + bytes([0x81, 0x01]) + b"\xff\xff\xff\xff\xff\xff\xff\xff\x01", TRUNCATED),
        (b"\x00\x01\xff\x01abc", TRUNCATED),  # a string longer than the file
        (b"\x00\x01\x01\xff\x01a\x00", "Tried to parse invalid utf-8"),
        (b"\x00\x00\x01\x02\xc3\x28", "Tried to parse invalid utf-8"),
    ],
)
def test_bad_cache_is_refused_and_changes_nothing(tmp_path, data, message):
    path = tmp_path / "bad.bin"
    path.write_bytes(data)
    t = tagger({"bias": {"K": 1.0}}, {"a": "A"}, ["K"])
    with pytest.raises(ValueError, match=message):
        t.load_from_cache(str(path))
    assert tags(t, ["a", "b"]) == ["A", "K"]


def test_cache_os_errors(tmp_path):
    t = v.PerceptronTagger()
    with pytest.raises(OSError, match=r"No such file or directory \(os error 2\)"):
        t.load_from_cache(str(tmp_path / "missing"))
    with pytest.raises(OSError, match=r"os error 21"):
        t.load_from_cache(str(tmp_path))
    with pytest.raises(OSError, match=r"No such file or directory \(os error 2\)"):
        t.save_cache(str(tmp_path / "no" / "dir"))
    for call in (t.save_cache, t.load_from_cache):
        with pytest.raises(OSError, match="^file name contained an unexpected NUL byte$"):
            call(str(tmp_path / "a\0b"))


# Determiners and verbs are frequent (they go to the tag dictionary); nouns are rare, so they
# are tagged by their weights.
NOUNS = ["dog", "cat", "cow", "fox", "owl", "elk", "bee", "ant", "emu", "yak"]
TRAIN = [
    [("the" if i % 2 else "a", "DT"), (NOUNS[i % 10], "NN"), ("runs" if i % 3 else "sleeps", "VBZ")]
    for i in range(90)
]


def test_train_learns_and_saves_through_the_cache(tmp_path):
    t = v.PerceptronTagger()
    t.train(TRAIN, seed=7)
    assert tags(t, ["the", "dog", "sleeps"]) == ["DT", "NN", "VBZ"]
    assert tags(t, ["a", "bird", "runs"]) == ["DT", "NN", "VBZ"]
    u = v.PerceptronTagger()
    u.train(TRAIN, nr_iter=5, seed=7)
    words = [["a", "bird", "runs"], ["the"], ["x", "y", "z", "dog"]]
    assert u.tag_sents(words) == t.tag_sents(words)  # the same seed, the same model
    path = str(tmp_path / "m.bin")
    t.save_cache(path)
    w = v.PerceptronTagger()
    w.load_from_cache(path)
    assert w.tag_sents(words) == t.tag_sents(words)


def test_train_errors():
    t = v.PerceptronTagger()
    for bad in ([], [[]]):
        with pytest.raises(ValueError, match="^No training data$"):
            t.train(bad)
    with pytest.raises(TypeError) as e:
        t.train([[("a", "b", "c")]])
    assert e.value.__notes__ == ["while processing 'sentences'"]
    t.train([[("a", "X")]], nr_iter=0)  # no pass: nothing learnt but the classes
    assert tags(t, ["a"]) == ["X"]


def test_tag_while_training_on_another_thread_is_a_borrow_error():
    t = v.PerceptronTagger()
    big = TRAIN * 100
    done = threading.Event()
    errors = []

    def train():
        t.train(big, nr_iter=30, seed=1)
        done.set()

    th = threading.Thread(target=train)
    th.start()
    while not done.is_set():
        try:
            t.tag(["a"])
        except RuntimeError as e:
            errors.append(str(e))
            break
    th.join()
    assert errors == ["Already mutably borrowed"]
    assert tags(t, ["the"]) == ["DT"]


def test_parallel_tag_sents_matches_tag():
    t = v.PerceptronTagger()
    t.train(TRAIN, seed=3)
    sents = [["the", "cat", "runs"][: i % 4] + ["x"] * (i % 3) for i in range(2000)]
    assert t.tag_sents(sents) == [t.tag(s) for s in sents]
    huge = ["the", "cat"] * 500_000
    assert len(t.tag(huge)) == 1_000_000


# ---------------------------------------------------------------------------------------------
# Special files: only regular files of at most 1 GiB are read; writing never waits for a reader.

@pytest.mark.parametrize(
    "kind, expected",
    [
        ("/dev/zero", "OSError: not a regular file: /dev/zero"),
        ("fifo", "OSError: not a regular file: {path}"),
        ("sparse", "ValueError: cache file too large: 2147483648 bytes, more than the limit of "
                   "1073741824"),
    ],
)
def test_cache_reads_refuse_special_and_huge_files(tmp_path, kind, expected):
    path = kind
    if kind == "fifo":
        path = str(tmp_path / "pipe")
        os.mkfifo(path)  # opening it for reading would wait for a writer
    elif kind == "sparse":
        path = str(tmp_path / "huge.bin")
        with open(path, "wb") as f:
            f.truncate(2**31)
    out = run_isolated(
        f"""
        from morvane import _velkor as v
        t = v.PerceptronTagger()
        t.load({{"bias": {{"X": 1.0}}}}, {{"w": "W"}}, ["X"])
        before = t.__reduce__()
        try:
            t.load_from_cache({path!r})
        except Exception as e:
            print(f"{{type(e).__name__}}: {{e}}")
        print(t.__reduce__() == before)
        """,
        timeout=20, memory_mb=600)
    assert out.stdout.splitlines() == [expected.format(path=path), "True"], out.stderr[-2000:]


def test_cache_writes_refuse_special_files(tmp_path):
    pipe = str(tmp_path / "pipe")
    os.mkfifo(pipe)  # opening it for writing would wait for a reader
    out = run_isolated(
        f"""
        import os
        from morvane import _velkor as v
        t = v.PerceptronTagger()
        for path in ({pipe!r}, "/dev/null"):
            try:
                t.save_cache(path)
            except OSError as e:
                print(e)
        reader = os.open({pipe!r}, os.O_RDONLY | os.O_NONBLOCK)
        try:
            t.save_cache({pipe!r})
        except OSError as e:
            print(e)
        """,
        timeout=20)
    assert out.stdout.splitlines() == [
        "No such device or address (os error 6)",
        "not a regular file: /dev/null",
        f"not a regular file: {pipe}",
    ], out.stderr[-2000:]


def test_ctrl_c_stops_training_and_keeps_the_model():
    code, out, err, _ = run_interrupted(
        """
        from morvane import _velkor as v
        t = v.PerceptronTagger()
        t.load({"bias": {"X": 1.0}}, {"w": "W"}, ["X"])
        before = t.__reduce__()
        print("ready", flush=True)
        try:
            t.train([[("a", "X"), ("b", "Y")], []], nr_iter=2**62)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted", t.__reduce__() == before)
        """,
        delay=0.5, timeout=20)
    assert out.split() == ["ready", "interrupted", "True"], err[-2000:]


def test_training_memory_grows_with_the_pairs_not_words_times_tags():
    # 4,000 tags and 12,000 words, each seen once: 384 MB as dense per-word tag counts.
    out = run_isolated(
        """
        from morvane import _velkor as v
        t = v.PerceptronTagger()
        t.train([[(f"w{i}", f"T{i % 4000}") for i in range(12000)]], nr_iter=1, seed=1)
        print(repr(t).endswith(" 4000 classes>"))
        """,
        timeout=60, memory_mb=300)
    assert out.stdout.split() == ["True"], out.stderr[-2000:]


# ---------------------------------------------------------------------------------------------
# evaluate and the extended feature set


def test_evaluate_counts_like_the_other_taggers():
    t = tagger({"i word b": {"Y": 1.0}}, classes=["X", "Y"])
    gold = [[("a", "X"), ("b", "Y")], [("b", "X")], "not a sentence", []]
    assert t.evaluate(gold) == pytest.approx(2 / 3)
    assert t.evaluate([]) == 0.0
    with pytest.raises(TypeError):
        t.evaluate((s for s in gold))


def h(key):
    s = 0
    for b in key.encode():
        s = (s * 0x5851F42D4C957F2D + b) % 2**64
    return s


FEATURE_SET = b"\x0bfeature set\x08extended"


def extended(tmp_path, key):
    """A tagger of the extended set whose only weight is key -> Y."""
    path = tmp_path / "ext.bin"
    path.write_bytes(cache_bytes([(h(key), [("Y", 1.0)])], [], ["X", "Y"]) + FEATURE_SET)
    t = v.PerceptronTagger()
    t.load_from_cache(str(path))
    assert t.features == "extended"
    return t


@pytest.mark.parametrize(
    "key, words, expected",
    [
        ("i lower çay", ["ÇAY", "Çay", "cay"], ["Y", "Y", "X"]),
        ("i pref2 çi", ["çiçek", "çi", "ç"], ["Y", "Y", "X"]),
        ("i pref3 gel", ["geldi", "ge"], ["Y", "X"]),
        ("i suf1 k", ["çiçek", "ka"], ["Y", "X"]),
        ("i suf2 ek", ["çiçek", "ke"], ["Y", "X"]),
        ("i suf4 iyor", ["geliyor", "yor"], ["Y", "X"]),
        ("i suf5 liyor", ["geliyor", "liyor", "iyor"], ["Y", "Y", "X"]),
        ("i pref4 kita", ["Kitaplar", "kitap", "kit"], ["Y", "Y", "X"]),
        ("i pref5 kitap", ["KİTAPLAR", "kitap", "kita"], ["X", "Y", "X"]),  # "i̇" is 2 chars
        ("i pref6 kitapl", ["kitaplar", "kitap"], ["Y", "X"]),
        ("i shape Xx'x", ["Ankara'da", "ankara'da", "İzmir'e"], ["Y", "X", "Y"]),
        ("i-1 shape Xx", ["Ali", "gel", "gel"], ["X", "Y", "X"]),
        ("i+1 shape d", ["a", "12", "b"], ["Y", "X", "X"]),
        ("i-1 tag+i suffix X ing", ["a", "sing", "sing"], ["X", "Y", "X"]),
        ("i-1 lower+i lower the dog", ["THE", "Dog", "dog"], ["X", "Y", "X"]),
        ("i lower+i+1 lower the dog", ["The", "DOG", "dog"], ["Y", "X", "X"]),
        ("i shape d.d", ["1.5", "12.50", "1,5"], ["Y", "Y", "X"]),
        ("i-1 lower the", ["THE", "a", "b"], ["X", "Y", "X"]),
        ("i-1 suf2 ng", ["sing", "a"], ["X", "Y"]),
        ("i-2 suffix ing", ["sing", "a", "b"], ["X", "X", "Y"]),
        ("i+1 lower the", ["a", "The"], ["Y", "X"]),
        ("i+1 suf2 ng", ["a", "sing"], ["Y", "X"]),
        ("i+2 suffix ing", ["a", "b", "sing"], ["Y", "X", "X"]),
    ],
)
def test_each_extended_feature_fires_where_its_key_says(tmp_path, key, words, expected):
    assert tags(extended(tmp_path, key), words) == expected
    # The basic set never computes them.
    assert tags(tagger({key: {"Y": 1.0}}, classes=["X", "Y"]), words) == ["X"] * len(words)


def test_feature_set_is_kept_by_cache_and_pickle_and_old_files_read_as_default(tmp_path):
    import pickle

    basic, ext = v.PerceptronTagger(), v.PerceptronTagger()
    basic.train(TRAIN, seed=3)
    ext.train(TRAIN, seed=3, features="extended")
    assert (basic.features, ext.features, v.PerceptronTagger().features) == (
        "default", "extended", "default")
    words = [["a", "Bird", "runs"], ["THE", "Cow"]]
    for t in (basic, ext):
        path = str(tmp_path / "m.bin")
        t.save_cache(path)
        u = v.PerceptronTagger()
        u.load_from_cache(path)
        w = pickle.loads(pickle.dumps(t))
        assert u.features == w.features == t.features
        assert u.tag_sents(words) == w.tag_sents(words) == t.tag_sents(words)
        # A basic model's cache ends with its classes, as it always did.
        assert open(path, "rb").read().endswith(FEATURE_SET) == (t is ext)
    # Loading weights as dicts gives a model of the default set.
    ext.load({"bias": {"X": 1.0}})
    assert ext.features == "default"


def test_unknown_feature_set_and_bad_features_argument_change_nothing(tmp_path):
    path = tmp_path / "m.bin"
    path.write_bytes(cache_bytes([], [], ["X"]) + b"\x0bfeature set\x05fancy")
    t = tagger({"bias": {"K": 1.0}}, {"a": "A"}, ["K"])
    with pytest.raises(ValueError, match='^unknown feature set in cache: "fancy"$'):
        t.load_from_cache(str(path))
    with pytest.raises(ValueError, match="^features must be \"default\" or \"extended\", not 'all'$"):
        t.train(TRAIN, features="all")
    assert tags(t, ["a", "b"]) == ["A", "K"] and t.features == "default"


def test_extended_features_tag_unseen_words_by_their_affixes():
    # Nouns end in -lar and verbs in -du; the test words were never seen.
    nouns = ["kitaplar", "evler", "kalemler", "masalar", "kuşlar", "atlar"]
    verbs = ["geldu", "gittu", "okudu", "yazdu", "kosdu", "durdu"]
    data = [[(n, "NOUN"), (v_, "VERB")] for n in nouns for v_ in verbs]
    t = v.PerceptronTagger()
    t.train(data, seed=1, features="extended")
    assert tags(t, ["Çiçekler", "uçdu"]) == ["NOUN", "VERB"]
    assert t.evaluate(data) == 1.0
