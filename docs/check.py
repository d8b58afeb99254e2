"""Checks the built API reference in a headless browser (Debian's chromium): every page loads
and shows text, the package page draws (a screenshot that is not blank) and lists every name
under its subsystem, and the search box finds a class.

    python docs/check.py [DOCS_DIR]
"""

from __future__ import annotations

import html
import re
import shutil
import subprocess
import sys
import tempfile
import zlib
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TIMEOUT = 90


def chromium() -> str:
    path = shutil.which("chromium")
    if path is None:
        sys.exit("docs check: chromium is not installed (make setup installs Debian's chromium)")
    return path


def browse(url: str, profile: Path, *extra: str) -> str:
    """The page's DOM after its scripts have run."""
    proc = subprocess.run(
        [chromium(), "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
         f"--user-data-dir={profile}", "--virtual-time-budget=5000", *extra, url],
        capture_output=True, text=True, timeout=TIMEOUT)
    if proc.returncode != 0:
        raise RuntimeError(f"chromium failed on {url}: {proc.stderr[-1000:]}")
    return proc.stdout


def visible_text(dom: str) -> str:
    dom = re.sub(r"(?s)<(script|style)\b.*?</\1>", " ", dom)
    return " ".join(html.unescape(re.sub(r"<[^>]+>", " ", dom)).split())


def png_is_blank(path: Path) -> bool:
    """True when the screenshot has (almost) one colour: decodes the PNG's rows itself, so the
    check needs nothing beyond the standard library."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height, bpp = 8, b"", 0, 0, 4
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[:4], "big"), int.from_bytes(body[4:8], "big")
            bpp = {2: 3, 6: 4}[body[9]]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    prev = bytearray(stride)
    colours: set[bytes] = set()
    for y in range(height):
        filt, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if filt == 1:
                line[i] = (line[i] + a) & 0xFF
            elif filt == 2:
                line[i] = (line[i] + b) & 0xFF
            elif filt == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        prev = line
        if y % 8 == 0:
            colours.update(bytes(line[x:x + 3]) for x in range(0, stride, bpp * 8))
    return len(colours) < 8


def main(argv: list[str]) -> int:
    out = (Path(argv[0]) if argv else ROOT / "build" / "docs").resolve()
    pages = sorted(p for p in out.rglob("*.html") if p.name != "index.html")
    if not pages:
        sys.exit(f"docs check: no pages in {out}")
    sys.path.insert(0, str(ROOT / "docs"))
    import build  # the groups the package page must show

    import morvane

    failures: list[str] = []
    with tempfile.TemporaryDirectory() as tmp:
        def profile(name: str) -> Path:
            return Path(tmp) / name

        package = out / "morvane.html"
        jobs = {p: (p.as_uri(), profile(p.stem)) for p in pages}
        shot = Path(tmp) / "morvane.png"
        with ThreadPoolExecutor(max_workers=2) as pool:
            doms = {p: pool.submit(browse, url, prof, "--dump-dom") for p, (url, prof) in jobs.items()}
            search = pool.submit(browse, package.as_uri() + "?search=FreqDist", profile("search"),
                                 "--dump-dom")
            picture = pool.submit(browse, package.as_uri(), profile("shot"),
                                  f"--screenshot={shot}", "--window-size=1200,900")
            for page, future in doms.items():
                text = visible_text(future.result())
                if len(text) < 200:
                    failures.append(f"{page.name}: blank ({len(text)} characters of text)")
            package_dom = doms[package].result()
            found = visible_text(search.result())
            if not re.search(r"\d+ search results? for 'FreqDist'", found):
                failures.append("the search for 'FreqDist' shows no results")
            picture.result()
        if not shot.exists() or png_is_blank(shot):
            failures.append("morvane.html: the screenshot is blank")

    groups = build.member_groups(list(morvane.__all__))
    headings = re.findall(r'<h2 id="(group-[^"]+)" class="member-group">', package_dom)
    if headings != [anchor for _, anchor, _ in groups]:
        failures.append(f"morvane.html: subsystem headings {headings}")
    for name in morvane.__all__:
        if f'<section id="{name}">' not in package_dom:
            failures.append(f"morvane.html: no section for {name}")
    if "do not edit" in visible_text(package_dom)[:2000]:
        failures.append("morvane.html opens with the stub file's note")
    for f in failures:
        print(f"docs check: {f}", file=sys.stderr)
    if not failures:
        print(f"docs check: {len(pages)} pages load in chromium, search works, "
              f"{len(morvane.__all__)} names in {len(groups)} groups")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
