"""Checks an installed portable wheel (used by `make dist`, run with LD_LIBRARY_PATH pointing
at an empty folder): the module's libraries resolve inside the wheel or to the C/C++ runtime
that every manylinux system provides, and the copies actually loaded, mimalloc included, are
the bundled ones."""

from __future__ import annotations

import os
import re
import subprocess
import sys

# The runtime the manylinux policy guarantees on the target system.
RUNTIME = re.compile(r"^(linux-vdso|ld-linux[-\w.]*|libc|libm|libdl|librt|libpthread|"
                     r"libgcc_s|libstdc\+\+)\.so")


def main() -> int:
    import morvane
    from morvane import _velkor

    pkg = os.path.dirname(os.path.realpath(morvane.__file__))
    libs = os.path.join(os.path.dirname(pkg), "morvane.libs")
    failures = []
    ldd = subprocess.run(["ldd", _velkor.__file__], check=True, capture_output=True,
                         text=True).stdout
    for line in ldd.splitlines():
        line = line.strip()
        name = line.split()[0]
        path = line.split("=>")[1].split("(")[0].strip() if "=>" in line else name
        if "not found" in line:
            failures.append(f"unresolved: {line}")
        elif RUNTIME.match(os.path.basename(name)):
            continue
        elif not os.path.realpath(path).startswith(libs + os.sep):
            failures.append(f"resolved outside the wheel: {line}")
    print(ldd)

    morvane.word_tokenize("The allocator is opened on the first allocation. " * 100)
    with open("/proc/self/maps", encoding="utf-8") as f:
        mapped = {line.split()[-1] for line in f if "/" in line.split()[-1]}
    ours = sorted(p for p in mapped if p.startswith(libs + os.sep))
    print("mapped from the wheel:", *ours, sep="\n  ")
    if not any(os.path.basename(p).startswith("libmimalloc") for p in ours):
        failures.append("the bundled mimalloc is not the one loaded")
    for p in sorted(mapped):
        base = os.path.basename(p)
        if re.match(r"lib(icu|pcre2|stemmer|absl|tbb|cld2|mimalloc)", base) and \
                not p.startswith(libs + os.sep):
            failures.append(f"a system copy is loaded: {p}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
