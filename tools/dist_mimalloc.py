"""Adds mimalloc to a wheel repaired by auditwheel (used by `make dist`).

The module opens mimalloc itself (dlopen of "libmimalloc.so.2", RTLD_LOCAL: see
src/py/frame/allocator.cpp), so auditwheel, which follows link dependencies only, does not bundle
it. It goes beside the bundled libraries under its own file name: dlopen searches the calling
module's run path ($ORIGIN/../morvane.libs, set by auditwheel) before the system's directories,
so the bundled copy is the one used, and without it the module would quietly fall back to the C
allocator on machines without Debian's libmimalloc2.

    python tools/dist_mimalloc.py WHEEL
"""

from __future__ import annotations

import base64
import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile

SONAME = "libmimalloc.so.2"
SYSTEM = "/usr/lib/x86_64-linux-gnu/" + SONAME


def record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def main(wheel: str) -> int:
    with open(os.path.realpath(SYSTEM), "rb") as f:
        lib = f.read()
    with zipfile.ZipFile(wheel) as zin:
        names = zin.namelist()
        libs_dirs = {n.split("/")[0] for n in names if n.split("/")[0].endswith(".libs")}
        if len(libs_dirs) != 1:
            print(f"expected one .libs folder in {wheel}, found {sorted(libs_dirs)}")
            return 1
        libs = libs_dirs.pop()
        target = f"{libs}/{SONAME}"
        if target in names:
            print(f"{target} is already in the wheel")
            return 0
        record = next(n for n in names if n.endswith(".dist-info/RECORD"))
        module = next(n for n in names if n.endswith("_velkor.abi3.so"))
        with tempfile.TemporaryDirectory() as tmp:
            so = zin.extract(module, tmp)
            runpath = subprocess.run(["patchelf", "--print-rpath", so], check=True,
                                     capture_output=True, text=True).stdout.strip()
        if f"$ORIGIN/../{libs}" not in runpath.split(":"):
            print(f"the module's run path {runpath!r} does not name $ORIGIN/../{libs}")
            return 1
        out = wheel + ".tmp"
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
            for info in zin.infolist():
                data = zin.read(info)
                if info.filename == record:
                    lines = data.decode().splitlines()
                    lines.insert(len(lines) - 1, record_line(target, lib))
                    data = ("\n".join(lines) + "\n").encode()
                zout.writestr(info, data)
            info = zipfile.ZipInfo(target, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = 0o755 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            zout.writestr(info, lib)
    os.replace(out, wheel)
    print(f"added {target} ({len(lib):,} bytes) to {os.path.basename(wheel)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
