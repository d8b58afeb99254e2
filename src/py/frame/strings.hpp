// Python strings made from UTF-8 bytes, and lists of them built without intermediate copies.
//
// Real text repeats its words, so the lists a tokenizer returns share one str object per
// distinct short token: "the cat and the dog" => ["the", "cat", "and", "the", "dog"] with both
// "the" the same object.
#pragma once

#include <Python.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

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

// The strs of one conversion, shared between the equal items of the lists it builds: real text
// repeats its words thousands of times, and one more reference is far cheaper than creating,
// filling and later freeing a str. The table lives only for one conversion, so nothing
// outlives the call. It is filled one of two ways:
//
// - By bytes, as pieces come (get): identical short strings share one str. The table only
//   borrows them (the lists under construction own them). Long or late strings bypass it,
//   which bounds its size, and a stream whose strings rarely repeat (identifiers, random text)
//   stops probing after the first window in which fewer than a quarter of the lookups hit.
// - By id, for strings interned beforehand without the interpreter lock (make_all): one str
//   per distinct string, holding beforehand every reference its lists will take, so that
//   filling a list (list) touches only the list. Lists come in index order, each covering the
//   items right after the previous one; references never handed out are given back.
//
//   SharedStrs strs(n);  strs.get("the") == strs.get("the")
//   SharedStrs strs;  strs.make_all(distinct, uses, index);  strs.list(0, index.size())
class SharedStrs {
 public:
  static constexpr size_t kMaxLen = 16;
  static constexpr size_t kMaxEntries = size_t{1} << 14;
  static constexpr uint32_t kWindow = 4096;

  // count is the number of strings get will be asked for; short lists get a table to match.
  explicit SharedStrs(size_t count = 0) : count_(count) {}
  SharedStrs(const SharedStrs&) = delete;
  SharedStrs& operator=(const SharedStrs&) = delete;
  ~SharedStrs() {
    if (strs_.empty()) return;
    if (strs_.size() == uses_.size()) {
      for (size_t i = placed_; i < index_.size(); ++i) Py_DECREF(strs_[index_[i]]);
    } else {
      // make_all failed part way, before any list: take back what was added.
      for (size_t k = 0; k < strs_.size(); ++k) {
        Py_SET_REFCNT(strs_[k], Py_REFCNT(strs_[k]) - static_cast<Py_ssize_t>(uses_[k]));
      }
    }
    for (PyObject* o : strs_) Py_DECREF(o);
  }

  // A new reference to a str holding s, shared with earlier identical strings. Every reference
  // handed out must stay owned (by a list under construction) until the table is gone: the
  // table keeps borrowed pointers only.
  PyObject* get(std::string_view s) {
    // One-byte strings come from the shared ASCII table in str_from.
    if (off_ || s.size() > kMaxLen || s.size() < 2) return str_from(s);
    if (++lookups_ == kWindow) {
      off_ = hits_ * 4 < kWindow;
      lookups_ = hits_ = 0;
    }
    const size_t n = s.size();
    const char* p = s.data();
    // Fixed-size loads that stay inside the string and together cover every byte; with the
    // length they identify the string exactly.
    uint64_t a, b = 0;
    if (n >= 8) {
      a = load<uint64_t>(p);
      b = load<uint64_t>(p + n - 8);
    } else if (n >= 4) {
      a = load<uint32_t>(p) | (uint64_t{load<uint32_t>(p + n - 4)} << 32);
    } else {
      a = uint64_t{static_cast<unsigned char>(p[0])} |
          (uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
          (uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
    }
    const uint64_t h = hash(a, b, n);
    if (slots_.empty()) slots_.resize(std::bit_ceil(std::clamp<size_t>(2 * count_, 16, kInitial)));
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.obj) {
        // The new reference goes to the caller's list; the slot only borrows it, which is
        // safe because that list (or the pending vector) keeps the str alive as long as the
        // table is in use.
        PyObject* o = str_from(s);
        if (!o || used_ >= kMaxEntries) return o;
        slot = Slot{a, b, static_cast<uint32_t>(n), o};
        if (++used_ * 2 > slots_.size()) grow();
        return o;
      }
      if (slot.a == a && slot.b == b && slot.len == n) {
        ++hits_;
        Py_INCREF(slot.obj);
        return slot.obj;
      }
    }
  }

