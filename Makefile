# morvane — every target installs what it needs, so each works on a fresh machine by itself.
SHELL := /bin/bash
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
BUILD_DIR ?= build/dev
SO := python/morvane/_velkor.abi3.so

DEBIAN_PACKAGES := build-essential pkg-config ccache libmimalloc-dev libpcre2-dev libicu-dev \
	libstemmer-dev libtbb-dev nlohmann-json3-dev libcld2-dev libabsl-dev wordnet-base \
	snowball-data unicode-data sword-text-kjv sword-text-sparv gnome-user-docs \
	eprover
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
WORDNET_LINK := $(HOME)/tarsel_data/corpora/wordnet

.PHONY: setup build test demo bench wheel test-abi3 test-asan clean

setup: $(VENV)/.setup-stamp $(WORDNET_LINK)

.debian-stamp: Makefile
	@missing=""; for p in $(DEBIAN_PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
	@touch $@

$(VENV)/.setup-stamp: .debian-stamp pyproject.toml
	test -x $(PY) || $(PYTHON) -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q "scikit-build-core>=0.10" "cmake>=3.26" ninja "pytest>=8" "hypothesis>=6" "PyStemmer>=2.2,<2.3" numpy
	@touch $@

# WordNet 3.0 from wordnet-base, where a default WordNetLemmatizer() looks for it.
$(WORDNET_LINK): .debian-stamp
	mkdir -p $(dir $@)
	ln -sfn /usr/share/wordnet $@

build: setup
	$(PY) -m cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV))/bin/ninja \
	  -DPython_EXECUTABLE=$(abspath $(PY)) -DCMAKE_BUILD_TYPE=$${BUILD_TYPE:-Release} $(EXTRA_CMAKE) >/dev/null
	$(PY) -m cmake --build $(BUILD_DIR)
	cp $(BUILD_DIR)/_velkor.abi3.so $(SO)

test: build
	PYTHONPATH=python $(PY) -m pytest -q
	$(MAKE) test-abi3

# Builds the installable wheel and checks that it carries the stable-ABI tag.
wheel: setup
	rm -rf dist && $(PY) -m pip wheel -q --no-build-isolation --no-deps -w dist .
	@ls dist/*-cp311-abi3-*.whl && echo "wheel is abi3"

# The one abi3 wheel, installed into the newer interpreters this machine has, passes the suite.
ABI3_PYTHONS = $(shell for p in $$HOME/.pyenv/versions/3.1[2-9]*/bin/python3 /usr/bin/python3.1[2-9]; do \
	[ -x $$p ] && $$p -c 1 2>/dev/null && echo $$p; done)
test-abi3: wheel
	@for py in $(ABI3_PYTHONS); do \
	  d=build/abi3-$$($$py -c 'import sys; print("%d.%d" % sys.version_info[:2])'); \
	  echo "== the wheel on $$py"; \
	  rm -rf $$d && $$py -m venv $$d && \
	  $$d/bin/python -m pip install -q dist/*.whl pytest hypothesis "PyStemmer>=2.2,<2.3" numpy && \
	  $$d/bin/python -m pytest -q -p no:cacheprovider || exit 1; \
	done

demo: build
	PYTHONPATH=python $(PY) -m morvane.demo

bench: setup
	$(PY) -c "import tomllib; print('\n'.join(tomllib.load(open('pyproject.toml', 'rb'))['project']['optional-dependencies']['bench']))" \
	  | xargs $(PY) -m pip install -q
	$(MAKE) build
	PYTHONPATH=python $(PY) bench/run.py

# The module built with AddressSanitizer and UBSan (mimalloc replacement off), run under the
# whole test suite from a package copy of its own so the release build is untouched.
ASAN_PKG := build/asan/pkg
test-asan: setup
	$(PY) -m cmake -S . -B build/asan -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV))/bin/ninja \
	  -DPython_EXECUTABLE=$(abspath $(PY)) -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON >/dev/null
	$(PY) -m cmake --build build/asan
	rm -rf $(ASAN_PKG) && mkdir -p $(ASAN_PKG) && cp -r python/morvane $(ASAN_PKG)/
	cp build/asan/_velkor.abi3.so $(ASAN_PKG)/morvane/_velkor.abi3.so
	LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" \
	  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  PYTHONPATH=$(ASAN_PKG) $(PY) -m pytest -q -p no:cacheprovider

clean:
	rm -rf build dist $(SO)
