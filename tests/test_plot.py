"""The matplotlib charts, rendered to PNG with Agg and looked at."""

import io

import pytest

import morvane

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.image  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402

from morvane import plot  # noqa: E402

WORDS = ("the cat sat on the mat and the dog sat on the log while a cat ran " * 20).split()


def render(ax):
    """Saves the Axes' figure as PNG and returns (bytes, width, height, pixels)."""
    buf = io.BytesIO()
    ax.figure.savefig(buf, format="png", dpi=50)
    plt.close(ax.figure)
    data = buf.getvalue()
    pixels = matplotlib.image.imread(io.BytesIO(data), format="png")
    return data, pixels


def fd():
    return morvane.FreqDist(WORDS)


def cfd():
    c = morvane.ConditionalFreqDist()
    for i, w in enumerate(WORDS):
        c.inc("even" if i % 2 == 0 else "odd", w)
    return c


CASES = {
    "frequency": lambda: plot.frequency(fd(), 10, title="top"),
    "frequency_loglog": lambda: plot.frequency(fd(), None, log=True),
    "cumulative": lambda: plot.cumulative(fd(), percents=True),
    "conditional": lambda: plot.conditional(cfd(), n=6),
    "dispersion": lambda: plot.dispersion(WORDS, ["cat", "dog", "log"]),
    "texttiling": lambda: plot.texttiling(
        (["a", "b"], [0.0, 0.2, 0.5, 0.1, 0.4], [0.0, 0.3, 0.6, 0.2], b"\x00\x00\x01\x00")),
    "confusion": lambda: plot.confusion_matrix(["NN", "VB", "NN", "DT"], ["NN", "NN", "NN", "DT"]),
    "tree": lambda: plot.tree(morvane.Tree.from_string("(S (NP (DT the) (NN dog)) (VP barks))")),
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_renders_a_non_blank_png(name):
    ax = CASES[name]()
    assert isinstance(ax, matplotlib.axes.Axes)
    width, height = (int(v) for v in ax.figure.get_size_inches() * 50)
    data, pixels = render(ax)
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    assert pixels.shape[:2] == (height, width) and width >= 150 and height >= 150
    # Not blank: many pixels differ from the background, in more than one colour.
    background = pixels[0, 0]
    differing = (abs(pixels - background).sum(axis=2) > 0.1).mean()
    assert differing > 0.02
    assert len({tuple(p) for p in pixels.reshape(-1, pixels.shape[2])[::7]}) > 5


def test_draws_into_a_given_axes_and_reads_the_data():
    fig, (a, b) = plt.subplots(1, 2)
    assert plot.frequency(fd(), 3, ax=a) is a
    assert [t.get_text() for t in a.get_xticklabels()] == [s for s, _ in fd().most_common(3)]
    plot.cumulative({"x": 3, "y": 1}, ax=b, percents=True)
    assert list(b.lines[0].get_ydata()) == [75.0, 100.0]
    plt.close(fig)


def test_texttiling_marks_the_boundaries_and_confusion_counts():
    ax = CASES["texttiling"]()
    vlines = [ln for ln in ax.lines if list(ln.get_xdata()) == [2, 2]]
    assert len(vlines) == 1
    plt.close(ax.figure)
    ax = plot.confusion_matrix(["a", "b", "a"], ["a", "a", "a"], labels=["a", "b"])
    assert ax.images[0].get_array().tolist() == [[2, 0], [1, 0]]
    plt.close(ax.figure)
    with pytest.raises(ValueError, match="reference has 2 labels and predicted 1"):
        plot.confusion_matrix(["a", "b"], ["a"])


@pytest.mark.parametrize("reference, predicted, labels, match", [
    ([], [], None, "reference and predicted are empty"),
    (["a"], ["a"], [], "labels is empty"),
])
def test_confusion_matrix_without_labels(reference, predicted, labels, match):
    figures = plt.get_fignums()
    with pytest.raises(ValueError, match=f"needs at least one label: {match}"):
        plot.confusion_matrix(reference, predicted, labels=labels)
    assert plt.get_fignums() == figures  # refused before a figure is made


def test_texttiling_on_the_real_tokenizer():
    text = "\n\n".join(" ".join(["alpha beta gamma delta"] * 40) if i % 2 else
                       " ".join(["river water boat fish"] * 40) for i in range(6))
    result = morvane.TextTilingTokenizer(w=10, k=3).tokenize(text)
    ax = plot.texttiling(result)
    boundaries = [i for i, flag in enumerate(result[3]) if flag]
    assert boundaries  # the topics alternate every 16 pseudo-sentences
    assert [ln.get_xdata()[0] for ln in ax.lines[2:] if len(ln.get_xdata())] == boundaries
    _, pixels = render(ax)
    assert pixels.shape[0] > 100


def test_tree_labels_do_not_overlap():
    t = morvane.Tree.from_string(
        "(S (NP (DT the) (JJ VeryLongAdjectiveIndeed) (NN dog)) (VP (VBZ barks) (X) "
        "(PP (IN with) (NP (DT a) (NN tail)))))")
    ax = plot.tree(t)
    texts = ax.texts
    assert [x.get_text() for x in texts] == [text for text, *_ in t.layout()]
    ax.figure.draw_without_rendering()
    renderer = ax.figure.canvas.get_renderer()
    rows = {}
    for x in texts:
        box = x.get_bbox_patch().get_window_extent(renderer)
        rows.setdefault(round(x.get_position()[1]), []).append(box)
    for boxes in rows.values():
        boxes.sort(key=lambda b: b.x0)
        assert all(a.x1 < b.x0 for a, b in zip(boxes, boxes[1:]))
    plt.close(ax.figure)
