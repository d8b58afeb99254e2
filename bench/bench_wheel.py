"""The portable wheel's size (run `make dist` first): the repaired manylinux wheel against the
plain abi3 wheel it came from, compressed and installed."""

from __future__ import annotations

import glob
import os
import zipfile

from common import Row

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run() -> list[Row]:
    repaired = glob.glob(os.path.join(ROOT, "dist", "wheelhouse", "*manylinux*.whl"))
    plain = glob.glob(os.path.join(ROOT, "dist", "*-abi3-linux_*.whl"))
    if not repaired or not plain:
        raise RuntimeError("no wheels in dist/: run `make dist` first")
    r, p = repaired[0], plain[0]
    with zipfile.ZipFile(r) as z:
        infos = z.infolist()
    unpacked = sum(i.file_size for i in infos)
    libs = sorted((i.file_size, os.path.basename(i.filename)) for i in infos
                  if ".libs/" in i.filename and i.file_size)
    icu = sum(size for size, name in libs if name.startswith("libicudata"))
    mb = 1e6
    tag = os.path.basename(r).split("-")[-1].removesuffix(".whl")
    return [
        Row(f"wheel file ({tag})", os.path.getsize(r) / mb, os.path.getsize(p) / mb,
            "report", unit="MB", note=f"peer: the plain abi3 wheel; {len(libs)} libraries "
            f"bundled"),
        Row("installed size", unpacked / mb, sum(i.file_size for i in zipfile.ZipFile(p).infolist()) / mb,
            "report", unit="MB", note=f"ICU's data library alone {icu / mb:.1f} MB, kept whole"),
    ]
