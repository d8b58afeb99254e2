// Binding helpers shared by the language-model and collocation classes: token sequences read
// in place from Python lists and tuples.
#pragma once

#include <Python.h>

#include <functional>
#include <string>
#include <string_view>

#include "py/frame/frame.hpp"

namespace mv::py {

// The UTF-8 bytes of a str; raises the conversion TypeError otherwise.
bool str_item(PyObject* o, std::string_view& out);

// A sequence argument read in place (exact list or tuple) or through a snapshot kept in `keep`.
struct SeqView {
  PyObject* seq = nullptr;
  bool is_list = false;
  Py_ssize_t size = 0;

  // Refuses a str, a set and non-sequences with the conversion TypeError.
  bool open(PyObject* o, Keep& keep);
  PyObject* operator[](Py_ssize_t i) const {
    return is_list ? PyList_GetItem(seq, i) : PyTuple_GetItem(seq, i);
  }
};

// Reads every str of the sequence o into a vector of views, valid while `keep` and o live.
// Adds the note naming the argument on failure.
template <class Vec>
bool load_words(PyObject* o, Vec& out, const char* name, Keep& keep) {
  SeqView seq;
  if (!seq.open(o, keep)) {
    add_argument_note(name);
    return false;
  }
  out.resize(static_cast<size_t>(seq.size));
  for (Py_ssize_t i = 0; i < seq.size; ++i) {
    if (!str_item(seq[i], out[static_cast<size_t>(i)])) {
      add_argument_note(name);
      return false;
    }
  }
  return true;
}

// Checks every sentence of `sentences` (a sequence of sequences of str); only when all are
// sound calls begin() and then count(tokens, n) for each sentence in order. The views in
// tokens are valid until count returns. Returns false with a Python exception set when the
// argument is bad, or when count returns false.
bool for_each_sentence(PyObject* sentences, const char* name, const std::function<void()>& begin,
                       const std::function<bool(const std::string_view*, size_t)>& count);

}  // namespace mv::py
