"""Builds the HTML API reference into build/docs with pdoc: the guide (docs/guide.md) is the
front page, followed by every class and function of the package with its docstring and
signature. Any warning fails the build.

    PYTHONPATH=python python docs/build.py [OUTPUT_DIR]
"""

from __future__ import annotations

import __future__
import functools
import importlib.util
import os
import sys
import warnings
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MODULES = ["morvane", "morvane.cli", "morvane.dask", "morvane.plot", "morvane.spans"]


def _import_stub_file(module_name: str, stub_file: Path):
    # The generated stubs refer to classes before their definition (fine for type checkers);
    # executing them as pdoc does needs postponed annotations.
    source = Path(stub_file).read_text(encoding="utf-8")
    code = compile(source, str(stub_file), "exec",
                   flags=__future__.annotations.compiler_flag, dont_inherit=True)
    spec = importlib.util.spec_from_loader(module_name, loader=None, origin=str(stub_file))
    module = importlib.util.module_from_spec(spec)
    module.__file__ = str(stub_file)
    exec(code, module.__dict__)
    return module


SPANS_NOTE = ("\n\nThe offsets count UTF-8 bytes; `morvane.char_spans(text, spans)` turns them "
              "into `str` indices.")


def _note_char_spans(function_class) -> None:
    """Every span_tokenize in the reference points at char_spans, right under its summary."""
    original = function_class.docstring.func

    def docstring(self) -> str:
        doc = original(self)
        return doc + SPANS_NOTE if self.name == "span_tokenize" else doc

    prop = functools.cached_property(docstring)
    prop.__set_name__(function_class, "docstring")
    function_class.docstring = prop


def main(argv: list[str]) -> int:
    out = Path(argv[0]) if argv else ROOT / "build" / "docs"
    warnings.simplefilter("error")  # a docstring or signature pdoc cannot read fails the build
    import pdoc
    import pdoc.doc
    import pdoc.doc_pyi
    import pdoc.render

    import morvane

    pdoc.doc_pyi._import_stub_file = _import_stub_file
    _note_char_spans(pdoc.doc.Function)
    guide = (ROOT / "docs" / "guide.md").read_text(encoding="utf-8")
    morvane.__doc__ = guide
    pdoc.render.configure(docformat="markdown", show_source=False,
                          footer_text=f"morvane {morvane.__version__}")
    pdoc.pdoc(*MODULES, output_directory=out)
    index = out / "morvane.html"
    print(f"API reference: {index}")
    return 0 if index.exists() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
