// Python lists of str from token tables, shared by the binding files that return long token
// lists: each distinct token becomes one str that every equal token of the list refers to, so
// a long result costs one string allocation per distinct word.
#pragma once

#include <vector>

#include "frame/frame.hpp"
#include "tokenize/token_table.hpp"

namespace mv::py {

// The str of every distinct token of a table, as owned references.
class DistinctStrings {
 public:
  DistinctStrings() = default;
  DistinctStrings(const DistinctStrings&) = delete;
  DistinctStrings& operator=(const DistinctStrings&) = delete;
  ~DistinctStrings() {
    for (PyObject* o : strs_) Py_DECREF(o);
  }

  // Creates the strings; false with the exception set on failure.
  bool make(const tokenize::TokenTable& table) {
    strs_.reserve(table.distinct.size());
    for (std::string_view t : table.distinct) {
      PyObject* s = str_from(t);
      if (!s) return false;
      strs_.push_back(s);
    }
    return true;
  }

  // A list of the strings of tokens [begin, end) of the table. nullptr with an exception set
  // on failure.
  PyObject* list(const tokenize::TokenTable& table, size_t begin, size_t end) const {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(end - begin));
    if (!list) return nullptr;
    for (size_t i = begin; i < end; ++i) {
      PyObject* s = strs_[table.index[i]];
      Py_INCREF(s);
      PyList_SetItem(list, static_cast<Py_ssize_t>(i - begin), s);
    }
    return list;
  }

 private:
  std::vector<PyObject*> strs_;
};

// A list of str of every token of the table. nullptr with an exception set on failure.
inline PyObject* token_list(const tokenize::TokenTable& table) {
  DistinctStrings strs;
  if (!strs.make(table)) return nullptr;
  return strs.list(table, 0, table.index.size());
}

}  // namespace mv::py
