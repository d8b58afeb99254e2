"""Runs every benchmark side by side with its peers and writes bench/results/latest.md.

Usage: python bench/run.py [subsystem ...]   (default: every bench_*.py)
"""

from __future__ import annotations

import datetime
import importlib
import os
import platform
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def main(argv: list[str]) -> int:
    names = argv or sorted(
        f[len("bench_") : -3] for f in os.listdir(HERE) if f.startswith("bench_") and f.endswith(".py")
    )
    sections = []
    failed = False
    for name in names:
        print(f"== {name}", flush=True)
        try:
            rows = importlib.import_module(f"bench_{name}").run()
        except Exception:  # a broken benchmark is reported, the others still run
            traceback.print_exc()
            failed = True
            sections.append((name, None))
            continue
        for r in rows:
            print(f"  {r.name}: ours {r.ours:.4g}{r.unit} peer {r.peer:.4g}{r.unit} "
                  f"ratio {r.ratio:.3f} (target {r.target}) {r.note}", flush=True)
        sections.append((name, rows))

    lines = [
        "# Benchmark results",
        "",
        f"Run {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC on "
        f"{platform.machine()}, {os.cpu_count()} CPUs, Python {platform.python_version()}. "
        "Ratio = ours / peer (lower is better); medians of repeated runs, side by side in one process.",
        "",
    ]
    for name, rows in sections:
        lines += [f"## {name}", ""]
        if rows is None:
            lines += ["(benchmark failed to run)", ""]
            continue
        lines += ["| measurement | ours | peer | ratio | target | note |", "|---|---|---|---|---|---|"]
        for r in rows:
            lines.append(f"| {r.name} | {r.ours:.4g} {r.unit} | {r.peer:.4g} {r.unit} | "
                         f"{r.ratio:.3f} | {r.target} | {r.note} |")
        lines.append("")
    os.makedirs(os.path.join(HERE, "results"), exist_ok=True)
    out = os.path.join(HERE, "results", "latest.md")
    if not argv:
        with open(out, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
    else:
        # A partial run replaces only its own sections.
        merge_sections(out, sections, lines)
    print(f"wrote {out}")
    return 1 if failed else 0


def merge_sections(path, sections, fresh_lines):
    existing = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
    blocks = {}
    order = []
    header = []
    current = None
    for line in existing.splitlines():
        if line.startswith("## "):
            current = line[3:].strip()
            order.append(current)
            blocks[current] = [line]
        elif current is None:
            header.append(line)
        else:
            blocks[current].append(line)
    current = None
    for line in fresh_lines:
        if line.startswith("## "):
            current = line[3:].strip()
            if current not in blocks:
                order.append(current)
            blocks[current] = [line]
        elif current is not None:
            blocks[current].append(line)
        elif not header:
            header.append(line)
    header = fresh_lines[: fresh_lines.index("") + 3] if fresh_lines else header
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(header + [l for name in sorted(order) for l in blocks[name]]) + "\n")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
