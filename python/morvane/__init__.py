"""morvane: a natural-language-processing toolkit whose work is done in C++20.

Every class and function lives in the extension module ``morvane._velkor`` and is re-exported
here under the same name.
"""

from morvane import _velkor
from morvane._velkor import *  # noqa: F401,F403

__all__ = [name for name in dir(_velkor) if not name.startswith("_")]
__version__ = "0.1.0"
