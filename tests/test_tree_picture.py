"""Trees as pictures: Tree.layout() and the SVG of Tree._repr_svg_()."""

import random
import shutil
import subprocess
import xml.etree.ElementTree as ET

import pytest

from morvane import Tree

SVG = "{http://www.w3.org/2000/svg}"


def random_tree(rng, nodes):
    """Builds a random tree bottom-up (a Tree value is copied when appended)."""
    words = ["a", "dog", "NP", "VeryLongLabelName", "日本語", "x" * 30, "", "<&>\"'", "é\u0301"]
    pool = [rng.choice(words) for _ in range(max(1, nodes // 3))]
    pool = [Tree(rng.choice(words), [w]) if rng.random() < 0.5 else w for w in pool]
    while len(pool) > 1:
        k = min(len(pool), rng.randint(1, 4))
        at = rng.randrange(len(pool) - k + 1)
        parent = Tree(rng.choice(words))
        for child in pool[at:at + k]:
            parent.append(child)
        if rng.random() < 0.1:
            parent.append(Tree(rng.choice(words)))  # a subtree without children
        pool[at:at + k] = [parent]
    top = pool[0]
    return top if isinstance(top, Tree) else Tree("S", [top])


def boxes(svg):
    """(rect boxes, texts) of each node group, in document order."""
    root = ET.fromstring(svg)
    assert root.tag == SVG + "svg"
    out, texts = [], []
    for g in root.iter(SVG + "g"):
        if g.get("class") not in ("node", "leaf"):
            continue
        (rect,) = g.iter(SVG + "rect")
        (text,) = g.iter(SVG + "text")
        out.append(tuple(float(rect.get(k)) for k in ("x", "y", "width", "height")))
        texts.append(text.text or "")
    return root, out, texts


def test_layout_places_leaves_on_slots_and_centres_parents():
    t = Tree.from_string("(S (NP a b) c (X))")
    assert t.layout() == [
        ("S", False, 1.75, 0, None),
        ("NP", False, 0.5, 1, 0),
        ("a", True, 0.0, 2, 1),
        ("b", True, 1.0, 2, 1),
        ("c", True, 2.0, 1, 0),
        ("X", False, 3.0, 1, 0),  # a node without children takes a slot of its own
    ]
    assert Tree("S").layout() == [("S", False, 0.0, 0, None)]


@pytest.mark.parametrize("seed", range(12))
def test_random_trees_draw_without_overlap(seed):
    rng = random.Random(seed)
    t = random_tree(rng, rng.choice([5, 40, 300]))
    places = t.layout()
    # Each slot (leaf or childless node) is used once; every parent sits midway between its
    # first and last child.
    slots = sorted(x for i, (_, _, x, _, _) in enumerate(places)
                   if not any(p == i for *_, p in places))
    assert slots == [float(k) for k in range(len(slots))]
    children = {}
    for i, (*_, parent) in enumerate(places):
        if parent is not None:
            children.setdefault(parent, []).append(i)
            assert places[i][3] == places[parent][3] + 1
    for p, kids in children.items():
        assert places[p][2] == (places[kids[0]][2] + places[kids[-1]][2]) / 2

    root, rects, texts = boxes(t._repr_svg_())
    assert len(list(root.iter(SVG + "text"))) == len(places)  # one text element per node
    assert len(list(root.iter(SVG + "line"))) == len(places) - 1
    assert texts == [text for text, *_ in places]
    width, height = float(root.get("width")), float(root.get("height"))
    rows = {}
    for x, y, w, h in rects:
        assert 0 <= x and x + w <= width and 0 <= y and y + h <= height
        rows.setdefault(y, []).append((x, w, h))
    ys = sorted(rows)
    assert all(b - a > rows[a][0][2] for a, b in zip(ys, ys[1:]))  # rows do not touch
    for row in rows.values():
        row.sort()
        for (x1, w1, _), (x2, _, _) in zip(row, row[1:]):
            assert x1 + w1 < x2


def test_svg_text_is_escaped_and_well_formed():
    label = 'a<b & "c">\x01\x1f\ufffe'
    t = Tree(label, ["<leaf>", "x\ty", ""])
    _, _, texts = boxes(t._repr_svg_())
    assert texts == ['a<b & "c">\ufffd\ufffd\ufffd', "<leaf>", "x\ty", ""]


def test_deep_and_wide_trees_lay_out_without_recursion():
    n = 200_000
    deep = Tree.from_string("(a " * n + "x" + ")" * n)
    places = deep.layout()
    assert len(places) == n + 1 and places[-1] == ("x", True, 0.0, n, n - 1)
    assert all(x == 0.0 for _, _, x, _, _ in places)
    wide = Tree("S", ["w"] * 20_000)
    assert wide.layout()[0][2] == (20_000 - 1) / 2
    ET.fromstring(wide._repr_svg_())


CHROMIUM = shutil.which("chromium")


@pytest.mark.skipif(CHROMIUM is None, reason="Debian's chromium is not installed (make setup)")
def test_svg_renders_in_a_browser(tmp_path):
    np = pytest.importorskip("numpy")
    image = pytest.importorskip("matplotlib.image")
    t = Tree.from_string("(S (NP (DT the) (NN dog)) (VP (VBZ barks) (ADVP loudly)))")
    page = tmp_path / "tree.html"
    page.write_text(f"<!doctype html><meta charset=utf-8><body style='margin:0;background:#fff'>"
                    f"{t._repr_svg_()}</body>", encoding="utf-8")
    shot = tmp_path / "tree.png"
    proc = subprocess.run(
        [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
         f"--user-data-dir={tmp_path / 'profile'}", f"--screenshot={shot}",
         "--window-size=600,300", page.as_uri()],
        capture_output=True, text=True, timeout=120)
    assert shot.exists(), proc.stderr[-2000:]
    pixels = image.imread(shot)[:, :, :3]
    dark = (pixels.sum(axis=2) < 1.5).mean()  # text and box outlines
    assert 0.002 < dark < 0.5
    assert len(np.unique((pixels * 255).astype(np.uint8).reshape(-1, 3), axis=0)) > 5
