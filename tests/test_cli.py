"""The command line, run as a subprocess the way users run it."""

import io
import json
import os
import resource
import shutil
import subprocess
import sys
import threading
import uuid

import pytest

import morvane
from morvane import cli

WORDNET_DIR = "/usr/share/wordnet"


def _env(**extra):
    env = dict(os.environ)
    if env.get("PYTHONPATH"):
        env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in
                                            env["PYTHONPATH"].split(os.pathsep))
    env.update(extra)
    return env


def run(*args, input=None, env=None, check=True):
    proc = subprocess.run([sys.executable, "-m", "morvane", *args], input=input,
                          capture_output=True, text=True, env=env or _env(), timeout=120)
    if check:
        assert proc.returncode == 0, proc.stderr
    return proc


@pytest.fixture(scope="module")
def glosses(tmp_path_factory):
    """5,000 lines of real English prose (WordNet glosses): more than two input blocks."""
    if not os.path.exists(os.path.join(WORDNET_DIR, "data.noun")):
        pytest.skip("wordnet-base is not installed")
    lines = []
    with open(os.path.join(WORDNET_DIR, "data.noun"), encoding="utf-8") as f:
        for line in f:
            bar = line.find("| ")
            if not line.startswith("  ") and bar >= 0:
                lines.append(line[bar + 2:].strip())
            if len(lines) == 5000:
                break
    path = tmp_path_factory.mktemp("cli") / "glosses.txt"
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")
    return path, lines


TEXT = "Geese don't fly. Die Häuser stehen!\n\nThe dogs were running quickly.\n"


def test_tokenize_text_and_json_match_the_library(tmp_path):
    path = tmp_path / "in.txt"
    path.write_text(TEXT, encoding="utf-8")
    lines = TEXT.splitlines()
    text = run("tokenize", str(path)).stdout.splitlines()
    assert text == [" ".join(morvane.word_tokenize(line)) for line in lines]
    as_json = [json.loads(r) for r in run("tokenize", "--json", "-t", "wordpunct", "-",
                                          input=TEXT).stdout.splitlines()]
    assert as_json == [{"tokens": morvane.WordPunctTokenizer().tokenize(line)} for line in lines]
    # The common options work before the subcommand too.
    before = run("--json", "tokenize", "-t", "wordpunct", input=TEXT).stdout.splitlines()
    assert [json.loads(r) for r in before] == as_json
    regexp = run("tokenize", "-t", "regexp", "--pattern", r"\w+", str(path)).stdout
    assert regexp.splitlines()[0] == "Geese don t fly Die Häuser stehen"


def test_sentences_stem_and_lemmatize(tmp_path, wordnet_dir):
    path = tmp_path / "in.txt"
    path.write_text(TEXT, encoding="utf-8")
    sents = run("sentences", "--json", str(path)).stdout.splitlines()
    assert [json.loads(s)["sentence"] for s in sents] == [
        "Geese don't fly.", "Die Häuser stehen!", "The dogs were running quickly."]
    german = run("stem", "-l", "german", input="Häuser laufende\n").stdout
    assert german.split() == morvane.SnowballStemmer("german").stem_many(["Häuser", "laufende"])
    porter = run("stem", "-s", "porter", "--json", input="running generously\n").stdout
    assert json.loads(porter) == {"stems": [morvane.PorterStemmer().stem(w)
                                            for w in ("running", "generously")]}
    lemmas = run("lemmatize", input="geese corpora\nrunning\n").stdout.splitlines()
    assert lemmas == ["goose corpus", "running"]
    assert run("lemmatize", "--pos", "v", input="running\n").stdout == "run\n"


def test_freq_top_n_and_plot(tmp_path, glosses):
    pytest.importorskip("matplotlib")
    path, lines = glosses
    expected = morvane.FreqDist()
    for line in lines:
        expected.update([t.lower() for t in morvane.word_tokenize(line)])
    png = tmp_path / "freq.png"
    out = run("freq", "-n", "7", "--lower", "--json", "--plot", str(png), str(path))
    rows = [json.loads(r) for r in out.stdout.splitlines()]
    assert [(r["sample"], r["count"]) for r in rows] == expected.most_common(7)
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and png.stat().st_size > 5000
    assert f"wrote {png}" in out.stderr


