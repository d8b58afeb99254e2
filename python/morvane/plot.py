"""matplotlib charts of the toolkit's results (``pip install 'morvane[plot]'``).

Every function draws into ``ax`` when one is given, otherwise into a new figure from
``matplotlib.pyplot.subplots``, and returns the ``Axes``; save it with
``ax.figure.savefig("out.png")``. For scripts and servers select a non-interactive backend
first (``matplotlib.use("Agg")``).

``FreqDist.plot`` itself prints a text bar chart; these are the pictures.
"""

from __future__ import annotations

from collections.abc import Hashable, Iterable, Sequence
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from matplotlib.axes import Axes

__all__ = ["frequency", "cumulative", "conditional", "dispersion", "texttiling",
           "confusion_matrix", "tree"]


def _axes(ax: Axes | None, figsize: tuple[float, float] = (8.0, 4.5)) -> Axes:
    if ax is not None:
        return ax
    try:
        import matplotlib.pyplot as plt
    except ImportError as e:  # pragma: no cover - depends on the environment
        raise ImportError("morvane.plot needs matplotlib: pip install 'morvane[plot]'") from e
    _, new = plt.subplots(figsize=figsize, layout="constrained")
    return new


def _rows(fd: Any, n: int | None) -> list[tuple[str, int]]:
    """(sample, count) pairs, most common first: from a FreqDist or any mapping of counts."""
    if hasattr(fd, "most_common"):
        return list(fd.most_common(n))
    rows = sorted(dict(fd).items(), key=lambda kv: (-kv[1], kv[0]))
    return rows if n is None else rows[:n]


def frequency(fd: Any, n: int | None = 30, *, log: bool = False, ax: Axes | None = None,
              title: str | None = None) -> Axes:
    """Counts by rank. Linear (default): the ``n`` most common samples, labelled on the x axis.
    ``log=True``: every sample's count against its rank on log-log axes (Zipf's law shows as a
    straight line); ``n`` limits the ranks drawn (None: all).
    """
    ax = _axes(ax)
    rows = _rows(fd, n)
    counts = [c for _, c in rows]
    ranks = range(1, len(counts) + 1)
    if log:
        ax.loglog(ranks, counts, marker=".", linestyle="-", markersize=3)
        ax.set_xlabel("rank")
    else:
        ax.plot(ranks, counts, marker="o")
        ax.set_xticks(list(ranks), [s for s, _ in rows], rotation=60, ha="right", fontsize=8)
        ax.set_xlabel("sample")
        ax.set_xlim(0.5, len(counts) + 0.5)
    ax.set_ylabel("count")
    ax.grid(True, which="both", alpha=0.3)
    if title:
        ax.set_title(title)
    return ax


def cumulative(fd: Any, n: int | None = 30, *, percents: bool = False, ax: Axes | None = None,
               title: str | None = None) -> Axes:
    """Cumulative counts of the ``n`` most common samples (``percents=True``: as a share of all
    outcomes, so the curve shows how much of the text the top samples cover)."""
    ax = _axes(ax)
    rows = _rows(fd, n)
    total = fd.N() if hasattr(fd, "N") else sum(c for _, c in _rows(fd, None))
    running, ys = 0, []
    for _, c in rows:
        running += c
        ys.append(100.0 * running / total if percents and total else running)
    ranks = range(1, len(ys) + 1)
    ax.plot(ranks, ys, marker="o")
    ax.set_xticks(list(ranks), [s for s, _ in rows], rotation=60, ha="right", fontsize=8)
    ax.set_ylabel("cumulative %" if percents else "cumulative count")
    if percents:
        ax.set_ylim(0, 100)
    ax.grid(True, alpha=0.3)
    if title:
        ax.set_title(title)
    return ax


