// Python lists of str from token sinks, shared by the tokenizer bindings: a scanner writes
// straight into a list, spans become the strs of their text, and collected tokens (views, or a
// table of distinct tokens for a long text) cross as a list of str.
#pragma once

#include <string_view>
#include <vector>

#include "py/frame/frame.hpp"
#include "tokenize/sink.hpp"

namespace mv::py {

// A sink that adds each token of text to a list under construction; after a failure it ignores
// the rest and ok is false (the exception set).
struct StrListSink {
  std::string_view text;
  StrListBuilder& out;
  bool ok = true;
  void operator()(size_t begin, size_t end) {
    if (ok) ok = out.add(std::string_view(text.data() + begin, end - begin));
  }
};

// The list of the tokens scan(text, sink) hands over; expected is their exact number or
// StrListBuilder::kUnknown. nullptr with an exception set on failure.
template <class Scan>
PyObject* scanned_list(std::string_view text, size_t expected, Scan&& scan) {
  StrListBuilder out(text, expected);
  if (!out.ok()) return nullptr;
  StrListSink sink{text, out};
  scan(text, sink);
  return sink.ok ? out.finish() : nullptr;
}

// The strs of the pieces of text at spans.
inline PyObject* span_list(std::string_view text, const std::vector<Span>& spans) {
  return scanned_list(text, spans.size(), [&](std::string_view, StrListSink& sink) {
    for (auto [a, b] : spans) sink(a, b);
  });
}

// The str of every distinct token of a table, holding beforehand every reference the lists
// will take: one reference count update per distinct token instead of one per list item, so
// filling a list touches only the list. Lists must be made in token order, each covering the
// tokens right after the previous one; references never handed out are given back.
class DistinctStrings {
 public:
  explicit DistinctStrings(const tokenize::TokenTable& table) : table_(table) {}
  DistinctStrings(const DistinctStrings&) = delete;
  DistinctStrings& operator=(const DistinctStrings&) = delete;
  ~DistinctStrings() {
    if (strs_.size() == table_.distinct.size()) {
      for (size_t i = placed_; i < table_.index.size(); ++i) Py_DECREF(strs_[table_.index[i]]);
    } else {
      // make() failed part way, before any list: take back what was added.
      for (size_t k = 0; k < strs_.size(); ++k) {
        Py_SET_REFCNT(strs_[k], Py_REFCNT(strs_[k]) - static_cast<Py_ssize_t>(table_.count[k]));
      }
    }
    for (PyObject* o : strs_) Py_DECREF(o);
  }

  // Creates the strings; false with the exception set on failure.
  bool make() {
    strs_.reserve(table_.distinct.size());
    for (size_t i = 0; i < table_.distinct.size(); ++i) {
      PyObject* s = str_from(table_.distinct[i]);
      if (!s) return false;
      // The interpreter lock is held, so nothing else changes the count meanwhile. A shared
      // cached str (one-character strings) simply gains the references as well.
      Py_SET_REFCNT(s, Py_REFCNT(s) + static_cast<Py_ssize_t>(table_.count[i]));
      strs_.push_back(s);
    }
    return true;
  }

  // A list of the strings of the next end - begin tokens (begin must be where the previous
  // list ended). nullptr with an exception set on failure.
  PyObject* list(size_t begin, size_t end) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(end - begin));
    if (!list) return nullptr;
    for (size_t i = begin; i < end; ++i) {
      PyList_SetItem(list, static_cast<Py_ssize_t>(i - begin), strs_[table_.index[i]]);
    }
    placed_ = end;
    return list;
  }

 private:
  const tokenize::TokenTable& table_;
  std::vector<PyObject*> strs_;
  size_t placed_ = 0;  // tokens handed to lists so far
};

// A list of str of every token of the table. nullptr with an exception set on failure.
inline PyObject* token_list(const tokenize::TokenTable& table) {
  DistinctStrings strs(table);
  if (!strs.make()) return nullptr;
  return strs.list(0, table.index.size());
}

template <>
struct Caster<tokenize::CollectedTokens> {
  static std::string py_name() { return "list[str]"; }
  static PyObject* cast(const tokenize::CollectedTokens& tokens) {
    if (tokens.interned) return token_list(tokens.table);
    return list_of_str(tokens.views.data(), tokens.views.size());
  }
};

}  // namespace mv::py
