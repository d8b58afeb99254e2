// Interned strings for the trainers and the sorted string tables of trained models.
//
// Trainers intern labels and feature names with mv::Interner: dense ids in first-seen order,
// the bytes copied once, so ids outlive the caller's buffers (training goes on after the
// Python objects are no longer looked at).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/interner.hpp"

namespace mv::classify {

// An immutable sorted list of distinct strings with their positions, looked up by hashing.
// Moving the table keeps every view valid.
//
//   SortedStrings t;  t.assign({"a", "b"});
//   t.find("b") => 1, t.find("c") => -1, t.at(0) => "a"
class SortedStrings {
 public:
  // Replaces the contents with `sorted` (ascending by bytes, distinct: the caller's promise).
  void assign(const std::vector<std::string_view>& sorted) {
    Interner table;
    table.reserve(sorted.size());
    for (std::string_view s : sorted) table.intern(s);
    table_ = std::move(table);
  }

  // Returns the position of s, or -1 when absent.
  int64_t find(std::string_view s) const {
    const uint32_t id = table_.find(s);
    return id == kNoId ? -1 : static_cast<int64_t>(id);
  }
  std::string_view at(size_t i) const { return table_.view(static_cast<uint32_t>(i)); }
  size_t size() const { return table_.size(); }
  bool empty() const { return table_.empty(); }

 private:
  Interner table_;
};

// Returns whether the strings are strictly ascending by bytes (sorted and distinct).
inline bool strictly_ascending(const std::vector<std::string_view>& v) {
  for (size_t i = 1; i < v.size(); ++i) {
    if (!(v[i - 1] < v[i])) return false;
  }
  return true;
}

}  // namespace mv::classify
