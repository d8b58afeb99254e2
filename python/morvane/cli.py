"""The ``morvane`` command line: the toolkit over files or standard input.

    morvane tokenize [--tokenizer word] [FILE ...]     one line of tokens per input line
    morvane sentences [--rule] [FILE ...]                one sentence per output line
    morvane stem [--stemmer snowball] [--language english] [FILE ...]
    morvane lemmatize [--pos n] [FILE ...]
    morvane freq [-n 20] [--lower] [--plot freq.png] [FILE ...]
    morvane tag --model CACHE [FILE ...]                 word/TAG per token
    morvane langid [FILE ...]                            language and confidence per line
    morvane sentiment [FILE ...]                         compound, pos, neu, neg per line
    morvane bleu --reference REF [HYPOTHESIS]            corpus BLEU of line-aligned files
    morvane --version                                    the package's version

Every subcommand reads the named files in order (``-`` or nothing: standard input), line by
line in blocks, so memory stays bounded by the block size whatever the input's size. A line
longer than MAX_LINE bytes is cut (at its last whitespace where there is one) into pieces that
are handled as lines of their own; ``bleu``, whose files must stay line-aligned, stops with an
error instead. ``sentences`` reads blank-line separated paragraphs and treats the line breaks
inside a paragraph as spaces; it splits them with the Punkt parameters shipped in the package
(``load_punkt``), or with the fixed rule of ``sent_tokenize`` given ``--rule``. Output is text, or one JSON object per line with ``--json``.
``--jobs N`` spreads the blocks over N worker processes; the output order is the input order.
A progress bar goes to standard error when it is a terminal. Errors print one line and exit
with status 1 (2 for bad usage); ``--debug`` shows the traceback.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from collections.abc import Callable, Iterable, Iterator
from concurrent.futures import Future, ProcessPoolExecutor
from dataclasses import dataclass, field
from typing import IO, Any

import morvane

PROG = "morvane"
BLOCK_LINES = 2000
BLOCK_CHARS = 1 << 20  # a block is cut at this many characters, at a line end
MAX_LINE = 1 << 20  # bytes of a line read at once; a longer line is cut into pieces


class CliError(Exception):
    """A failure reported as one line, without a traceback."""


# --------------------------------------------------------------------------------------------
# Input


@dataclass
class Source:
    """The input files, read as UTF-8 lines (invalid bytes become U+FFFD).

    No line is held whole past MAX_LINE bytes: a longer one is handed on in pieces, each cut at
    its last whitespace when that lies in its second half, or else at a character boundary (so
    a file without line breaks, even an endless one, streams in bounded memory). With
    ``cut_long_lines=False`` such a line is an error instead."""

    paths: list[str]
    progress: Any = None  # a tqdm bar, updated with the bytes read
    cut_long_lines: bool = True
    warned: bool = False

    def total_bytes(self) -> int | None:
        total = 0
        for p in self.paths:
            if p == "-" or not os.path.isfile(p):
                return None
            total += os.path.getsize(p)
        return total

    def check(self) -> None:
        for p in self.paths:
            if p == "-":
                continue
            if not os.path.exists(p):
                raise CliError(f"cannot read '{p}': no such file")
            if os.path.isdir(p):
                raise CliError(f"cannot read '{p}': it is a directory")
            if not os.access(p, os.R_OK):
                raise CliError(f"cannot read '{p}': permission denied")

    def lines(self) -> Iterator[str]:
        for p in self.paths:
            if p == "-":
                yield from self._read(sys.stdin.buffer, "standard input")
            else:
                try:
                    f = open(p, "rb")
                except OSError as e:
                    raise CliError(f"cannot read '{p}': {e.strerror}") from e
                with f:
                    yield from self._read(f, f"'{p}'")

    def _read(self, f: IO[bytes], name: str) -> Iterator[str]:
        bar = self.progress
        rest = ""  # the uncut end of a long line, handed on with its next piece
        partial = b""  # the first bytes of a character split by a read
        cut = False  # the line being read has been cut
        number = 0
        while True:
            raw = f.readline(MAX_LINE + 1)
            if not raw:
                break
            if bar is not None:
                bar.update(len(raw))
            if raw.endswith(b"\n") or len(raw) <= MAX_LINE:  # a line end, or the end of input
                number += 1
                last = rest + (partial + raw).decode("utf-8", "replace").rstrip("\r\n")
                if last or not cut:
                    yield last
                rest, partial, cut = "", b"", False
                continue
            if not self.cut_long_lines:
                raise CliError(f"line {number + 1} of {name} is longer than {MAX_LINE} bytes")
            if not self.warned:
                self.warned = True
                print(f"{PROG}: warning: line {number + 1} of {name} is longer than {MAX_LINE} "
                      "bytes; it is cut into pieces at whitespace", file=sys.stderr)
            raw = partial + raw
            keep = _complete_utf8(raw)
            partial = raw[keep:]
            piece, rest = _cut(rest + raw[:keep].decode("utf-8", "replace"))
            cut = True
            yield piece
        if rest or partial:  # the input ended right after a cut
            yield rest + partial.decode("utf-8", "replace")


def _complete_utf8(data: bytes) -> int:
    """The length of `data` without an incomplete UTF-8 character at its end."""
    start = len(data)
    while start > 0 and len(data) - start < 4 and (data[start - 1] & 0xC0) == 0x80:
        start -= 1
    if start == 0:
        return len(data)
    lead = data[start - 1]
    need = (2 if lead >> 5 == 0b110 else 3 if lead >> 4 == 0b1110 else
            4 if lead >> 3 == 0b11110 else 1)
    return start - 1 if len(data) - (start - 1) < need else len(data)


def _cut(text: str) -> tuple[str, str]:
    """Splits a piece of an over-long line into (what to hand on, what to keep for the next
    piece): at its last whitespace when that lies in its second half, else nowhere. The kept
    part is then never more than half a piece, so pieces stay below 2 * MAX_LINE."""
    if not text or text[-1].isspace():
        return text, ""
    parts = text.rsplit(None, 1)
    if len(parts) == 2 and 2 * len(parts[1]) <= len(text):
        tail = parts[1]
        return text[:len(text) - len(tail)], tail
    return text, ""


def line_blocks(lines: Iterable[str]) -> Iterator[list[str]]:
    """Groups lines into blocks of at most BLOCK_LINES lines or about BLOCK_CHARS characters."""
    block: list[str] = []
    size = 0
    for line in lines:
        block.append(line)
        size += len(line)
        if len(block) >= BLOCK_LINES or size >= BLOCK_CHARS:
            yield block
            block, size = [], 0
    if block:
        yield block


def paragraph_blocks(lines: Iterable[str]) -> Iterator[list[str]]:
    """Blocks of whole paragraphs (blank-line separated); each paragraph one item, its lines
    stripped and joined by spaces (a line break inside a paragraph is not a sentence boundary
    of its own, and the sentence splitter never splits at one). A paragraph longer than
    BLOCK_CHARS is cut at a line end so memory stays bounded."""
    block: list[str] = []
    para: list[str] = []
    size = 0
    para_size = 0

    def flush_para() -> None:
        nonlocal para, para_size
        if para:
            block.append(" ".join(para))
        para, para_size = [], 0

    for line in lines:
        if line.strip():
            para.append(line.strip())
            para_size += len(line) + 1
            size += len(line) + 1
            if para_size >= BLOCK_CHARS:
                flush_para()
        else:
            flush_para()
        if len(block) >= BLOCK_LINES or size >= BLOCK_CHARS:
            flush_para()
            yield block
            block, size = [], 0
    flush_para()
    if block:
        yield block


# --------------------------------------------------------------------------------------------
# The work of each subcommand: a picklable Task whose model is built once per process.


TOKENIZERS: dict[str, Callable[[argparse.Namespace], Callable[[str], list[str]]]] = {
    "word": lambda a: lambda s: morvane.word_tokenize(s, a.language),
    "treebank": lambda a: morvane.TreebankWordTokenizer().tokenize,
    "whitespace": lambda a: morvane.WhitespaceTokenizer().tokenize,
    "wordpunct": lambda a: morvane.WordPunctTokenizer().tokenize,
    "space": lambda a: morvane.SpaceTokenizer().tokenize,
    "tab": lambda a: morvane.TabTokenizer().tokenize,
    "char": lambda a: morvane.CharTokenizer().tokenize,
    "veltra": lambda a: morvane.veltra_word_tokenize,
    "regexp": lambda a: morvane.RegexpTokenizer(a.pattern).tokenize,
    # Looked up by name: these Parts may be missing from a build (reported by require()).
    "tweet": lambda a: getattr(morvane, "TweetTokenizer")().tokenize,
    "toktok": lambda a: getattr(morvane, "ToktokTokenizer")().tokenize,
}
# The class or function each tokenizer needs, so a missing one is reported clearly.
TOKENIZER_NEEDS = {
    "word": "word_tokenize", "treebank": "TreebankWordTokenizer",
    "whitespace": "WhitespaceTokenizer", "wordpunct": "WordPunctTokenizer",
    "space": "SpaceTokenizer", "tab": "TabTokenizer", "char": "CharTokenizer",
    "veltra": "veltra_word_tokenize", "regexp": "RegexpTokenizer", "tweet": "TweetTokenizer",
    "toktok": "ToktokTokenizer",
}

STEMMERS = {
    "snowball": "SnowballStemmer", "porter": "PorterStemmer", "lancaster": "LancasterStemmer",
    "isri": "ISRIStemmer", "cistem": "Cistem", "rslp": "RSLPStemmer", "arlstem": "ARLSTem",
    "arlstem2": "ARLSTem2",
}


def require(name: str, command: str) -> Any:
    """The toolkit's class or function `name`, or a clear error when this build lacks it."""
    value = getattr(morvane, name, None)
    if value is None:
        raise CliError(f"'{command}' is not available in this build of morvane ({name} is missing)")
    return value


