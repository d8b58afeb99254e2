"""The test-only extension `_velkor_testing`: the whole module plus private diagnostics.

`make build` puts it in build/testing (MORVANE_TESTING_DIR overrides the place); it is never
installed with the package.
"""

import os
import sys

_DIR = os.environ.get("MORVANE_TESTING_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), os.pardir, "build", "testing")
if os.path.abspath(_DIR) not in sys.path:
    sys.path.insert(0, os.path.abspath(_DIR))

import _velkor_testing as testing  # noqa: E402

__all__ = ["testing"]
