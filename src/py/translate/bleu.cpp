// Python bindings of BLEU: conversion only.
#include "translate/bleu.hpp"

#include <optional>
#include <string_view>
#include <vector>

#include "py/frame/frame.hpp"

namespace mv::py {
namespace {

using Tokens = std::vector<std::string_view>;

// The stub type of a corpus parameter: a sequence of token sequences. A list type is invariant,
// so list[list[str]] (what a comprehension of str.split gives) is spelled out on its own.
constexpr const char* kTokenCorpus =
    "list[list[str]] | list[tuple[str, ...]] | list[list[str] | tuple[str, ...]] | "
    "tuple[list[str] | tuple[str, ...], ...]";

// A corpus is usually a list of lists of exact str: those are read in place, without the
// snapshot copies of the general sequence conversion (which a million tokens make costly).
// Anything else (tuples, subclasses, wrong types) goes through the general conversion, so the
// accepted values and the errors are the same either way.
bool load_corpus(PyObject* o, const char* name, std::vector<Tokens>& out, Keep& keep) {
  if (PyList_CheckExact(o)) {
    const Py_ssize_t n = PyList_Size(o);
    out.resize(static_cast<size_t>(n));
    bool fast = true;
    for (Py_ssize_t i = 0; i < n && fast; ++i) {
      PyObject* row = PyList_GetItem(o, i);
      if (!PyList_CheckExact(row)) {
        fast = false;
        break;
      }
      const Py_ssize_t m = PyList_Size(row);
      Tokens& tokens = out[static_cast<size_t>(i)];
      tokens.resize(static_cast<size_t>(m));
      for (Py_ssize_t j = 0; j < m; ++j) {
        PyObject* item = PyList_GetItem(row, j);
        if (!PyUnicode_CheckExact(item)) {
          fast = false;
          break;
        }
        Py_ssize_t size = 0;
        const char* p = PyUnicode_AsUTF8AndSize(item, &size);
        if (!p) {  // lone surrogates: the interpreter's own encoding error
          add_argument_note(name);
          return false;
        }
        tokens[static_cast<size_t>(j)] = std::string_view(p, static_cast<size_t>(size));
      }
    }
    if (fast) return true;
  }
  if (load(o, out, keep)) return true;
  add_argument_note(name);
  return false;
}

Result<double> bleu_score(Tokens candidate, Tokens reference, std::optional<uint64_t> max_n) {
  return translate::bleu_score(candidate, reference, max_n.value_or(4));
}

Result<double> corpus_bleu(PyObject* candidates, PyObject* references,
                           std::optional<uint64_t> max_n) {
  Keep keep;
  std::vector<Tokens> cands, refs;
  if (!load_corpus(candidates, "candidates", cands, keep)) return already_raised();
  if (!load_corpus(references, "references", refs, keep)) return already_raised();
  return translate::corpus_bleu(cands, refs, max_n.value_or(4));
}

}  // namespace

const PyMethodDef* bleu_score_function() {
  return function<&bleu_score>("bleu_score", {{"candidate"}, {"reference"}, {"max_n", "4"}},
                               "Compute BLEU score for one candidate against one reference.");
}

const PyMethodDef* corpus_bleu_function() {
  return function<&corpus_bleu>("corpus_bleu",
                                {{"candidates", nullptr, kTokenCorpus},
                                 {"references", nullptr, kTokenCorpus},
                                 {"max_n", "4"}},
                                "Compute corpus-level BLEU score.");
}

}  // namespace mv::py