def wordnet_dir() -> str | None:
    """The directory a default WordNetLemmatizer() reads, or None when there is none (the
    lemmatizer would then return every word unchanged, which a command should not do silently)."""
    for var in ("TARSEL_DATA", "HOME", "USERPROFILE", "APPDATA"):
        base = os.environ.get(var)
        if not base:
            continue
        d = os.path.join(base, "corpora", "wordnet") if var == "TARSEL_DATA" else (
            os.path.join(base, "tarsel_data", "corpora", "wordnet"))
        if os.path.isfile(os.path.join(d, "index.noun")):
            return d
    return None


@dataclass
class Task:
    """One subcommand's work on a block of input items; picklable, so it goes to workers."""

    command: str
    args: dict[str, Any] = field(default_factory=dict)

    def __getstate__(self) -> dict[str, Any]:
        return {"command": self.command, "args": self.args}

    def __setstate__(self, state: dict[str, Any]) -> None:
        self.command = state["command"]
        self.args = state["args"]

    def build(self) -> Callable[[list[str]], Any]:
        """The block function; raises CliError for a bad option (unknown language, no data)."""
        a = argparse.Namespace(**self.args)
        c = self.command
        if c in ("tokenize", "freq"):
            require(TOKENIZER_NEEDS[a.tokenizer], c)
            if a.tokenizer == "regexp" and not a.pattern:
                raise CliError("--tokenizer regexp needs --pattern")
            tok = TOKENIZERS[a.tokenizer](a)
            if c == "tokenize":
                return lambda block: [tok(line) for line in block]
            lower = a.lower

            def count(block: list[str]) -> Any:
                fd = morvane.FreqDist()
                for line in block:
                    tokens = tok(line)
                    fd.update([t.lower() for t in tokens] if lower else tokens)
                return fd

            return count
        if c == "sentences":
            if a.rule:
                sent = require("sent_tokenize", c)
                return lambda block: [sent(p, a.language) for p in block]
            require("PunktSentenceTokenizer", c)
            try:
                punkt = morvane.load_punkt(a.language)
            except ValueError as e:
                raise CliError(f"{e}; --rule splits without trained parameters") from e
            return lambda block: [punkt.tokenize(p) for p in block]
        if c == "stem":
            cls = require(STEMMERS[a.stemmer], c)
            stemmer = cls(a.language) if a.stemmer == "snowball" else cls()
            many = getattr(stemmer, "stem_many", None)
            if many is not None:  # one call per line instead of one per word
                return lambda block: [many(line.split()) for line in block]
            return lambda block: [[stemmer.stem(w) for w in line.split()] for line in block]
        if c == "lemmatize":
            cls = require("WordNetLemmatizer", c)
            if wordnet_dir() is None:
                raise CliError(
                    "WordNet data not found: install the Debian package wordnet-base and link "
                    "/usr/share/wordnet to ~/tarsel_data/corpora/wordnet (make setup does), or "
                    "set TARSEL_DATA to a directory holding corpora/wordnet")
            lem = cls()
            pos = a.pos
            return lambda block: [[lem.lemmatize(w, pos) for w in line.split()] for line in block]
        if c == "tag":
            tagger = require("PerceptronTagger", c)()
            Source([a.model]).check()
            if not os.path.isfile(a.model):
                raise CliError(f"cannot read '{a.model}': not a regular file")
            try:
                tagger.load_from_cache(a.model)
            except (OSError, ValueError) as e:
                raise CliError(f"cannot load the model '{a.model}': {describe(e)}") from e
            tok = morvane.word_tokenize
            return lambda block: [tagger.tag(tok(line)) for line in block]
        if c == "langid":
            tc = require("TextCat", c)()
            return lambda block: [tc.guess_language_scores(line) if line.strip() else None
                                  for line in block]
        if c == "sentiment":
            sia = require("SentimentIntensityAnalyzer", c)()
            return lambda block: [sia.polarity_scores(line) for line in block]
        raise AssertionError(c)