def conditional(cfd: Any, samples: Sequence[str] | None = None, *,
                conditions: Sequence[str] | None = None, n: int = 20,
                ax: Axes | None = None, title: str | None = None) -> Axes:
    """One line per condition of a ``ConditionalFreqDist`` (or a dict of condition ->
    FreqDist/mapping), over the same ``samples`` (default: the ``n`` most common across all the
    conditions drawn), so the conditions can be compared sample by sample."""
    ax = _axes(ax)
    if conditions is None:
        conditions = list(cfd.conditions()) if hasattr(cfd, "conditions") else sorted(cfd)
    dists = {c: (cfd.freqdist(c) if hasattr(cfd, "freqdist") else cfd[c]) for c in conditions}
    counts = {c: dict(_rows(d, None)) if d is not None else {} for c, d in dists.items()}
    if samples is None:
        total: dict[str, int] = {}
        for table in counts.values():
            for s, k in table.items():
                total[s] = total.get(s, 0) + k
        samples = [s for s, _ in sorted(total.items(), key=lambda kv: (-kv[1], kv[0]))[:n]]
    xs = range(len(samples))
    for c in conditions:
        ax.plot(xs, [counts[c].get(s, 0) for s in samples], marker="o", label=str(c))
    ax.set_xticks(list(xs), list(samples), rotation=60, ha="right", fontsize=8)
    ax.set_ylabel("count")
    ax.legend(fontsize=8)
    ax.grid(True, alpha=0.3)
    if title:
        ax.set_title(title)
    return ax


def dispersion(tokens: Sequence[str], words: Sequence[str], *, ignore_case: bool = False,
               ax: Axes | None = None, title: str | None = "Lexical dispersion") -> Axes:
    """Where each of ``words`` occurs in ``tokens``: one row per word, one tick per occurrence
    at its token offset."""
    ax = _axes(ax)
    def fold(s: str) -> str:
        return s.lower() if ignore_case else s

    row_of = {fold(w): i for i, w in enumerate(words)}
    xs: list[int] = []
    ys: list[int] = []
    for offset, tok in enumerate(tokens):
        row = row_of.get(fold(tok))
        if row is not None:
            xs.append(offset)
            ys.append(row)
    ax.scatter(xs, ys, marker="|", s=200, linewidths=1.2)
    ax.set_yticks(range(len(words)), list(words))
    ax.set_ylim(-0.5, len(words) - 0.5)
    ax.set_xlim(0, max(len(tokens), 1))
    ax.invert_yaxis()
    ax.set_xlabel("token offset")
    if title:
        ax.set_title(title)
    return ax


def texttiling(result: Sequence[Any], *, ax: Axes | None = None,
               title: str | None = "TextTiling") -> Axes:
    """The curves of ``TextTilingTokenizer.tokenize``: pass its 4-tuple (segments, gap scores,
    depth scores, boundary flags). Draws the gap scores and the depth scores by gap, with a
    vertical line at every chosen boundary."""
    ax = _axes(ax)
    _segments, gap_scores, depth_scores, flags = result
    ax.plot(range(len(gap_scores)), list(gap_scores), label="gap score")
    ax.plot(range(len(depth_scores)), list(depth_scores), label="depth score")
    for i, flag in enumerate(bytes(flags)):
        if flag:
            ax.axvline(i, color="tab:red", linestyle="--", linewidth=1)
    ax.plot([], [], color="tab:red", linestyle="--", label="boundary")
    ax.set_xlabel("gap")
    ax.set_ylabel("score")
    ax.legend(fontsize=8)
    ax.grid(True, alpha=0.3)
    if title:
        ax.set_title(title)
    return ax


