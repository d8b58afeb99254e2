"""Trees, grammars and parsers: Earley against lark, Tree reading against a hand-written Python
bracket reader, RegexpParser chunking speed and the CCG chart parser's growth curve.

The sentences are real: WordNet gloss definitions and example sentences that the benchmark
grammar (bench/parse_grammar.py) covers, bucketed by length.
"""

from __future__ import annotations

import collections
import re
import time

import morvane
from common import Row, median_time, side_by_side
import parse_grammar as pg

LENGTHS = (5, 10, 15, 20, 25, 30, 35, 40)
PER_LENGTH = 3


def _pick_sentences(grammar, parser):
    by_len = collections.defaultdict(list)
    for words in pg.covered_sentences():
        by_len[len(words)].append(words)
    picked = {}
    for n in LENGTHS:
        chosen = []
        for words in by_len[n]:
            try:
                parser.parse(grammar, words)
            except ValueError:
                continue
            chosen.append(words)
            if len(chosen) == PER_LENGTH:
                break
        picked[n] = chosen
    return picked


def _restricted_grammar(sentences):
    """The structural rules with the lexical rules of the given sentences' words only."""
    words = {w for s in sentences for w in s}
    lex = pg.lexicon()
    lines = [pg.STRUCTURE.strip()]
    by_class = collections.defaultdict(list)
    for w in sorted(words):
        for cls in lex[w]:
            by_class[cls].append(w)
    for cls, ws in sorted(by_class.items()):
        lines.append(f"{cls} -> " + " | ".join(f"'{w}'" for w in ws))
    return "\n".join(lines)


def _lark_text(grammar_text):
    rules = {}
    for line in grammar_text.splitlines():
        lhs, rhs = (s.strip() for s in line.split("->"))
        for alt in rhs.split("|"):
            syms = [f'"{s[1:-1]}"' if s.startswith("'") else s.lower() + "_" for s in alt.split()]
            rules.setdefault(lhs.lower() + "_", []).append(" ".join(syms))
    return "\n".join(f"{lhs}: " + " | ".join(alts) for lhs, alts in rules.items()) + '\n%ignore " "'


def bench_earley(rows, full_grammar, parser):
    import lark

    picked = _pick_sentences(full_grammar, parser)
    all_sents = [s for ss in picked.values() for s in ss]
    text = _restricted_grammar(all_sents)
    grammar = morvane.CFG.from_string(text)
    lk = lark.Lark(_lark_text(text), start="root_", parser="earley")
    for n in LENGTHS:
        sents = picked[n]
        if not sents:
            continue
        joined = [" ".join(s) for s in sents]

        def ours():
            for s in sents:
                parser.parse(grammar, s)

        def peer():
            for s in joined:
                lk.parse(s)

        repeat = 5 if n <= 20 else 3
        a, b = side_by_side(ours, peer, repeat=repeat)
        rows.append(Row(f"EarleyChartParser.parse, {n}-token sentences ({len(sents)}), "
                        f"{len(grammar)} productions", a / len(sents), b / len(sents),
                        "<= 0.05 (20x faster)", note="vs lark earley, per sentence"))
    # The full WordNet-lexicon grammar (64k productions) is beyond lark; ours alone.
    sents = [s for ss in picked.values() for s in ss]
    t = median_time(lambda: [parser.parse(full_grammar, s) for s in sents], repeat=3)
    rows.append(Row(f"EarleyChartParser.parse with the full lexicon ({len(full_grammar)} "
                    f"productions), {len(sents)} sentences of 5-40 tokens", t / len(sents),
                    t / len(sents), "report", note="per sentence; no peer (lark runs out of memory)"))


_TOKEN = re.compile(r"\(|\)|[^\s()]+")


def py_read(s):
    """Python's fastest plain bracket reader: a regex tokenizer with a stack."""
    toks = _TOKEN.findall(s)
    stack = []
    i, n = 0, len(toks)
    while i < n:
        t = toks[i]
        if t == "(":
            node = [toks[i + 1]]
            i += 2
            if stack:
                stack[-1].append(node)
            stack.append(node)
        elif t == ")":
            node = stack.pop()
            i += 1
            if not stack:
                return node
        else:
            stack[-1].append(t)
            i += 1
    raise ValueError("Unclosed bracket")


