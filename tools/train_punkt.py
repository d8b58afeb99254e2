"""Trains the shipped English Punkt parameters from freely licensed English text in Debian
packages, and writes them to python/morvane/data/punkt_english.json (`make models`).

The packages are fetched with ``apt-get download`` and unpacked with ``dpkg -x`` into a cache
folder; nothing is installed. The text read from them, in this order:

- sword-text-kjv (public domain): the King James Bible, verse by verse, markup removed;
- wordnet-base (WordNet licence): the glosses of the WordNet 3.0 database, one per line;
- python3.11-doc (Python Software Foundation licence): the paragraphs of the Python
  documentation (library reference, tutorial, language reference, how-tos, FAQ).

Held-out evaluation text (the GNOME help pages of gnome-user-docs) is not read. The output
names each package and the version read; the same versions give the same file.

    python tools/train_punkt.py [--cache build/models-cache] [--out FILE]
"""

from __future__ import annotations

import argparse
import glob
import html
import json
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "python"))

PACKAGES = ["sword-text-kjv", "wordnet-base", "python3.11-doc"]
DEFAULT_OUT = os.path.join(ROOT, "python", "morvane", "data", "punkt_english.json")
PYDOC_PARTS = ("library", "tutorial", "reference", "howto", "faq", "using")


def fetch(cache: str) -> tuple[str, dict[str, str]]:
    """Downloads and unpacks the packages (once) into cache; returns the unpacked root and the
    version of each package."""
    debs = os.path.join(cache, "debs")
    root = os.path.join(cache, "root")
    os.makedirs(debs, exist_ok=True)
    versions = {}
    for pkg in PACKAGES:
        found = sorted(glob.glob(os.path.join(debs, f"{pkg}_*.deb")))
        if not found:
            subprocess.run(["apt-get", "download", pkg], cwd=debs, check=True)
            found = sorted(glob.glob(os.path.join(debs, f"{pkg}_*.deb")))
        deb = found[-1]
        versions[pkg] = subprocess.run(["dpkg-deb", "-f", deb, "Version"], check=True,
                                       capture_output=True, text=True).stdout.strip()
        stamp = os.path.join(cache, f".{pkg}-{versions[pkg]}.unpacked")
        if not os.path.exists(stamp):
            subprocess.run(["dpkg", "-x", deb, root], check=True)
            open(stamp, "w").close()
    return root, versions


def kjv(root: str) -> str:
    from morvane import _sword

    _sword.MODULES = os.path.join(root, "usr/share/sword/modules/texts/ztext")
    return " ".join(_sword.verses("engKJV2006eb").values())


def glosses(root: str) -> str:
    lines = []
    for pos in ("noun", "verb", "adj", "adv"):
        path = os.path.join(root, "usr/share/wordnet", f"data.{pos}")
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("  "):
                    continue  # licence header
                bar = line.find("| ")
                if bar >= 0:
                    lines.append(line[bar + 2:].strip())
    return "\n".join(lines)


_P = re.compile(r"<p>(.*?)</p>", re.S)
_TAG = re.compile(r"<[^>]*>")


def python_docs(root: str) -> str:
    base = os.path.join(root, "usr/share/doc/python3.11/html")
    paras = []
    for part in PYDOC_PARTS:
        for path in sorted(glob.glob(os.path.join(base, part, "**", "*.html"), recursive=True)):
            with open(path, encoding="utf-8", errors="replace") as f:
                page = f.read()
            for m in _P.finditer(page):
                text = " ".join(html.unescape(_TAG.sub("", m.group(1))).split())
                if text:
                    paras.append(text)
    return "\n\n".join(paras)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cache", default=os.path.join(ROOT, "build", "models-cache"))
    ap.add_argument("--out", default=DEFAULT_OUT)
    args = ap.parse_args()

    import morvane

    root, versions = fetch(args.cache)
    parts = [kjv(root), glosses(root), python_docs(root)]
    text = "\n\n".join(parts)
    tok = morvane.PunktSentenceTokenizer()
    t0 = time.perf_counter()
    tok.train(text)
    seconds = time.perf_counter() - t0
    params = tok.parameters()
    out = {
        "language": "english",
        "trained_on": [{"package": p, "version": versions[p]} for p in PACKAGES],
        "training_bytes": len(text.encode("utf-8")),
        "abbrev_types": sorted(params["abbrev_types"]),
        "sent_starters": sorted(params["sent_starters"]),
        "collocations": sorted(list(pair) for pair in params["collocations"]),
    }
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(out, f, ensure_ascii=False, indent=0, sort_keys=False)
        f.write("\n")
    os.replace(tmp, args.out)
    print(f"trained on {out['training_bytes'] / 1e6:.1f} MB in {seconds:.2f} s: "
          f"{len(out['abbrev_types'])} abbreviation types, {len(out['sent_starters'])} sentence "
          f"starters, {len(out['collocations'])} collocations -> {os.path.relpath(args.out)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
