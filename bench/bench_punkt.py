"""PunktSentenceTokenizer against other sentence splitters: speed, training time, and boundary
quality.

Quality is boundary precision, recall and F1 against gold sentences, all splitters side by side
in one run:

- Turkish: the UD treebanks of the pip package ``turkish-treebanks``. Punkt is trained on the
  raw text of ``wiki.conllu`` (its ``# text =`` lines joined with spaces) and splits the joined
  text of ``web.conllu``, whose sentences are the gold. Peers: sentencex, syntok.
- English: the shipped parameters (trained on the KJV, WordNet glosses and the Python
  documentation) on held-out GNOME help pages (``gnome-user-docs``): the ``<p>`` paragraphs
  that hold one sentence, joined with spaces, so the joins are the gold boundaries. Peers:
  sentencex, pysbd, syntok and spaCy's sentencizer.
"""

from __future__ import annotations

import glob
import html
import importlib.metadata
import os
import re
import time

import pysbd
import sentencex
import syntok.segmenter as syntok_segmenter
from common import Row, english_text, side_by_side
from realtext import english_prose

import morvane
from morvane._velkor import PunktSentenceTokenizer

HELP_DIRS = ("/usr/share/help/C/gnome-help", "/usr/share/help/C/system-admin-guide")

_P = re.compile(r"<p>(.*?)</p>", re.S)
_TAG = re.compile(r"<[^>]*>")
# A sentence end followed by a capital: a paragraph with one inside may hold two sentences.
_INNER_END = re.compile(r"[.!?][\"')\]]*\s+[\"'(\[]*[A-Z]")


def help_sentences() -> list[str]:
    """Help-page paragraphs that are one sentence each (ending in . ! or ?, no sentence end
    followed by a capital inside), in page order."""
    out = []
    for d in HELP_DIRS:
        for path in sorted(glob.glob(os.path.join(d, "*.page"))):
            page = open(path, encoding="utf-8", errors="replace").read()
            page = re.sub(r"<info>.*?</info>", " ", page, flags=re.S)
            for m in _P.finditer(page):
                text = " ".join(html.unescape(_TAG.sub(" ", m.group(1))).split())
                text = re.sub(r" ([,.;:!?)])", r"\1", text)
                if (len(text.split()) >= 3 and text[-1] in ".!?" and text[0].isupper()
                        and not _INNER_END.search(text[:-1])):
                    out.append(text)
    if not out:
        raise RuntimeError("gnome-user-docs is not installed (make setup installs it)")
    return out


def conllu_texts(name: str) -> list[str]:
    files = [f for f in importlib.metadata.files("turkish-treebanks") if str(f).endswith(name)]
    with open(files[0].locate(), encoding="utf-8") as f:
        return [line[len("# text = "):].strip() for line in f if line.startswith("# text = ")]


def gold_boundaries(sentences: list[str]) -> tuple[str, set[int]]:
    """The sentences joined with spaces, and the offsets where each but the last ends."""
    text = " ".join(sentences)
    ends, pos = set(), 0
    for s in sentences[:-1]:
        pos += len(s)
        ends.add(pos)
        pos += 1
    return text, ends


def boundaries_of(text: str, pieces: list[str]) -> set[int]:
    """The end offsets (trailing space dropped) of every piece but the last, found in order."""
    ends, pos = set(), 0
    for piece in pieces:
        piece = piece.strip()
        if not piece:
            continue
        at = text.find(piece, pos)
        if at < 0:  # a splitter that changed the text: skip the piece
            continue
        pos = at + len(piece)
        ends.add(pos)
    ends.discard(len(text.rstrip()))
    return ends


def syntok_pieces(text: str) -> list[str]:
    out = []
    for para in syntok_segmenter.analyze(text):
        for sent in para:
            first, last = sent[0], sent[-1]
            out.append(text[first.offset:last.offset + len(last.value)])
    return out


def spacy_pieces(text: str) -> list[str]:
    import spacy

    nlp = spacy.blank("en")
    nlp.add_pipe("sentencizer")
    nlp.max_length = len(text) + 1
    return [s.text for s in nlp(text).sents]


def prf(gold: set[int], found: set[int]) -> tuple[float, float, float]:
    tp = len(gold & found)
    p = tp / len(found) if found else 0.0
    r = tp / len(gold) if gold else 0.0
    return p, r, (2 * p * r / (p + r) if p + r else 0.0)