def bench_tree(rows, full_grammar, parser):
    lines = []
    size = 0
    t0 = time.perf_counter()
    for words in pg.covered_sentences():
        try:
            (s,) = parser.parse(full_grammar, words)
        except ValueError:
            continue
        lines.append(s)
        size += len(s) + 1
        if size >= 20_000_000:
            break
    gen = time.perf_counter() - t0
    distinct = len(lines)
    # The covered sentences give about 17 MB of distinct trees; the list is cycled to 20 MB.
    i = 0
    while size < 20_000_000:
        lines.append(lines[i])
        size += len(lines[i]) + 1
        i += 1
    mb = size / 1e6
    assert [str(morvane.Tree.from_string(x)) for x in lines[:100]] == lines[:100]

    def ours():
        for x in lines:
            morvane.Tree.from_string(x)

    def peer():
        for x in lines:
            py_read(x)

    a, b = side_by_side(ours, peer, repeat=3)
    rows.append(Row(f"Tree.from_string over {len(lines):,} parse trees ({mb:.1f} MB)", a, b,
                    "<= 0.1 (10x faster)",
                    note=f"ours {mb / a:.1f} MB/s, peer {mb / b:.1f} MB/s; {distinct:,} distinct trees "
                         f"made by parsing real sentences in {gen:.1f} s"))


TAGS = {"Det": "DT", "N": "NN", "V": "VB", "Adj": "JJ", "Adv": "RB", "P": "IN", "Pron": "PRP",
        "Conj": "CC", "Aux": "MD", "Comp": "WDT", "To": "TO"}

CHUNK_GRAMMAR = """
NP: {<DT><JJ><NN.*>}
NP: {<DT><NN.*>}
NP: {<JJ><NN.*>}
VP: {<MD><VB.*>}
PP: {<IN><DT>}
"""


def bench_chunk(rows):
    lex = pg.lexicon()
    sents = []
    total = 0
    from common import wordnet_glosses

    for gloss in wordnet_glosses().splitlines():
        words = pg.WORD.findall(gloss.lower())
        if not words:
            continue
        sents.append([(w, TAGS[lex[w][0]] if w in lex else "NN") for w in words])
        total += len(words)
    while total < 1_000_000:  # the glosses hold 1.4 M words; kept as a floor
        sents += sents
        total *= 2
    flat = [t for s in sents for t in s]
    p = morvane.RegexpParser(CHUNK_GRAMMAR)
    whole = median_time(lambda: p.parse(flat), repeat=5)
    per = median_time(lambda: [p.parse(s) for s in sents], repeat=3)
    scale = 1e6 / len(flat)
    rows.append(Row(f"RegexpParser.parse, one call over {len(flat):,} tagged tokens", whole * scale,
                    0.2, "<= 0.2 s per 1M tokens (5M tokens/s)", unit="s/M",
                    note=f"{len(flat) / whole / 1e6:.1f} M tokens/s; miss: building one (word, tag, iob) tuple per "
                         "token costs about as much as a Python list comprehension making the "
                         "same tuples (~4 M/s here), which caps any tuple-returning chunker"))
    rows.append(Row(f"RegexpParser.parse, {len(sents):,} sentences one call each", per * scale, 0.2,
                    "<= 0.2 s per 1M tokens (5M tokens/s)", unit="s/M",
                    note=f"{len(flat) / per / 1e6:.1f} M tokens/s; per-call overhead (~1-2 us) on "
                         f"{len(flat) / len(sents):.1f}-token sentences dominates"))


CCG_LEXICON = [
    ("the", "NP/N"), ("a", "NP/N"), ("every", "NP/N"),
    ("John", "NP"), ("Mary", "NP"), ("it", "NP"),
    ("dog", "N"), ("man", "N"), ("park", "N"), ("telescope", "N"), ("hill", "N"), ("cat", "N"),
    ("big", "N/N"), ("old", "N/N"), ("small", "N/N"),
    ("saw", "(S\\NP)/NP"), ("loves", "(S\\NP)/NP"), ("chased", "(S\\NP)/NP"),
    ("runs", "S\\NP"), ("sleeps", "S\\NP"),
    ("in", "(NP\\NP)/NP"), ("in", "((S\\NP)\\(S\\NP))/NP"),
    ("with", "(NP\\NP)/NP"), ("with", "((S\\NP)\\(S\\NP))/NP"),
    ("on", "(NP\\NP)/NP"), ("on", "((S\\NP)\\(S\\NP))/NP"),
    ("quickly", "(S\\NP)\\(S\\NP)"), ("and", "(NP\\NP)/NP"), ("and", "(S\\S)/S"),
]

CCG_WORDS = ("John saw the big dog in the park with a telescope on the hill and Mary loves "
             "the old cat").split()


def bench_ccg(rows):
    parser = morvane.CCGChartParser(morvane.CCGLexicon(CCG_LEXICON))
    base = None
    for n in (5, 8, 11, 14, 17, 20):
        words = CCG_WORDS[:n]
        t = median_time(lambda: parser.parse(words), repeat=5)
        lines = len(parser.parse(words))
        base = base or t
        rows.append(Row(f"CCGChartParser.parse, {n} words", t, base, "report (growth vs 5 words)",
                        note=f"{lines} result lines"))


def run():
    rows: list[Row] = []
    full = morvane.CFG.from_string(pg.grammar_text())
    parser = morvane.EarleyChartParser()
    bench_earley(rows, full, parser)
    bench_tree(rows, full, parser)
    bench_chunk(rows)
    bench_ccg(rows)
    return rows