_built: dict[str, Callable[[list[str]], Any]] = {}


def run_block(task: Task, block: list[str]) -> Any:
    """Runs `task` on one block, building its model once per process."""
    key = repr(task)
    fn = _built.get(key)
    if fn is None:
        fn = _built[key] = task.build()
    return fn(block)


def results(task: Task, blocks: Iterable[list[str]], jobs: int) -> Iterator[Any]:
    """Block results in input order; with jobs > 1 from worker processes, never more than
    2 * jobs blocks in flight, so a fast reader cannot fill memory ahead of the workers."""
    if jobs <= 1:
        for block in blocks:
            yield run_block(task, block)
        return
    import multiprocessing

    ctx = multiprocessing.get_context("forkserver" if sys.platform != "win32" else "spawn")
    with ProcessPoolExecutor(max_workers=jobs, mp_context=ctx) as pool:
        pending: list[Future[Any]] = []
        for block in blocks:
            pending.append(pool.submit(run_block, task, block))
            if len(pending) >= 2 * jobs:
                yield pending.pop(0).result()
        for fut in pending:
            yield fut.result()


# --------------------------------------------------------------------------------------------
# Output


class Output:
    def __init__(self, as_json: bool) -> None:
        self.as_json = as_json
        self.out = sys.stdout

    def record(self, text: str, obj: Any) -> None:
        if self.as_json:
            self.out.write(json.dumps(obj, ensure_ascii=False))
        else:
            self.out.write(text)
        self.out.write("\n")