def confusion_matrix(reference: Iterable[Hashable], predicted: Iterable[Hashable], *,
                     labels: Sequence[Hashable] | None = None, normalize: bool = False,
                     ax: Axes | None = None, title: str | None = "Confusion matrix") -> Axes:
    """A confusion matrix of a tagger's or classifier's output against the reference labels
    (equal-length sequences, e.g. the tags of ``tagger.tag`` and of the gold sentences). Rows
    are the reference, columns the prediction; ``normalize=True`` divides each row by its
    total. Every cell is annotated with its value. Raises ``ValueError`` when the sequences differ
    in length or there is no label to draw."""
    ref = list(reference)
    pred = list(predicted)
    if len(ref) != len(pred):
        raise ValueError(f"reference has {len(ref)} labels and predicted {len(pred)}")
    if labels is None:
        labels = sorted(set(ref) | set(pred), key=str)
    index = {lab: i for i, lab in enumerate(labels)}
    k = len(labels)
    if k == 0:
        raise ValueError("confusion_matrix needs at least one label: "
                         + ("labels is empty" if ref else "reference and predicted are empty"))
    matrix = [[0.0] * k for _ in range(k)]
    for r, p in zip(ref, pred):
        if r in index and p in index:
            matrix[index[r]][index[p]] += 1
    if normalize:
        for row in matrix:
            s = sum(row)
            if s:
                row[:] = [v / s for v in row]
    ax = _axes(ax, figsize=(max(4.0, 0.6 * k + 2), max(3.5, 0.6 * k + 1.5)))
    image = ax.imshow(matrix, cmap="Blues", vmin=0)
    ax.figure.colorbar(image, ax=ax)
    names = [str(lab) for lab in labels]
    ax.set_xticks(range(k), names, rotation=45, ha="right")
    ax.set_yticks(range(k), names)
    ax.set_xlabel("predicted")
    ax.set_ylabel("reference")
    peak = max((v for row in matrix for v in row), default=0) or 1
    for i in range(k):
        for j in range(k):
            v = matrix[i][j]
            ax.text(j, i, f"{v:.2f}" if normalize else f"{int(v)}", ha="center", va="center",
                    fontsize=8, color="white" if v > peak / 2 else "black")
    if title:
        ax.set_title(title)
    return ax


def tree(t: Any, ax: Axes | None = None, *, fontsize: float = 10,
         title: str | None = None) -> Axes:
    """A ``Tree`` drawn top-down from ``Tree.layout()``: leaves evenly spaced on their own
    slots, each label centred over its children, a line from every parent to every child.
    Without ``ax`` the new figure is made wide enough that no two labels of a row overlap; in
    a given ``ax`` a small ``fontsize`` keeps them apart."""
    places = t.layout()
    slots = max(x for _, _, x, _, _ in places) + 1
    rows = max(row for _, _, _, row, _ in places) + 1
    widest = max((len(text) for text, *_ in places), default=1) or 1
    own = ax is None
    if ax is None:
        # A first guess of a slot as wide as the widest label (about 0.7 em a character); the
        # figure is widened below once the labels have been measured.
        inch = fontsize / 72
        ax = _axes(None, figsize=(max(4.0, slots * (0.7 * widest + 2) * inch),
                                  max(3.0, rows * 3.2 * inch)))
    labels = []
    for text, leaf, x, row, parent in places:
        if parent is not None:
            _, _, px, prow, _ = places[parent]
            ax.plot([px, x], [-prow, -row], color="0.6", linewidth=0.8, zorder=1)
        labels.append(ax.text(
            x, -row, text, ha="center", va="center", fontsize=fontsize, zorder=2,
            fontweight="normal" if leaf else "bold", color="#235" if leaf else "black",
            bbox={"boxstyle": "round,pad=0.3", "facecolor": "#f4f8ff" if leaf else "white",
                  "edgecolor": "#9ab" if leaf else "#456"}))
    ax.set_xlim(-0.6, slots - 0.4)
    ax.set_ylim(-(rows - 1) - 0.5, 0.5)
    ax.set_axis_off()
    if title:
        ax.set_title(title)
    if own:
        _widen_to_fit(ax, labels, slots)
    return ax


def _widen_to_fit(ax: Axes, labels: list[Any], slots: float) -> None:
    """Widens the figure until a slot is wider than the widest label's box (plus a gap)."""
    figure: Any = ax.figure
    for _ in range(3):
        figure.draw_without_rendering()  # lays the axes out as saving will
        renderer = figure.canvas.get_renderer()
        widest = max(label.get_bbox_patch().get_window_extent(renderer).width
                     for label in labels)
        slot = ax.get_window_extent(renderer).width / (slots + 0.2)
        if slot >= widest * 1.15 + 4:
            return
        width, height = figure.get_size_inches()
        figure.set_size_inches(width * (widest * 1.15 + 4) / slot * 1.05, height)
