"""Every Python code block of the README and the guide runs, and shows what it says.

The blocks of one document run in order in one namespace, as a reader would paste them, in a
scratch directory. A result written as a comment is checked: `expr   # value` on one line, or
`expr` followed by a line `# value`, must give a value whose repr is that text.
"""

import ast
import os
import re
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCUMENTS = ["README.md", os.path.join("docs", "guide.md")]
BLOCK = re.compile(r"^( *)```python\n(.*?)^\1```", re.S | re.M)

# What the examples take as the reader's own data.
PRELUDE = {
    "sentences": [[("the", "DT"), ("dog", "NN"), ("runs", "VBZ")],
                  [("a", "DT"), ("cat", "NN"), ("sleeps", "VBZ")]] * 5,
}


def blocks(document):
    with open(os.path.join(ROOT, document), encoding="utf-8") as f:
        text = f.read()
    out = []
    for m in BLOCK.finditer(text):
        indent = len(m.group(1))
        code = "".join(line[indent:] + "\n" for line in m.group(2).splitlines())
        out.append((text.count("\n", 0, m.start()) + 1, code))
    return out


def expectations(code):
    """(statement, expected repr or None) for each top-level statement of the block."""
    lines = code.splitlines()
    tree = ast.parse(code)
    out = []
    for stmt in tree.body:
        expected = None
        if isinstance(stmt, ast.Expr) and stmt.lineno == stmt.end_lineno:
            line = lines[stmt.lineno - 1]
            tail = line[stmt.end_col_offset:].strip()
            following = lines[stmt.end_lineno] if stmt.end_lineno < len(lines) else ""
            if tail.startswith("# ") and _looks_like_a_value(tail[2:]):
                expected = tail[2:].strip()
            elif following.startswith("# ") and _looks_like_a_value(following[2:]):
                expected = following[2:].strip()
        out.append((stmt, expected))
    return out


def _looks_like_a_value(text):
    try:
        ast.literal_eval(text.strip())
        return True
    except (ValueError, SyntaxError):
        return False


def _needs_missing_module(code):
    for name in re.findall(r"^\s*(?:from|import) (\w+)", code, re.M):
        if name in ("morvane",):
            continue
        try:
            __import__(name)
        except ImportError:
            return name
    return None


def run_block(document, line, code, namespace):
    for stmt, expected in expectations(code):
        where = f"{document} line {line + stmt.lineno}"
        if expected is None:
            exec(compile(ast.Module([stmt], []), where, "exec"), namespace)
        else:
            value = eval(compile(ast.Expression(stmt.value), where, "eval"), namespace)
            assert repr(value) == expected, where


@pytest.mark.parametrize("document", DOCUMENTS)
def test_code_blocks_run_and_show_their_results(document, tmp_path, monkeypatch):
    found = blocks(document)
    assert found, f"no python blocks in {document}"
    monkeypatch.chdir(tmp_path)
    # Files the examples read, as a reader would have them.
    for name in ("shard-0.txt", "shard-1.txt", "a.txt", "b.txt"):
        (tmp_path / name).write_text("The cat sat on the mat.\nThe dog sat on the log.\n",
                                     encoding="utf-8")
    import morvane

    namespace = {"morvane": morvane, **PRELUDE}
    skipped = False
    for line, code in found:
        if _needs_missing_module(code):
            skipped = True  # an optional extra that this interpreter lacks (matplotlib, dask)
            continue
        try:
            run_block(document, line, code, namespace)
        except NameError:
            if not skipped:
                raise
            # The block uses a name from a skipped one (plot without matplotlib).
    if "matplotlib.pyplot" in sys.modules:
        sys.modules["matplotlib.pyplot"].close("all")