def emit(command: str, out: Output, item: Any) -> None:
    if command in ("tokenize", "stem", "lemmatize"):
        key = {"tokenize": "tokens", "stem": "stems", "lemmatize": "lemmas"}[command]
        out.record(" ".join(item), {key: item})
    elif command == "sentences":
        for s in item:
            out.record(s.replace("\n", " "), {"sentence": s})
    elif command == "tag":
        out.record(" ".join(f"{w}/{t}" for w, t in item), {"tagged": [list(p) for p in item]})
    elif command == "langid":
        lang, conf = item if item is not None else (None, None)
        text = "" if lang is None else f"{lang}\t{conf:.4f}"
        out.record(text, {"language": lang, "confidence": conf})
    elif command == "sentiment":
        keys = ("compound", "pos", "neu", "neg")
        out.record("\t".join(f"{item[k]:.4f}" for k in keys), {k: item[k] for k in keys})
    else:
        raise AssertionError(command)


# --------------------------------------------------------------------------------------------
# The commands


def make_progress(total: int | None) -> Any:
    """A tqdm bar on standard error when that is a terminal, else None."""
    if not sys.stderr.isatty():
        return None
    from importlib import import_module

    tqdm = import_module("tqdm").tqdm
    return tqdm(total=total, unit="B", unit_scale=True, unit_divisor=1024, file=sys.stderr,
                desc=PROG, leave=True, dynamic_ncols=True)