def test_jobs_keep_input_order_and_results(glosses):
    path, _ = glosses
    one = run("tokenize", "-t", "wordpunct", str(path)).stdout
    two = run("tokenize", "-t", "wordpunct", "--jobs", "2", str(path)).stdout
    assert one == two and one.count("\n") == 5000
    freq_one = run("freq", "-n", "50", str(path)).stdout
    assert run("freq", "-n", "50", "-j", "2", str(path)).stdout == freq_one


@pytest.mark.parametrize("args, env_extra, message", [
    (["stem", "/no/such/file.txt"], {}, "cannot read '/no/such/file.txt'"),
    (["stem", "-l", "klingon"], {}, "Unknown language for SnowballStemmer: klingon"),
    (["lemmatize"], {"HOME": "/nonexistent", "TARSEL_DATA": "/nonexistent",
                     "USERPROFILE": "", "APPDATA": ""}, "WordNet data not found"),
    (["tokenize", "-t", "regexp"], {}, "--tokenizer regexp needs --pattern"),
])
def test_errors_are_one_line_and_fail(args, env_extra, message):
    proc = run(*args, input="words here\n", env=_env(**env_extra), check=False)
    assert proc.returncode == 1
    assert proc.stderr.startswith("morvane: error: ") and message in proc.stderr
    assert proc.stderr.count("\n") == 1 and "Traceback" not in proc.stderr
    assert proc.stdout == ""
    debug = run(*args, "--debug", input="words here\n", env=_env(**env_extra), check=False)
    assert debug.returncode == 1 and "Traceback" in debug.stderr


def test_bad_usage_exits_2():
    proc = run("stem", "--stemmer", "nosuch", check=False)
    assert proc.returncode == 2 and "invalid choice" in proc.stderr


def test_version():
    proc = run("--version")
    assert proc.stdout == f"morvane {morvane.__version__}\n"


def test_sentences_of_lines_inside_a_paragraph():
    # A line break inside a paragraph reads as a space: one sentence per line stays so, and a
    # sentence wrapped over lines stays one.
    text = "The cat sat.\nThe dog ran.\n\n  A sentence wrapped\nover two lines.  \n"
    out = run("sentences", input=text).stdout
    assert out == "The cat sat.\nThe dog ran.\nA sentence wrapped over two lines.\n"


@pytest.mark.parametrize("command, input_, expected", [
    ("langid", "The quick brown fox jumps over the lazy dog again and again.\n",
     {"language": "english", "confidence": 0.98}),
    # good 1.9 + great 3.1 + 0.292 for "!": compound 5.292 / sqrt(5.292^2 + 15).
    ("sentiment", "This is a good, great day!\n",
     {"compound": 0.807, "pos": 0.646, "neu": 0.354, "neg": 0.0}),
])
def test_per_line_models(command, input_, expected):
    assert json.loads(run(command, "--json", input=input_).stdout) == expected


def test_tag_with_a_saved_cache(tmp_path):
    cache = tmp_path / "tagger.bin"
    tagger = morvane.PerceptronTagger()
    tagger.load({"bias": {"NN": 1.0}}, {"the": "DT"}, ["DT", "NN"])
    tagger.save_cache(str(cache))
    assert run("tag", "--model", str(cache), input="the dog\n").stdout == "the/DT dog/NN\n"


