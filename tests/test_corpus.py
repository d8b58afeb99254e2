"""The data-directory resolver (find) and PlaintextCorpusReader."""

import json
import os
import subprocess
import sys

import pytest

from morvane import _velkor as v

PYTHON_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "python")

# --- find ------------------------------------------------------------------------------------

# Runs in a fresh interpreter: the directory list is built once per process, from the
# environment of the first call.
RESOLVER_SCRIPT = r"""
import json, os, shutil, sys
from morvane import _velkor as v

def look(name):
    try:
        return v.find(name)
    except LookupError as e:
        return "LookupError: " + str(e)

out = []
for step in json.loads(sys.argv[1]):
    if step[0] == "find":
        out.append(look(step[1]))
    elif step[0] == "rm":
        shutil.rmtree(step[1])
    elif step[0] == "env":
        os.environ[step[1]] = step[2]
print(json.dumps(out))
"""


def run_resolver(steps, env, cwd):
    full_env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": PYTHON_DIR}
    full_env.update(env)
    proc = subprocess.run(
        [sys.executable, "-c", RESOLVER_SCRIPT, json.dumps(steps)],
        env=full_env,
        cwd=cwd,
        capture_output=True,
        check=True,
    )
    return json.loads(proc.stdout)


@pytest.fixture
def dirs(tmp_path):
    """Data directories d1, d2, the current directory and HOME, each holding corpora/x."""
    paths = {k: tmp_path / k for k in ("d1", "d2", "cwd", "home")}
    for key, base in paths.items():
        target = base / ("tarsel_data" if key == "home" else "") / "corpora" / "x"
        target.mkdir(parents=True)
    return paths


def test_find_search_order(dirs):
    d1, d2, cwd, home = (str(dirs[k]) for k in ("d1", "d2", "cwd", "home"))
    steps = [
        ["find", "corpora/x"],
        ["rm", f"{d1}/corpora"],
        ["find", "corpora/x"],
        ["rm", f"{cwd}/corpora"],
        ["find", "corpora/x"],
        ["rm", f"{d2}/corpora"],
        ["find", "corpora/x"],
        ["rm", f"{home}/tarsel_data"],
        ["find", "corpora/x"],
    ]
    got = run_resolver(steps, {"TARSEL_DATA": f"{d1}::{d2}", "HOME": home}, cwd)
    assert got == [
        f"{d1}/corpora/x",
        "corpora/x",  # the empty piece: the current directory, path as joined
        f"{d2}/corpora/x",
        f"{home}/tarsel_data/corpora/x",
        "LookupError: TARSEL resource not found: corpora/x",
    ]


def test_find_with_literal_pieces(dirs):
    # "/a" and "/b" do not exist; the empty piece between them is the current directory.
    cwd, home = str(dirs["cwd"]), str(dirs["home"])
    steps = [["find", "corpora/x"], ["rm", f"{cwd}/corpora"], ["find", "corpora/x"]]
    got = run_resolver(steps, {"TARSEL_DATA": "/a::/b", "HOME": home + "/"}, cwd)
    assert got == ["corpora/x", f"{home}/tarsel_data/corpora/x"]  # no doubled "/"


def test_find_list_is_built_once(dirs):
    d1, d2, cwd = str(dirs["d1"]), str(dirs["d2"]), str(dirs["cwd"])
    steps = [
        ["find", "nothing-here"],
        ["env", "TARSEL_DATA", d2],
        ["rm", f"{d1}/corpora"],
        ["find", "corpora/x"],
    ]
    got = run_resolver(steps, {"TARSEL_DATA": d1}, cwd)
    assert got == ["LookupError: TARSEL resource not found: nothing-here", "LookupError: TARSEL resource not found: corpora/x"]


def test_find_empty_home_is_relative(dirs, tmp_path):
    cwd = dirs["cwd"]
    (cwd / "tarsel_data" / "res").mkdir(parents=True)
    assert run_resolver([["find", "res"]], {"HOME": ""}, str(cwd)) == ["tarsel_data/res"]


def test_find_absolute_name_and_unset_environment(dirs):
    absolute = str(dirs["d1"] / "corpora" / "x")
    got = run_resolver([["find", absolute], ["find", "corpora/x"]], {}, str(dirs["d2"]))
    assert got == [absolute, "LookupError: TARSEL resource not found: corpora/x"]


