"""Builds the HTML API reference into build/docs with pdoc: the guide (docs/guide.md) is the
front page, followed by every class and function of the package with its docstring and
signature, grouped by subsystem. Any warning fails the build.

    PYTHONPATH=python python docs/build.py [OUTPUT_DIR]
"""

from __future__ import annotations

import __future__
import functools
import importlib.util
import re
import sys
import warnings
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MODULES = ["morvane", "morvane.cli", "morvane.dask", "morvane.plot", "morvane.spans"]
GUIDE = ROOT / "docs" / "guide.md"

# The reference lists the package's names by the task a reader looks for, each group made of
# the binding folders under src/py/ (a name's folder is where its factory is defined), in this
# order. A name from a folder not listed here lands in "Other", so none is ever left out.
GROUPS = [
    ("Tokenizers", ["tokenize"]),
    ("Stemmers and lemmatizer", ["stem"]),
    ("Counting: frequency distributions and collocations", ["probability", "collocations"]),
    ("Language models", ["lm"]),
    ("Taggers", ["tag"]),
    ("Classifiers, clustering and language identification", ["classify", "cluster", "langid"]),
    ("Metrics: distances, agreement and BLEU", ["metrics", "translate"]),
    ("Trees and parsers", ["tree", "parse", "chunk", "ccg"]),
    ("Logic, provers and discourse", ["logic", "inference", "drt"]),
    ("Applications: sentiment and chat", ["sentiment", "chat"]),
    ("Corpora and data", ["corpus"]),
]
ROW = re.compile(r"^\s*(CLASS|FUNCTION)\((\w+),\s*(\w+)\)", re.M)


def member_groups(names: list[str]) -> list[tuple[str, str, list[str]]]:
    """(title, anchor, names) per group, the names in the module's registration order."""
    folder_of: dict[str, str] = {}
    for path in (ROOT / "src" / "py").rglob("*.cpp"):
        text = path.read_text(encoding="utf-8")
        for m in re.finditer(r"^(?:PyObject\*|const PyMethodDef\*) (\w+)_(?:type|function)\(\)"
                             r" \{", text, re.M):
            folder_of[m.group(1)] = path.relative_to(ROOT / "src" / "py").parts[0]
    registry = (ROOT / "src" / "py" / "module.cpp").read_text(encoding="utf-8")
    group_of_folder = {f: title for title, folders in GROUPS for f in folders}
    grouped: dict[str, list[str]] = {title: [] for title, _ in GROUPS}
    grouped["Other"] = []
    for _, name, prefix in ROW.findall(registry):
        if name in names:
            grouped[group_of_folder.get(folder_of.get(prefix, ""), "Other")].append(name)
    listed = {n for group in grouped.values() for n in group}
    grouped["Other"] += [n for n in names if n not in listed]
    return [(title, "group-" + re.sub(r"[^a-z]+", "-", title.lower()).strip("-"), group)
            for title, group in grouped.items() if group]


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
    if module_name == "morvane":
        # The package page opens with the guide, not with the stub file's own note.
        module.__doc__ = GUIDE.read_text(encoding="utf-8")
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
    morvane.__doc__ = GUIDE.read_text(encoding="utf-8")
    pdoc.render.configure(docformat="markdown", show_source=False,
                          footer_text=f"morvane {morvane.__version__}",
                          template_directory=ROOT / "docs" / "templates")
    pdoc.render.env.globals["member_groups"] = member_groups(list(morvane.__all__))
    pdoc.render.env.filters["extract_member"] = lambda name, module: module.members[name]
    pdoc.pdoc(*MODULES, output_directory=out)
    index = out / "morvane.html"
    print(f"API reference: {index}")
    return 0 if index.exists() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