@pytest.mark.parametrize("model, message", [
    ("nope.bin", "cannot read '{dir}/nope.bin': no such file"),
    ("", "cannot read '{dir}': it is a directory"),
    ("/dev/zero", "cannot read '/dev/zero': not a regular file"),
    ("junk.bin", "cannot load the model '{dir}/junk.bin': "),
])
def test_tag_names_a_model_it_cannot_load(tmp_path, model, message):
    (tmp_path / "junk.bin").write_bytes(b"\x05junk")
    path = model if model.startswith("/") else str(tmp_path / model) if model else str(tmp_path)
    proc = run("tag", "--model", path, input="x\n", check=False)
    assert proc.returncode == 1 and proc.stdout == ""
    assert proc.stderr.startswith("morvane: error: " + message.format(dir=tmp_path))
    assert proc.stderr.count("\n") == 1


def test_bleu(tmp_path):
    hyp, ref = tmp_path / "hyp.txt", tmp_path / "ref.txt"
    hyp.write_text("the cat sat on the mat\na dog barked\n")
    ref.write_text("the cat sat on a mat\na dog barked loudly\n")
    proc = run("bleu", "--json", "-r", str(ref), str(hyp))
    # BP exp(1 - 10/9) times the geometric mean of 8/9, 5/7, 3/5 and 1/3.
    assert json.loads(proc.stdout) == {"bleu": 0.5341735956899847, "sentences": 2}
    ref.write_text("one line only\n")
    bad = run("bleu", "-r", str(ref), str(hyp), check=False)
    assert bad.returncode == 1 and "line-aligned" in bad.stderr


# --------------------------------------------------------------------------------------------
# Over-long lines


def read_pieces(monkeypatch, data, limit=16, cut=True):
    monkeypatch.setattr(cli, "MAX_LINE", limit)
    return list(cli.Source([], cut_long_lines=cut)._read(io.BytesIO(data), "standard input"))


@pytest.mark.parametrize("data, pieces, cut", [
    # Cut after the last whitespace of each piece; the rest goes on with the next one.
    (b"alpha beta gamma delta epsilon zeta\nshort\n",
     ["alpha beta gamma ", "delta epsilon ", "zeta", "short"], True),
    # No whitespace in the second half: cut at the limit, never inside a character.
    (b"abcdefghijklmnopqrstuvwxyz", ["abcdefghijklmnopq", "rstuvwxyz"], True),
    (("ab" + "é" * 10 + "\r\n").encode(), ["ab" + "é" * 7, "é" * 3], True),
    (("a" + "€" * 8).encode(), ["a" + "€" * 5, "€" * 3], True),
    # A line cut right before its end gives no empty piece; one of the limit is not cut.
    (b"0123456789abcdef \n", ["0123456789abcdef "], True),
    (b"0123456789abcdef", ["0123456789abcdef"], False),
    (b"short\r\nlines\n\nstay\n", ["short", "lines", "", "stay"], False),
])
def test_long_lines_are_cut_into_bounded_pieces(monkeypatch, capsys, data, pieces, cut):
    assert read_pieces(monkeypatch, data) == pieces
    assert "".join(pieces) == data.decode().replace("\r\n", "").replace("\n", "")
    warned = capsys.readouterr().err
    assert ("longer than 16 bytes; it is cut into pieces" in warned) == cut


def test_bleu_refuses_a_long_line(monkeypatch):
    with pytest.raises(cli.CliError, match="^line 2 of standard input is longer than 16 bytes$"):
        read_pieces(monkeypatch, b"short\n" + b"x" * 17 + b"\n", cut=False)
    assert read_pieces(monkeypatch, b"x" * 16 + b"\n", cut=False) == ["x" * 16]


