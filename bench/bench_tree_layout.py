"""Tree pictures: Tree.layout() and Tree._repr_svg_() on trees of 10,000 and 100,000 nodes,
against the 50 ms limit for 10,000 nodes and against the same layout written in plain Python."""

from __future__ import annotations

import random

from common import Row, median_time

import morvane


def bracket_tree(nodes: int, seed: int = 1) -> str:
    """A random parse-like tree of about `nodes` labels and leaves, as bracket text: labels of
    2 to 4 letters, 1 to 4 children each, words as leaves."""
    rng = random.Random(seed)
    labels = ["S", "NP", "VP", "PP", "DT", "NN", "VBZ", "ADJP", "SBAR"]
    words = ["the", "dog", "barks", "at", "a", "cat", "quietly", "under", "moonlight"]
    out: list[str] = []
    made = 0

    def node(depth: int) -> None:
        nonlocal made
        out.append(" (" + rng.choice(labels))
        made += 1
        for _ in range(rng.randint(1, 4)):
            if made < nodes and depth < 40 and rng.random() < 0.55:
                node(depth + 1)
            else:
                out.append(" " + rng.choice(words))
                made += 1
        out.append(")")

    while made < nodes:
        made = 0
        out = []
        node(0)
    return "".join(out)


def py_layout(places_in: list[tuple[bool, int | None]]) -> list[float]:
    """The same slots-and-centres layout in Python, over (has_children, parent) per node in
    pre-order: the floor a Python implementation would reach."""
    n = len(places_in)
    xs = [0.0] * n
    slot = 0
    for i, (has_children, _) in enumerate(places_in):
        if not has_children:
            xs[i] = float(slot)
            slot += 1
    last = [None] * n
    for i in range(n - 1, -1, -1):
        has_children, parent = places_in[i]
        if has_children:
            xs[i] = (xs[i + 1] + last[i]) / 2
        if parent is not None and last[parent] is None:
            last[parent] = xs[i]
    return xs


def run() -> list[Row]:
    rows: list[Row] = []
    for nodes in (10_000, 100_000):
        t = morvane.Tree.from_string(bracket_tree(nodes))
        places = t.layout()
        shape = [(False, p) for _, _, _, _, p in places]
        for _, _, _, _, p in places:
            if p is not None:
                shape[p] = (True, shape[p][1])
        assert py_layout(shape) == [x for _, _, x, _, _ in places]
        n = len(places)
        ours = median_time(t.layout, repeat=7)
        peer = median_time(lambda: py_layout(shape), repeat=7)
        rows.append(Row(f"Tree.layout(), {n:,} nodes vs the same layout in plain Python", ours,
                        peer, "report", note=f"{ours * 1e3:.2f} ms"))
        svg = median_time(t._repr_svg_, repeat=7)
        if nodes == 10_000:
            rows.append(Row(f"Tree.layout() + _repr_svg_(), {n:,} nodes (limit 50 ms)",
                            ours + svg, 0.050, "<= 1.0x",
                            note=f"layout {ours * 1e3:.2f} ms, SVG {svg * 1e3:.2f} ms, "
                                 f"{len(t._repr_svg_()) / 1e6:.1f} MB of SVG"))
        else:
            rows.append(Row(f"_repr_svg_(), {n:,} nodes vs 10x the 10,000-node limit", svg, 0.5,
                            "<= 1.0x (linear)", note=f"{svg * 1e3:.1f} ms"))
    return rows