def task_args(ns: argparse.Namespace) -> dict[str, Any]:
    skip = {"command", "files", "json", "jobs", "debug", "func", "n", "plot", "reference"}
    return {k: v for k, v in vars(ns).items() if k not in skip}


def cmd_stream(ns: argparse.Namespace) -> int:
    task = Task(ns.command, task_args(ns))
    source = Source(ns.files or ["-"])
    source.check()
    run_block(task, [])  # builds the model here first: a bad option fails before any output
    out = Output(ns.json)
    blocks = paragraph_blocks if ns.command == "sentences" else line_blocks
    bar = source.progress = make_progress(source.total_bytes())
    try:
        if ns.command == "freq":
            total = morvane.FreqDist()
            for part in results(task, blocks(source.lines()), ns.jobs):
                total = total + part
            write_freq(ns, out, total)
        else:
            for block_result in results(task, blocks(source.lines()), ns.jobs):
                for item in block_result:
                    emit(ns.command, out, item)
    finally:
        if bar is not None:
            bar.close()
    return 0


def write_freq(ns: argparse.Namespace, out: Output, fd: Any) -> None:
    rows = fd.most_common(ns.n)
    for sample, count in rows:
        out.record(f"{sample}\t{count}", {"sample": sample, "count": count})
    if ns.plot:
        try:
            import matplotlib

            matplotlib.use("Agg")
            from morvane import plot
        except ImportError as e:
            raise CliError("--plot needs matplotlib: pip install 'morvane[plot]'") from e
        ax = plot.frequency(fd, n=ns.n, title=f"Top {len(rows)} of {fd.N():,} tokens")
        figure: Any = ax.figure
        try:
            figure.savefig(ns.plot, dpi=100)
        except OSError as e:
            raise CliError(f"cannot write '{ns.plot}': {e.strerror}") from e
        finally:
            import matplotlib.pyplot as plt

            plt.close(figure)
        print(f"{PROG}: wrote {ns.plot}", file=sys.stderr)


def cmd_bleu(ns: argparse.Namespace) -> int:
    corpus_bleu = require("corpus_bleu", "bleu")
    hyp_source = Source(ns.files or ["-"], cut_long_lines=False)
    ref_source = Source([ns.reference], cut_long_lines=False)
    ref_source.check()
    hyp_source.check()
    candidates = [line.split() for line in hyp_source.lines()]
    references = [line.split() for line in ref_source.lines()]
    if len(candidates) != len(references):
        raise CliError(f"the hypothesis has {len(candidates)} lines and the reference "
                       f"{len(references)}; they must be line-aligned")
    score = corpus_bleu(candidates, references, ns.max_n)
    Output(ns.json).record(f"{score:.6f}", {"bleu": score, "sentences": len(candidates)})
    return 0


