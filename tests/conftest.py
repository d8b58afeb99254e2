"""Shared fixtures: the built module and real data locations."""

import os

import pytest

WORDNET_DIR = "/usr/share/wordnet"


@pytest.fixture(scope="session")
def velkor():
    from morvane import _velkor

    return _velkor


@pytest.fixture(scope="session")
def wordnet_dir():
    if not os.path.exists(os.path.join(WORDNET_DIR, "index.noun")):
        pytest.skip("wordnet-base is not installed")
    return WORDNET_DIR
