"""Shared fixtures: the built module and real data locations."""

import os

import pytest
from hypothesis import settings

WORDNET_DIR = "/usr/share/wordnet"

# `make test` (and so CI) runs the property tests on a fixed seed, so that a run is repeatable;
# a plain `pytest` explores new examples every time.
settings.register_profile("repeatable", derandomize=True, print_blob=True)
if os.environ.get("MORVANE_HYPOTHESIS") == "repeatable":
    settings.load_profile("repeatable")


@pytest.fixture(scope="session")
def velkor():
    from morvane import _velkor

    return _velkor


@pytest.fixture(scope="session")
def wordnet_dir():
    if not os.path.exists(os.path.join(WORDNET_DIR, "index.noun")):
        pytest.skip("wordnet-base is not installed")
    return WORDNET_DIR