def test_find_ignores_tarsel_data_that_is_not_utf8(dirs, tmp_path):
    d1 = os.fsencode(str(dirs["d1"]))
    env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": PYTHON_DIR, "TARSEL_DATA": d1 + b":\xff"}
    proc = subprocess.run(
        [sys.executable, "-c", RESOLVER_SCRIPT, json.dumps([["find", "corpora/x"]])],
        env=env,
        cwd=str(tmp_path),
        capture_output=True,
        check=True,
    )
    assert json.loads(proc.stdout) == ["LookupError: TARSEL resource not found: corpora/x"]


def test_find_replaces_bytes_that_are_not_utf8(tmp_path):
    home = os.fsencode(str(tmp_path)) + b"/h\xff"
    os.makedirs(home + b"/tarsel_data/res")
    env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": PYTHON_DIR, "HOME": home}
    proc = subprocess.run(
        [sys.executable, "-c", RESOLVER_SCRIPT, json.dumps([["find", "res"]])],
        env=env,
        cwd=str(tmp_path),
        capture_output=True,
        check=True,
    )
    assert json.loads(proc.stdout) == [f"{tmp_path}/h\ufffd/tarsel_data/res"]


def test_find_in_process():
    with pytest.raises(LookupError) as info:
        v.find("surely/not/a/resource\u00e9")
    assert str(info.value) == "TARSEL resource not found: surely/not/a/resource\u00e9"
    with pytest.raises(LookupError):
        v.find("x\0y")  # a NUL byte cannot name a file
    assert v.find(sys.executable) == sys.executable
    with pytest.raises(TypeError) as err:
        v.find(5)
    assert err.value.__notes__ == ["while processing 'name'"]
    assert v.find.__text_signature__ == "(name)"
    assert v.find.__doc__ == "`find(name)` — resolve an TARSEL resource name to an absolute path."


# --- PlaintextCorpusReader -------------------------------------------------------------------


@pytest.fixture
def corpus(tmp_path):
    root = tmp_path / "corpus"
    root.mkdir()
    (root / "b.txt").write_text("It is. Done.", encoding="utf-8")
    (root / "a.txt").write_text("Hi. Bye.", encoding="utf-8")
    (root / ".hidden").write_text("Secret's out.", encoding="utf-8")
    (root / "Z.md").write_text("Été—hiver «x».\n", encoding="utf-8")
    (root / "sub").mkdir()
    (root / "sub" / "inner.txt").write_text("Inside.", encoding="utf-8")
    os.symlink(root / "a.txt", root / "link.txt")  # a link to a file is a file
    os.symlink(root / "sub", root / "linkdir")  # a link to a directory is not
    os.symlink(root / "gone", root / "dangling")
    os.mkfifo(root / "pipe")
    with open(os.fsencode(str(root)) + b"/bad\xffname", "w") as f:  # name not UTF-8
        f.write("x")
    return root


def test_fileids_listing(corpus):
    r = v.PlaintextCorpusReader(str(corpus))
    assert r.fileids() == [".hidden", "Z.md", "a.txt", "b.txt", "link.txt"]
    r.fileids().append("changed")  # a copy
    assert len(r.fileids()) == 5


def test_reading(corpus):
    r = v.PlaintextCorpusReader(str(corpus) + "/")
    sel = ["a.txt", "b.txt"]
    assert r.raw(sel) == ["Hi. Bye.", "It is. Done."]
    assert r.raw(("a.txt",)) == ["Hi. Bye."]
    assert r.words(["a.txt"]) == ["Hi.", "Bye", "."]  # one final-period step per file
    assert r.sents(["a.txt"]) == [["Hi", "."], ["Bye", "."]]
    assert r.sents(["b.txt"]) == [["It", "is", "."], ["Done", "."]]
    assert r.words(sel) == ["Hi.", "Bye", ".", "It", "is.", "Done", "."]
    assert r.word_count(sel) == 7
    assert r.sent_count(sel) == 4
    assert r.words(["sub/inner.txt"]) == ["Inside", "."]  # not in the list, read anyway
    assert r.raw([str(corpus / "b.txt")]) == ["It is. Done."]  # absolute ids replace the root
    everything = r.raw()
    assert len(everything) == 5 and everything[1] == "Été—hiver «x».\n"
    assert r.words() == [t for text in everything for t in v.word_tokenize(text)]
    assert r.word_count() == len(r.words())
    assert r.sent_count() == len(r.sents()) == len(r.sents(None))