def test_endless_input_streams_in_bounded_memory():
    # /dev/zero is one endless line: read whole, it would take all memory.
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

    asan = "libasan" in os.environ.get("LD_PRELOAD", "")
    proc = subprocess.Popen([sys.executable, "-m", "morvane", "tokenize", "-t", "whitespace",
                             "/dev/zero"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=_env(), preexec_fn=None if asan else limit)
    timer = threading.Timer(60, proc.kill)
    timer.start()
    try:
        out = proc.stdout.read(5 << 20)
        proc.stdout.close()
        err = proc.stderr.read().decode()
        proc.wait()
    finally:
        timer.cancel()
    assert len(out) == 5 << 20 and set(out) == {0, ord("\n")}, err
    assert proc.returncode == 0
    assert err == ("morvane: warning: line 1 of '/dev/zero' is longer than 1048576 bytes; "
                   "it is cut into pieces at whitespace\n")


def _peak_rss_kb(pid):
    """The process's peak resident size so far (VmHWM), or 0 once it has exited."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's shadow memory and quarantine inflate the peak")
def test_streams_in_bounded_memory():
    # 40 MB through standard input: the process must not hold the input. The peak is read
    # from /proc while it runs (its rusage would include the forking test process's memory).
    line = ("Streaming keeps memory bounded whatever the size of the input text. " * 3) + "\n"
    count = 40_000_000 // len(line)
    proc = subprocess.Popen([sys.executable, "-m", "morvane", "freq", "-t", "whitespace"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=_env())
    chunk = (line * 1000).encode()
    peak = 0
    with proc:
        for i in range(count // 1000):
            proc.stdin.write(chunk)
            if i % 20 == 0:
                peak = max(peak, _peak_rss_kb(proc.pid))
        peak = max(peak, _peak_rss_kb(proc.pid))
        proc.stdin.close()
        out = proc.stdout.read()
    assert proc.returncode == 0
    assert out.decode().splitlines()[0] == f"the\t{6 * (count // 1000) * 1000}"
    assert 0 < peak < 80_000  # kB: the interpreter and module (~25 MB), not 40 MB of text


def test_console_script():
    script = os.path.join(os.path.dirname(sys.executable), "morvane")
    if not os.path.exists(script):
        pytest.skip("the package is not installed here (only the checkout is on the path)")
    proc = subprocess.run([script, "stem", "-s", "porter"], input="running\n",
                          capture_output=True, text=True, env=_env(), timeout=60)
    assert proc.returncode == 0 and proc.stdout == "run\n"


@pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")
def test_progress_bar_only_on_a_terminal(tmp_path, glosses):
    path, _ = glosses
    sock = f"morvane-test-{uuid.uuid4().hex[:8]}"
    piped_err = tmp_path / "piped.err"
    out1, out2 = tmp_path / "tty.out", tmp_path / "piped.out"
    env = _env()
    prefix = f"env PYTHONPATH={env.get('PYTHONPATH', '')} {sys.executable} -m morvane freq"
    # In the terminal: standard error is the pane; standard output goes to a file.
    script = (f"{prefix} {path} > {out1}; {prefix} {path} > {out2} 2> {piped_err}; "
              f"tmux -L {sock} wait-for -S done; sleep 60")
    subprocess.run(["tmux", "-L", sock, "-f", "/dev/null", "new-session", "-d", "-x", "150",
                    "-y", "20", "-c", os.getcwd(), script], check=True, env=env, timeout=30)
    try:
        subprocess.run(["tmux", "-L", sock, "wait-for", "done"], check=True, timeout=90)
        pane = subprocess.run(["tmux", "-L", sock, "capture-pane", "-p"], check=True,
                              capture_output=True, text=True, timeout=30).stdout
    finally:
        subprocess.run(["tmux", "-L", sock, "kill-server"], timeout=30)
    assert "100%" in pane and "|" in pane  # tqdm's bar, finished
    assert piped_err.read_text() == ""
    assert out1.read_text() == out2.read_text()
    assert "%|" not in out1.read_text()


def test_sentences_use_the_shipped_punkt_parameters_unless_rule():
    text = "Dr. Smith met Mr. J. R. R. Tolkien. They talked.\n"
    assert run("sentences", input=text).stdout.splitlines() == [
        "Dr. Smith met Mr. J. R. R. Tolkien.", "They talked."]
    assert run("sentences", "--rule", input=text).stdout.splitlines() == morvane.sent_tokenize(
        text.strip())
    proc = run("sentences", "--language", "german", input=text, check=False)
    assert proc.returncode == 1
    assert "no Punkt parameters for language 'german'" in proc.stderr
