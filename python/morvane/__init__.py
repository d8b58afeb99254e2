"""morvane: a natural-language-processing toolkit whose work is done in C++20.

Every class and function lives in the extension module ``morvane._velkor`` and is re-exported
here under the same name.
"""

from morvane import _velkor
from morvane._velkor import *  # noqa: F401,F403

# Pure-Python additions live in their own modules (cli, plot, dask, spans, punkt); char_spans
# and load_punkt are re-exported here for convenience but kept out of __all__, which lists the
# extension's names.
from morvane.punkt import load_punkt  # noqa: E402,F401
from morvane.spans import char_spans  # noqa: E402,F401

__all__ = [name for name in dir(_velkor) if not name.startswith("_")]
__version__ = "0.1.0"