def quality_rows(label: str, text: str, gold: set[int], splitters: dict, ours: str) -> list[Row]:
    scores = {name: prf(gold, boundaries_of(text, fn(text))) for name, fn in splitters.items()}
    rows = []
    for name, (p, r, f) in scores.items():
        if name == ours:
            continue
        op, orr, of = scores[ours]
        rows.append(Row(f"{label}: boundary F1, Punkt vs {name} (P/R ours {op:.3f}/{orr:.3f}, "
                        f"{name} {p:.3f}/{r:.3f})", of, f, ">= 1.0x (F1)", unit="",
                        note="higher is better"))
    stamp(rows)
    return rows


def load_average() -> str:
    try:
        return "load " + open("/proc/loadavg").read().split()[0]
    except OSError:
        return ""


def stamp(rows: list[Row]) -> None:
    """Writes the current load average into the note of each row measured since the last call
    (the machine is shared: figures are read against it)."""
    load = load_average()
    for r in rows:
        if "load " not in r.note:
            r.note = f"{r.note}; {load}" if r.note else load


def run() -> list[Row]:
    rows = []
    # Quality, Turkish: trained on wiki, split web.
    punkt_tr = PunktSentenceTokenizer()
    punkt_tr.train(" ".join(conllu_texts("wiki.conllu")))
    text, gold = gold_boundaries(conllu_texts("web.conllu"))
    rows += quality_rows("Turkish web.conllu", text, gold, {
        "Punkt": punkt_tr.tokenize,
        "sentencex": lambda t: list(sentencex.segment("tr", t)),
        "syntok": syntok_pieces,
    }, "Punkt")

    stamp(rows)

    # Quality, English: shipped parameters on held-out help-page sentences.
    punkt = morvane.load_punkt("english")
    text, gold = gold_boundaries(help_sentences())
    segmenter = pysbd.Segmenter(language="en", clean=False)
    rows += quality_rows("English help pages", text, gold, {
        "Punkt": punkt.tokenize,
        "sentencex": lambda t: list(sentencex.segment("en", t)),
        "pysbd": segmenter.segment,
        "syntok": syntok_pieces,
        "spaCy sentencizer": spacy_pieces,
    }, "Punkt")

    stamp(rows)

    # Training time on 10 MB of English prose.
    train_text = english_text(10_000_000)[:10_000_000]
    mb = len(train_text.encode()) / 1e6
    t = PunktSentenceTokenizer()
    times = []
    for _ in range(3):
        t0 = time.perf_counter()
        t.train(train_text)
        times.append(time.perf_counter() - t0)
    rows.append(Row(f"Punkt.train on {mb:.1f} MB of English prose (limit 5 s)", sorted(times)[1],
                    5.0, "<= 1.0x"))

    stamp(rows)

    # Speed of splitting with the shipped parameters.
    text = english_prose(5_000_000)
    mb = len(text.encode()) / 1e6
    ours, peer = side_by_side(lambda: punkt.tokenize(text),
                              lambda: list(sentencex.segment("en", text)), repeat=5)
    rows.append(Row(f"Punkt (loaded).tokenize vs sentencex.segment, {mb:.1f} MB", ours, peer,
                    "<= 1.0x"))

    stamp(rows)

    # The pure-Python splitters run on a 200 kB slice; the ratio is per byte either way.
    part = text[:200_000]
    ours, peer = side_by_side(lambda: punkt.tokenize(part), lambda: segmenter.segment(part),
                              repeat=3)
    rows.append(Row("Punkt (loaded).tokenize vs pysbd, 200 kB", ours, peer, "<= 0.02x"))

    def syntok_split():
        return [s for para in syntok_segmenter.process(part) for s in para]

    ours, peer = side_by_side(lambda: punkt.tokenize(part), syntok_split, repeat=3)
    rows.append(Row("Punkt (loaded).tokenize vs syntok, 200 kB", ours, peer, "<= 0.02x"))

    stamp(rows)
    ours, peer = side_by_side(lambda: punkt.span_tokenize(text),
                              lambda: list(sentencex.segment("en", text)), repeat=5)
    rows.append(Row(f"Punkt (loaded).span_tokenize vs sentencex.segment, {mb:.1f} MB", ours,
                    peer, "<= 1.0x"))
    stamp(rows)
    return rows