def test_sentences_without_tokens_are_kept(tmp_path):
    (tmp_path / "s.txt").write_text("a.  ", encoding="utf-8")
    (tmp_path / "empty.txt").write_text("", encoding="utf-8")
    r = v.PlaintextCorpusReader(str(tmp_path))
    assert r.sents(["s.txt"]) == [["a", "."], []]
    assert r.sent_count(["s.txt"]) == 2
    assert r.words(["empty.txt"]) == [] and r.sents(["empty.txt"]) == []


def test_explicit_fileids(corpus):
    r = v.PlaintextCorpusReader(str(corpus), ["b.txt", "missing.txt", "a.txt"], "latin-1")
    assert r.fileids() == ["b.txt", "missing.txt", "a.txt"]
    assert r.raw(["b.txt", "a.txt"]) == ["It is. Done.", "Hi. Bye."]
    with pytest.raises(FileNotFoundError) as info:
        r.words()
    assert str(info.value) == "Cannot read missing.txt: No such file or directory"


@pytest.mark.parametrize("method", ["raw", "words", "sents", "word_count", "sent_count"])
def test_read_errors(corpus, method):
    (corpus / "bad.txt").write_bytes(b"caf\xe9 au lait")
    r = v.PlaintextCorpusReader(str(corpus))
    call = getattr(r, method)
    cases = [
        (["a.txt", "bad.txt"], "Cannot read bad.txt: stream did not contain valid UTF-8"),
        (["missing.txt"], "Cannot read missing.txt: No such file or directory"),
        (["sub"], "Cannot read sub: Is a directory"),
        (["pipe"], "Cannot read pipe: not a regular file"),  # would block, or never end
        (["/dev/zero"], "Cannot read /dev/zero: not a regular file"),
        (["pipe\0x"], "Cannot read pipe\0x: file name contains a NUL byte"),
    ]
    for fileids, message in cases:
        with pytest.raises(FileNotFoundError) as info:
            call(fileids)
        assert str(info.value) == message


def _drop_file_permission_override():
    """Runs in the child before it starts: root gives up the two capabilities that let it read
    any file (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so file modes hold for it too."""
    if os.geteuid() != 0:
        return
    import ctypes

    libc = ctypes.CDLL(None, use_errno=True)
    pr_capbset_drop = 24
    for cap in (1, 2):
        if libc.prctl(pr_capbset_drop, cap, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "cannot drop a capability")


