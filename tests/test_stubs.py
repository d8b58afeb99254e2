"""The type stubs: generated from the C++ declarations, accepted by mypy --strict on correct
use, refusing typical mistakes, and matching the module as stubtest sees it."""

import os
import re
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TYPING = os.path.join(ROOT, "tests", "typing")


def _mypy(*args):
    pytest.importorskip("mypy")
    env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"), MYPYPATH=os.path.join(ROOT, "python"))
    return subprocess.run([sys.executable, "-m", *args], cwd=ROOT, env=env, capture_output=True,
                          text=True, timeout=600)


def test_stubs_are_current():
    # python/morvane/__init__.pyi is generated from the declarations; regenerate it with
    # tools/gen_stubs.py after adding a class or function.
    import importlib.util

    spec = importlib.util.spec_from_file_location("gen_stubs", os.path.join(ROOT, "tools", "gen_stubs.py"))
    gen = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(gen)
    with open(os.path.join(ROOT, "python", "morvane", "__init__.pyi"), encoding="utf-8") as f:
        assert f.read() == gen.render()


def test_stubs_execute_with_the_standard_library_alone():
    # The API reference build executes the stub file; typing_extensions is not a dependency.
    code = (
        "import sys, __future__\n"
        "sys.modules['typing_extensions'] = None  # importing it fails\n"
        "src = open(sys.argv[1], encoding='utf-8').read()\n"
        "ns = {}\n"
        "exec(compile(src, sys.argv[1], 'exec', __future__.annotations.compiler_flag), ns)\n"
        "print(ns['Tree'].__name__)\n")
    r = subprocess.run([sys.executable, "-c", code,
                        os.path.join(ROOT, "python", "morvane", "__init__.pyi")],
                       capture_output=True, text=True, timeout=60)
    assert (r.returncode, r.stdout) == (0, "Tree\n"), r.stderr


def test_correct_use_passes_mypy_strict():
    r = _mypy("mypy", "--strict", "--no-incremental", "--cache-dir=/dev/null",
              os.path.join(TYPING, "good.py"))
    assert r.returncode == 0, r.stdout + r.stderr


def test_typical_mistakes_fail_mypy_strict():
    path = os.path.join(TYPING, "bad.py")
    with open(path, encoding="utf-8") as f:
        expected = {i for i, line in enumerate(f, 1) if "# error:" in line}
    r = _mypy("mypy", "--strict", "--no-incremental", "--cache-dir=/dev/null", path)
    reported = {int(m.group(1)) for m in re.finditer(r"bad\.py:(\d+): error", r.stdout)}
    assert reported == expected, r.stdout


def test_stubtest_finds_no_difference():
    r = _mypy("mypy.stubtest", "morvane", "--allowlist",
              os.path.join(TYPING, "stubtest_allowlist.txt"))
    assert r.returncode == 0, r.stdout + r.stderr
