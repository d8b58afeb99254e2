"""``python -m morvane``: the command line (see ``morvane.cli``)."""

import sys

from morvane.cli import main

if __name__ == "__main__":
    sys.exit(main())