  // Creates the str of every distinct string, distinct[k] to be used uses[k] times by the items
  // index (ids into distinct). The spans must outlive the table. False with the exception set
  // on failure.
  bool make_all(std::span<const std::string_view> distinct, std::span<const uint64_t> uses,
                std::span<const uint32_t> index) {
    uses_ = uses;
    index_ = index;
    strs_.reserve(distinct.size());
    for (size_t i = 0; i < distinct.size(); ++i) {
      PyObject* s = str_from(distinct[i]);
      if (!s) return false;
      // The interpreter lock is held, so nothing else changes the count meanwhile. A shared
      // cached str (one-character strings) simply gains the references as well.
      Py_SET_REFCNT(s, Py_REFCNT(s) + static_cast<Py_ssize_t>(uses[i]));
      strs_.push_back(s);
    }
    return true;
  }

  // A list of the strs of items [begin, end) of the index (begin must be where the previous
  // list ended). nullptr with an exception set on failure.
  PyObject* list(size_t begin, size_t end) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(end - begin));
    if (!list) return nullptr;
    for (size_t i = begin; i < end; ++i) {
      PyList_SetItem(list, static_cast<Py_ssize_t>(i - begin), strs_[index_[i]]);
    }
    placed_ = end;
    return list;
  }

 private:
  static constexpr size_t kInitial = 1024;
  struct Slot {
    uint64_t a = 0, b = 0;
    uint32_t len = 0;
    PyObject* obj = nullptr;
  };

  template <class T>
  static T load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  static uint64_t hash(uint64_t a, uint64_t b, size_t n) {
    uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull) ^ n) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
  }

  void grow() {
    if (slots_.size() >= 2 * kMaxEntries) return;
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (!s.obj) continue;
      const uint64_t h = hash(s.a, s.b, s.len);
      size_t i = h & mask;
      while (slots_[i].obj) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  // By bytes.
  size_t count_;
  std::vector<Slot> slots_;
  size_t used_ = 0;
  uint32_t lookups_ = 0;
  uint32_t hits_ = 0;
  bool off_ = false;
  // By id: the owned strs (with their prepaid references), the uses and index they serve, and
  // the items handed to lists so far.
  std::vector<PyObject*> strs_;
  std::span<const uint64_t> uses_;
  std::span<const uint32_t> index_;
  size_t placed_ = 0;
};

// Builds a list of str from pieces of one text, in order. With a known count the list is made
// at once and filled in place; otherwise short texts append and long texts collect the strings
// and make the list at the end. Long texts share repeated tokens through a SharedStrs.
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
  ~StrListBuilder() {
    Py_XDECREF(list_);
    if (large_) release_pending();
  }

  // False when the list could not be made (exception set).
  bool ok() const { return list_ != nullptr || collecting_; }

  // Appends a str of the bytes s; false with an exception set on failure.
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
    explicit Large(size_t count) : cache(count) {}
    SharedStrs cache;
    std::vector<PyObject*> pending;
  };

  void init_slow(bool share, size_t expected, size_t estimate);
  bool add_slow(std::string_view s);
  PyObject* finish_slow();
  void release_pending();
  bool count_mismatch(PyObject* o);

  PyObject* list_ = nullptr;
  Py_ssize_t expected_ = 0;
  Py_ssize_t n_ = 0;
  bool append_ = false;
  bool collecting_ = false;  // strings gathered in large_->pending, the list made at the end
  std::unique_ptr<Large> large_;
};

}  // namespace mv::py