def build_parser() -> argparse.ArgumentParser:
    def options(top: bool) -> argparse.ArgumentParser:
        # Accepted before and after the subcommand; the subcommand's copies have no defaults
        # of their own, so they never overwrite a value given before it.
        p = argparse.ArgumentParser(add_help=False)
        keep: dict[str, Any] = {} if top else {"default": argparse.SUPPRESS}
        p.add_argument("--json", action="store_true", help="write JSON Lines instead of text",
                       **keep)
        p.add_argument("--jobs", "-j", type=int, metavar="N",
                       help="worker processes (default 1: this process)",
                       **({"default": 1} if top else keep))
        p.add_argument("--debug", action="store_true", help="show tracebacks of errors", **keep)
        return p

    common = options(top=False)
    files = argparse.ArgumentParser(add_help=False)
    files.add_argument("files", nargs="*", metavar="FILE",
                       help="input files, UTF-8 (default or '-': standard input)")

    parser = argparse.ArgumentParser(prog=PROG, description="The morvane toolkit on text files.",
                                     parents=[options(top=True)])
    parser.add_argument("--version", action="version", version=f"{PROG} {morvane.__version__}")
    sub = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def add(name: str, help_: str, func: Callable[[argparse.Namespace], int] = cmd_stream,
            with_files: bool = True) -> argparse.ArgumentParser:
        p = sub.add_parser(name, help=help_, description=help_,
                           parents=[common, files] if with_files else [common])
        p.set_defaults(func=func)
        return p

    def add_tokenizer(p: argparse.ArgumentParser) -> None:
        p.add_argument("--tokenizer", "-t", choices=sorted(TOKENIZERS), default="word")
        p.add_argument("--pattern", help="the token pattern of --tokenizer regexp")
        p.add_argument("--language", default="english", help="language of word_tokenize")

    p = add("tokenize", "Split each line into tokens.")
    add_tokenizer(p)
    p = add("sentences", "Split paragraphs (blank-line separated) into sentences.")
    p.add_argument("--language", default="english",
                   help="language of the trained Punkt parameters (default english)")
    p.add_argument("--rule", action="store_true",
                   help="split with the fixed rule of sent_tokenize instead of the trained "
                        "Punkt parameters")
    p = add("stem", "Stem the whitespace-separated words of each line.")
    p.add_argument("--stemmer", "-s", choices=sorted(STEMMERS), default="snowball")
    p.add_argument("--language", "-l", default="english", help="language of the Snowball stemmer")
    p = add("lemmatize", "Lemmatize the whitespace-separated words of each line with WordNet.")
    p.add_argument("--pos", default="n", choices=["n", "v", "a", "r", "s"])
    p = add("freq", "Count tokens and print the most common.")
    add_tokenizer(p)
    p.add_argument("-n", type=int, default=20, help="how many rows (default 20)")
    p.add_argument("--lower", action="store_true", help="lower-case tokens before counting")
    p.add_argument("--plot", metavar="PNG", help="also draw the counts into an image file")
    p = add("tag", "Tag the words of each line with a saved perceptron tagger.")
    p.add_argument("--model", required=True, metavar="CACHE",
                   help="a cache file written by PerceptronTagger.save_cache")
    add("langid", "Guess the language of each line.")
    add("sentiment", "Score the sentiment of each line.")
    p = add("bleu", "Corpus BLEU of a line-aligned hypothesis against a reference.", cmd_bleu)
    p.add_argument("--reference", "-r", required=True, metavar="FILE")
    p.add_argument("--max-n", type=int, default=4, dest="max_n")
    return parser


def describe(e: BaseException) -> str:
    if isinstance(e, CliError):
        return str(e)
    if isinstance(e, OSError) and e.filename is not None:
        return f"{e.strerror or e}: '{e.filename}'"
    text = str(e) or type(e).__name__
    return text.splitlines()[0] if text else type(e).__name__


def main(argv: list[str] | None = None) -> int:
    parser = build_parser()
    ns = parser.parse_args(argv)
    if ns.jobs < 1:
        parser.error("--jobs must be at least 1")
    try:
        return int(ns.func(ns))
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:
        # The reader went away (| head): stop quietly, and keep Python from complaining at exit.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 0
    except Exception as e:  # noqa: BLE001 - the one place every failure becomes one line
        if ns.debug:
            raise
        print(f"{PROG}: error: {describe(e)}", file=sys.stderr)
        return 1


def console_main() -> None:
    sys.exit(main())
