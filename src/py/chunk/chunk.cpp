// Python class RegexpParser.
#include <string>
#include <utility>

#include "chunk/regexp_parser.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

using mv::chunk::RegexpParser;

Result<RegexpParser> regexp_parser_new(std::string_view grammar) {
  return RegexpParser::make(grammar);
}

// Reads the (word, tag) pairs of `tokens` in place and answers with (word, tag, iob) triples
// that reuse the caller's word and tag strings; each IOB string is made once per call.
Result<PyObject*> regexp_parser_parse(const RegexpParser& parser, PyObject* tokens) {
  PyObject* snapshot = nullptr;
  PyObject* seq = tokens;
  if (!PyList_CheckExact(seq) && !PyTuple_CheckExact(seq)) {
    snapshot = sequence_snapshot(seq);
    if (!snapshot) {
      add_argument_note("tokens");
      return already_raised();
    }
    seq = snapshot;
  }
  struct Release {
    PyObject* o;
    ~Release() { Py_XDECREF(o); }
  } release{snapshot};
  const bool is_list = PyList_CheckExact(seq);
  const Py_ssize_t n = is_list ? PyList_Size(seq) : PyTuple_Size(seq);
  auto item = [&](Py_ssize_t i) {
    return is_list ? PyList_GetItem(seq, i) : PyTuple_GetItem(seq, i);
  };
  // Nothing below runs Python code until the result is built, so the items stay put.
  std::vector<std::string_view> tags(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pair = item(i);
    std::string_view word;
    if (!check_tuple_size(pair, 2) || !load_str(PyTuple_GetItem(pair, 0), word) ||
        !load_str(PyTuple_GetItem(pair, 1), tags[static_cast<size_t>(i)])) {
      add_argument_note("tokens");
      return already_raised();
    }
  }
  MV_ASSIGN_OR_RETURN(std::vector<uint32_t> codes, parser.chunk(tags));

  std::vector<PyObject*> iob(2 * parser.rules().size() + 1, nullptr);
  struct ReleaseAll {
    std::vector<PyObject*>& v;
    ~ReleaseAll() {
      for (PyObject* o : v) Py_XDECREF(o);
    }
  } release_iob{iob};
  auto iob_str = [&](uint32_t code) -> PyObject* {
    PyObject*& s = iob[code];
    if (!s) {
      if (code == 0) {
        s = str_from("O");
      } else {
        const std::string& label = parser.rules()[(code - 1) / 2].label;
        s = str_from((code % 2 == 1 ? "B-" : "I-") + label);
      }
    }
    return s;
  };
  PyObject* out = PyList_New(n);
  if (!out) return already_raised();
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pair = item(i);
    PyObject* tag = iob_str(codes[static_cast<size_t>(i)]);
    PyObject* triple =
        tag ? PyTuple_Pack(3, PyTuple_GetItem(pair, 0), PyTuple_GetItem(pair, 1), tag) : nullptr;
    if (!triple) {
      Py_DECREF(out);
      return already_raised();
    }
    // A tuple of exact str objects can never be part of a reference cycle; the collector would
    // untrack it at its first pass anyway, after walking it once per collection until then.
    if (PyUnicode_CheckExact(PyTuple_GetItem(pair, 0)) &&
        PyUnicode_CheckExact(PyTuple_GetItem(pair, 1))) {
      PyObject_GC_UnTrack(triple);
    }
    PyList_SetItem(out, i, triple);
  }
  return out;
}

}  // namespace

// Constructor arguments for pickling, and the generated repr: RegexpParser('NP: {<NN>}').
std::tuple<std::string> regexp_parser_args(const RegexpParser& p) { return {p.grammar()}; }

PyObject* regexp_parser_type() {
  return Class<RegexpParser>("RegexpParser",
                             "A chunk parser: rules 'LABEL: {<tag><tag>...}' mark runs of tags "
                             "with IOB chunk tags.")
      .init<&regexp_parser_new>({{"grammar"}})
      .method<&regexp_parser_parse>("parse", {{"tokens", nullptr, "Sequence[tuple[str, str]]"}},
                                    "Return a (word, tag, iob) triple per (word, tag) pair.")
      .pickle<&regexp_parser_args>()
      .type();
}

}  // namespace mv::py
