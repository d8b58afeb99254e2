// Python strings made from UTF-8 bytes, and lists of them built without intermediate copies.
//
// Real text repeats its words, so the lists a tokenizer returns share one str object per
// distinct token: "the cat and the dog" => ["the", "cat", "and", "the", "dog"] with both "the"
// the same object. The sharing goes through a token table (tokenize/token_table.hpp): the
// tokens are interned without touching Python, then one str is made per distinct token.
#pragma once

#include <Python.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "tokenize/token_table.hpp"

namespace mv::py {

// One str per ASCII character, made when the module is initialised.
extern PyObject* g_ascii_chars[128];
bool init_ascii_chars();
PyObject* decode_str(std::string_view s);

// Returns a new str holding the UTF-8 bytes s (nullptr with an exception set).
inline PyObject* str_from(std::string_view s) {
  if (s.size() == 1 && static_cast<unsigned char>(s[0]) < 0x80) {
    PyObject* o = g_ascii_chars[static_cast<unsigned char>(s[0])];
    Py_INCREF(o);
    return o;
  }
  return decode_str(s);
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

// Builds a list of str from pieces of one text, in order. With a known count the list is made
// at once and filled in place; otherwise short texts append and long texts collect the strings
// and make the list at the end. Long texts intern their pieces into a token table and make the
// list from it at the end (one str per distinct piece), so every piece added must stay valid
// until finish().
//
//   StrListBuilder out(text, count);
//   for (...) if (!out.add(piece)) return nullptr;
//   return out.finish();
class StrListBuilder {
 public:
  // expected: the exact number of pieces, or kUnknown.
  static constexpr size_t kUnknown = static_cast<size_t>(-1);

  StrListBuilder(std::string_view text, size_t expected)
      : StrListBuilder(text.size() >= kShareFrom, expected, text.size() / 6) {}

  // share: whether repeated tokens share one str; estimate: a guess at an unknown count.
  StrListBuilder(bool share, size_t expected, size_t estimate = 0) {
    if (share || expected == kUnknown) {
      init_slow(share, expected, estimate);
    } else {
      expected_ = static_cast<Py_ssize_t>(expected);
      list_ = PyList_New(expected_);
    }
  }
  StrListBuilder(const StrListBuilder&) = delete;
  StrListBuilder& operator=(const StrListBuilder&) = delete;
  ~StrListBuilder() { Py_XDECREF(list_); }

  // False when the list could not be made (exception set).
  bool ok() const { return list_ != nullptr || large_; }

  // Appends a str of the bytes s, which must stay valid until finish(); false with an exception
  // set on failure.
  bool add(std::string_view s) {
    if (!large_ && !append_) {  // a short text with a known count: fill in place
      PyObject* o = str_from(s);
      if (!o) return false;
      if (n_ >= expected_) return count_mismatch(o);
      PyList_SetItem(list_, n_++, o);
      return true;
    }
    return add_slow(s);
  }

  // The finished list (a new reference), or nullptr with an exception set.
  PyObject* finish() {
    if (list_ && (append_ || n_ == expected_)) return std::exchange(list_, nullptr);
    return finish_slow();
  }

 private:
  static constexpr size_t kShareFrom = 512;  // shorter texts do not pay for the table

  struct Large {
    explicit Large(size_t count) : interner(count) {}
    tokenize::TokenInterner interner;
  };

  void init_slow(bool share, size_t expected, size_t estimate);
  bool add_slow(std::string_view s);
  PyObject* finish_slow();
  bool count_mismatch(PyObject* o);

  PyObject* list_ = nullptr;
  Py_ssize_t expected_ = 0;
  Py_ssize_t n_ = 0;
  bool append_ = false;
  bool known_ = false;  // expected_ is the exact count
  std::unique_ptr<Large> large_;
};

}  // namespace mv::py
