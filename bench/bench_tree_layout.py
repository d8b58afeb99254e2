"""Tree pictures: Tree.layout() and Tree._repr_svg_() on trees of 10,000 and 100,000 nodes,
against the 50 ms limit for 10,000 nodes and against the same layout, with the same result,
written in plain Python over nested lists."""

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


def nested(tree: morvane.Tree) -> list:
    """The tree as nested Python lists, [label, child, ...] with str leaves."""
    out: list = [tree.label()]
    for i in range(len(list(iter(tree)))):
        child = tree[i]
        out.append(nested(child) if isinstance(child, morvane.Tree) else child)
    return out


def py_layout(root: list) -> list[tuple[str, bool, float, int, int | None]]:
    """The same layout, with the same result, in plain Python over nested lists: what a
    Python implementation of Tree would do."""
    rows: list[list] = []
    stack: list[tuple[object, int, int | None]] = [(root, 0, None)]
    slot = 0
    while stack:  # pre-order, iteratively
        node, depth, parent = stack.pop()
        index = len(rows)
        if isinstance(node, str):
            rows.append([node, True, float(slot), depth, parent])
            slot += 1
            continue
        rows.append([node[0], False, 0.0, depth, parent])
        if len(node) == 1:
            rows[index][2] = float(slot)
            slot += 1
        for child in reversed(node[1:]):
            stack.append((child, depth + 1, index))
    last: list[float | None] = [None] * len(rows)
    for i in range(len(rows) - 1, -1, -1):
        row = rows[i]
        if not row[1] and last[i] is not None:
            row[2] = (rows[i + 1][2] + last[i]) / 2
        parent = row[4]
        if parent is not None and last[parent] is None:
            last[parent] = row[2]
    return [tuple(r) for r in rows]


def run() -> list[Row]:
    rows: list[Row] = []
    for nodes in (10_000, 100_000):
        t = morvane.Tree.from_string(bracket_tree(nodes))
        places = t.layout()
        lists = nested(t)
        assert py_layout(lists) == places
        n = len(places)
        ours = median_time(t.layout, repeat=7)
        peer = median_time(lambda: py_layout(lists), repeat=7)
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