def test_unreadable_file(corpus):
    (corpus / "locked.txt").write_text("x")
    os.chmod(corpus / "locked.txt", 0)
    code = f"""
from morvane import _velkor as v
try:
    v.PlaintextCorpusReader({str(corpus)!r}).raw(["locked.txt"])
except FileNotFoundError as e:
    print(e)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, PYTHONPATH=PYTHON_DIR),
                         preexec_fn=_drop_file_permission_override)
    assert out.returncode == 0, out.stderr
    assert out.stdout == "Cannot read locked.txt: Permission denied\n"


@pytest.mark.parametrize("root", ["/nonexistent", "{corpus}/a.txt", "{corpus}/dangling", "a\0b"])
def test_missing_root(corpus, root):
    root = root.format(corpus=corpus)
    with pytest.raises(FileNotFoundError) as info:
        v.PlaintextCorpusReader(root)
    assert str(info.value) == f"Corpus directory not found: {root}"


def test_linked_root_is_followed(corpus, tmp_path):
    os.symlink(corpus, tmp_path / "alias")
    assert v.PlaintextCorpusReader(str(tmp_path / "alias")).fileids()[0] == ".hidden"


@pytest.mark.parametrize(
    "call, message, note",
    [
        (lambda r: v.PlaintextCorpusReader(5), "'int' object is not an instance of 'str'", "root"),
        (lambda r: v.PlaintextCorpusReader(r, {"a.txt"}), "'set' object is not an instance of 'Sequence'", "fileids"),
        (lambda r: v.PlaintextCorpusReader(r, None, 5), "'int' object is not an instance of 'str'", "_encoding"),
        (lambda r: v.PlaintextCorpusReader(r).words([1]), "'int' object is not an instance of 'str'", "fileids"),
    ],
)
def test_argument_errors(corpus, call, message, note):
    with pytest.raises(TypeError) as info:
        call(str(corpus))
    assert str(info.value) == message
    assert info.value.__notes__ == [f"while processing '{note}'"]


@pytest.mark.parametrize("method", ["raw", "words", "sents", "word_count", "sent_count"])
def test_a_str_is_not_a_list_of_fileids(corpus, method):
    r = v.PlaintextCorpusReader(str(corpus))
    with pytest.raises(TypeError) as info:
        getattr(r, method)("a.txt")
    assert info.value.__notes__ == ["while processing 'fileids'"]
    with pytest.raises(TypeError):
        v.PlaintextCorpusReader(str(corpus), "a.txt")


def test_no_file_handle_left_open(corpus):
    fd_dir = "/proc/self/fd"
    if not os.path.isdir(fd_dir):
        pytest.skip("no /proc")
    (corpus / "bad.txt").write_bytes(b"\xff")
    before = len(os.listdir(fd_dir))
    for _ in range(50):
        r = v.PlaintextCorpusReader(str(corpus))
        good = ["a.txt", "b.txt", "Z.md"]
        r.raw(good)
        r.words(good)
        r.sents(good)
        for ids in (["bad.txt"], ["missing.txt"], ["sub"]):
            with pytest.raises(FileNotFoundError):
                r.words(ids)
    assert len(os.listdir(fd_dir)) == before


def test_large_files_match_word_tokenize(tmp_path):
    text = "Dr. Who can't stop. It's 5 o'clock... (really) -- yes! Été.\r\n" * 20000
    parts = [text[: len(text) // 3], text[len(text) // 3 :]]
    for i, part in enumerate(parts):
        (tmp_path / f"{i}.txt").write_text(part, encoding="utf-8")
    r = v.PlaintextCorpusReader(str(tmp_path))
    assert r.words() == [t for p in parts for t in v.word_tokenize(p)]
    assert r.sents() == [v.word_tokenize(s) for p in parts for s in v.sent_tokenize(p)]
    assert r.word_count() == len(r.words())


def test_signatures_and_docstrings():
    cls = v.PlaintextCorpusReader
    assert cls.__text_signature__ == "(root, fileids=None, _encoding=None)"
    docs = {
        "fileids": "Return the list of file IDs in this corpus.",
        "raw": "Read the raw contents of a file.",
        "words": "Read words (tokenized using `word_tokenize`).",
        "sents": "Read sentences (tokenized using `sent_tokenize`).",
        "word_count": "Read the number of words in the corpus.",
        "sent_count": "Read the number of sentences.",
    }
    for name, doc in docs.items():
        method = getattr(cls, name)
        assert method.__doc__ == doc
        assert method.__text_signature__ == ("($self)" if name == "fileids" else "($self, fileids=None)")


def test_long_results_hold_exact_references(tmp_path):
    import sys

    (tmp_path / "a.txt").write_text("zqxjv wqpy, kk. " * 3000, encoding="utf-8")
    r = v.PlaintextCorpusReader(str(tmp_path))
    for read in (r.sents, lambda: [r.words()]):
        result = read()
        word = result[0][0]
        assert word == "zqxjv"
        assert sys.getrefcount(word) == 3000 + 2
        del result
        assert sys.getrefcount(word) == 2


def test_file_whose_size_is_unknown_is_read_whole(tmp_path):
    # Kernel files report size 0 and still have content.
    if not os.path.exists("/proc/self/mountinfo"):
        pytest.skip("no /proc")
    r = v.PlaintextCorpusReader(str(tmp_path))
    with open("/proc/self/mountinfo", encoding="utf-8", errors="replace") as f:
        first_line = f.readline()
    text = r.raw(["/proc/self/mountinfo"])[0]
    assert text.startswith(first_line) and len(text) > len(first_line)


# --- read_conllu -----------------------------------------------------------------------------


def row(id_, form, upos="NOUN", xpos="_"):
    return "\t".join([id_, form, form.lower(), upos, xpos, "_", "0", "root", "_", "_"])


CONLLU = "\n".join([
    "\ufeff# sent_id = 1",
    "# text = Don't go.",
    row("1-2", "Don't", "_"),
    row("1", "Do", "AUX", "VB"),
    row("2", "n't", "PART", "RB"),
    row("3", "go", "VERB", "VB"),
    row("3.1", "went", "VERB", "VB"),  # an empty node
    row("4", ".", "PUNCT", "."),
    "",
    "",  # several blank lines end one sentence
    row("1", "Çiçek", "PROPN", "NNP") + "\r",  # CRLF line ends
    "\r",
    "# a comment between sentences",
    row("1", "_", "PUNCT"),  # the last sentence needs no blank line after it
])


@pytest.mark.parametrize("column, tags", [
    ("upos", [["AUX", "PART", "VERB", "PUNCT"], ["PROPN"], ["PUNCT"]]),
    ("xpos", [["VB", "RB", "VB", "."], ["NNP"], ["_"]]),
    ("lemma", [["do", "n't", "go", "."], ["çiçek"], ["_"]]),
    ("deprel", [["root"] * 4, ["root"], ["root"]]),
])
def test_read_conllu_text_and_file_agree(tmp_path, column, tags):
    words = [["Do", "n't", "go", "."], ["Çiçek"], ["_"]]
    expected = [list(zip(w, t)) for w, t in zip(words, tags)]
    assert v.read_conllu(CONLLU, column=column) == expected
    path = tmp_path / "a.conllu"
    path.write_text(CONLLU, encoding="utf-8")
    assert v.read_conllu(str(path), column) == expected


def test_read_conllu_file_is_read_in_pieces(tmp_path):
    # Lines cross the 1 MiB pieces the file is read in, and a multi-byte character is cut.
    sents = [[(f"kelime{i}ç" * (j + 1), "NOUN") for j in range(3)] for i in range(40_000)]
    text = "\n\n".join("\n".join(row(str(j + 1), w) for j, (w, _) in enumerate(s)) for s in sents)
    path = tmp_path / "big.conllu"
    path.write_text(text + "\n", encoding="utf-8")
    assert path.stat().st_size > 3 << 20
    assert v.read_conllu(str(path)) == sents


@pytest.mark.parametrize("text, message", [
    (row("1", "a") + "\n1\ta\tb\n", "line 2: expected 10 tab-separated fields, found 3"),
    (row("1", "a") + "\t\n", "line 1: expected 10 tab-separated fields, found 11"),
    ("# ok\n" + row("x", "a") + "\n", 'line 2: invalid ID "x"'),
    (row("0", "a") + "\n", 'line 1: invalid ID "0"'),
    (row("1-", "a") + "\n", 'line 1: invalid ID "1-"'),
    (row("-1", "a") + "\n", 'line 1: invalid ID "-1"'),
    (row("1", "") + "\n", "line 1: empty FORM"),
    ("\n\n" + row("1", "a").replace("a", "\udcff", 1) + "\n", "line 3: invalid UTF-8"),
])
def test_read_conllu_malformed_line_names_its_number(tmp_path, text, message):
    data = text.encode("utf-8", "surrogateescape")
    path = tmp_path / "bad.conllu"
    path.write_bytes(data)
    with pytest.raises(ValueError, match=f"^{message}$"):
        v.read_conllu(str(path))
    if "\udcff" not in text:
        with pytest.raises(ValueError, match=f"^{message}$"):
            v.read_conllu(text)


def test_read_conllu_path_errors_and_arguments(tmp_path):
    # Text without a newline is a path, which must exist.
    with pytest.raises(FileNotFoundError, match="^No such file or directory: "):
        v.read_conllu(row("1", "a"))
    with pytest.raises(OSError, match="^Is a directory: "):
        v.read_conllu(str(tmp_path))
    os.mkfifo(tmp_path / "fifo")  # refused at once, not waited on
    with pytest.raises(OSError, match="^not a regular file: "):
        v.read_conllu(str(tmp_path / "fifo"))
    with pytest.raises(OSError, match="NUL byte"):
        v.read_conllu("a\0b")
    with pytest.raises(ValueError, match="^column must be one of .* not 'form'$"):
        v.read_conllu(CONLLU, column="form")
    with pytest.raises(TypeError):
        v.read_conllu(b"1\ta\n")
    assert v.read_conllu("\n") == [] and v.read_conllu("# only\n\n") == []
