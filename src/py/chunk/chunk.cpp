// Python class RegexpParser.
#include <string>
#include <utility>

#include "chunk/regexp_parser.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

using mv::chunk::RegexpParser;

// (word, tag) pairs, read in place from an exact list or tuple (other sequences are copied
// first), with the views of their tags. The result reuses the pairs' own word and tag strs.
struct TaggedTokens {
  PyObject* seq = nullptr;
  std::vector<std::string_view> tags;
  PyObject* pair(size_t i) const {
    const auto k = static_cast<Py_ssize_t>(i);
    return PyList_CheckExact(seq) ? PyList_GetItem(seq, k) : PyTuple_GetItem(seq, k);
  }
};

}  // namespace

template <>
struct Caster<TaggedTokens> {
  static std::string py_name() { return "Sequence[tuple[str, str]]"; }
  static bool load(PyObject* o, TaggedTokens& out, Keep& keep) {
    out.seq = o;
    if (!PyList_CheckExact(o) && !PyTuple_CheckExact(o)) {
      if (!(out.seq = sequence_snapshot(o))) return false;
      keep.own(out.seq);
    }
    // Nothing here or in the parse runs Python code until the result is built, so the items
    // stay put.
    out.tags.resize(static_cast<size_t>(PySequence_Size(out.seq)));
    for (size_t i = 0; i < out.tags.size(); ++i) {
      PyObject* pair = out.pair(i);
      std::string_view word;
      if (!check_tuple_size(pair, 2) || !load_str(PyTuple_GetItem(pair, 0), word) ||
          !load_str(PyTuple_GetItem(pair, 1), out.tags[i])) {
        return false;
      }
    }
    return true;
  }
};

namespace {

using Triples = Typed<"list[tuple[str, str, str]]">;

// Answers with (word, tag, iob) triples that reuse the caller's word and tag strings; each IOB
// string is made once per call.
Result<Triples> regexp_parser_parse(const RegexpParser& parser, const TaggedTokens& tokens) {
  MV_ASSIGN_OR_RETURN(std::vector<uint32_t> codes, parser.chunk(tokens.tags));
  std::vector<PyObject*> iob(2 * parser.rules().size() + 1, nullptr);
  Keep iob_strs;
  Owned out(PyList_New(static_cast<Py_ssize_t>(codes.size())));
  if (!out) return already_raised();
  for (size_t i = 0; i < codes.size(); ++i) {
    const uint32_t code = codes[i];
    if (!iob[code]) {
      iob[code] =
          code == 0
              ? str_from("O")
              : str_from((code % 2 == 1 ? "B-" : "I-") + parser.rules()[(code - 1) / 2].label);
      if (!iob[code]) return already_raised();
      iob_strs.own(iob[code]);
    }
    PyObject* pair = tokens.pair(i);
    PyObject* word = PyTuple_GetItem(pair, 0);
    PyObject* tag = PyTuple_GetItem(pair, 1);
    PyObject* triple = PyTuple_Pack(3, word, tag, iob[code]);
    if (!triple) return already_raised();
    // A tuple of exact str objects can never be part of a reference cycle; the collector would
    // untrack it at its first pass anyway, after walking it once per collection until then.
    if (PyUnicode_CheckExact(word) && PyUnicode_CheckExact(tag)) PyObject_GC_UnTrack(triple);
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), triple);
  }
  return Triples{out.release()};
}

// Constructor arguments for pickling, and the generated repr: RegexpParser('NP: {<NN>}').
std::tuple<std::string> regexp_parser_args(const RegexpParser& p) { return {p.grammar()}; }

}  // namespace

PyObject* regexp_parser_type() {
  return Class<RegexpParser>("RegexpParser",
                             "A chunk parser: rules 'LABEL: {<tag><tag>...}' mark runs of tags "
                             "with IOB chunk tags.")
      .init<&RegexpParser::make>({{"grammar"}})
      .method<&regexp_parser_parse>("parse", {{"tokens"}},
                                    "Return a (word, tag, iob) triple per (word, tag) pair.")
      .pickle<&regexp_parser_args>()
      .type();
}

}  // namespace mv::py
