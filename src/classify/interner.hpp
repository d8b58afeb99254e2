// String interning for the trainers: each distinct string gets a dense id in first-seen order,
// and the bytes are copied once into an arena so that ids outlive the caller's buffers (training
// goes on after the Python objects are no longer looked at).
//
//   Interner labels;
//   labels.intern("pos") => 0, labels.intern("neg") => 1, labels.intern("pos") => 0
//   labels.view(1) => "neg"
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"

namespace mv::classify {

class Interner {
 public:
  Interner() = default;
  // Views point into the arena, so an interner is never copied.
  Interner(const Interner&) = delete;
  Interner& operator=(const Interner&) = delete;
  Interner(Interner&&) noexcept = default;
  Interner& operator=(Interner&&) noexcept = default;

  // Returns the id of s, adding it when new. "a", "b", "a" => 0, 1, 0
  uint32_t intern(std::string_view s) {
    auto it = ids_.find(s);
    if (it != ids_.end()) return it->second;
    const std::string_view owned = store(s);
    const auto id = static_cast<uint32_t>(views_.size());
    views_.push_back(owned);
    ids_.emplace(owned, id);
    return id;
  }

  // Returns the id of s, or -1 when s was never interned.
  int64_t find(std::string_view s) const {
    auto it = ids_.find(s);
    return it == ids_.end() ? -1 : static_cast<int64_t>(it->second);
  }

  // Returns the string of an id.
  std::string_view view(uint32_t id) const { return views_[id]; }
  size_t size() const { return views_.size(); }
  // Returns every id ordered by its string's UTF-8 bytes. {"b", "a"} => [1, 0]
  std::vector<uint32_t> sorted_ids() const {
    std::vector<uint32_t> order(views_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return views_[a] < views_[b]; });
    return order;
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;

  std::string_view store(std::string_view s) {
    if (s.empty()) return {};
    if (s.size() > kBlock / 4) {
      // Long strings get a block of their own, so blocks are never mostly empty.
      blocks_.push_back(std::make_unique<char[]>(s.size()));
      std::memcpy(blocks_.back().get(), s.data(), s.size());
      return {blocks_.back().get(), s.size()};
    }
    if (left_ < s.size()) {
      blocks_.push_back(std::make_unique<char[]>(kBlock));
      // Keep the current block last: the long-string branch above may have pushed after it.
      cursor_ = blocks_.back().get();
      left_ = kBlock;
    }
    std::memcpy(cursor_, s.data(), s.size());
    std::string_view out(cursor_, s.size());
    cursor_ += s.size();
    left_ -= s.size();
    return out;
  }

  absl::flat_hash_map<std::string_view, uint32_t> ids_;
  std::vector<std::string_view> views_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cursor_ = nullptr;
  size_t left_ = 0;
};

// An immutable sorted list of distinct strings with their positions, looked up by hashing.
// The bytes live in one heap buffer, so moving the table keeps every view valid.
//
//   SortedStrings t;  t.assign({"a", "b"});
//   t.find("b") => 1, t.find("c") => -1, t.at(0) => "a"
class SortedStrings {
 public:
  SortedStrings() = default;
  SortedStrings(const SortedStrings&) = delete;
  SortedStrings& operator=(const SortedStrings&) = delete;
  SortedStrings(SortedStrings&&) noexcept = default;
  SortedStrings& operator=(SortedStrings&&) noexcept = default;

  // Replaces the contents with `sorted` (ascending by bytes, distinct: the caller's promise).
  void assign(const std::vector<std::string_view>& sorted) {
    size_t total = 0;
    for (std::string_view s : sorted) total += s.size();
    bytes_ = std::make_unique<char[]>(total == 0 ? 1 : total);
    offsets_.assign(sorted.size() + 1, 0);
    index_.clear();
    index_.reserve(sorted.size());
    size_t at = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (!sorted[i].empty()) std::memcpy(bytes_.get() + at, sorted[i].data(), sorted[i].size());
      at += sorted[i].size();
      offsets_[i + 1] = at;
    }
    for (size_t i = 0; i < sorted.size(); ++i)
      index_.emplace(at_index(i), static_cast<uint32_t>(i));
  }

  // Returns the position of s, or -1 when absent.
  int64_t find(std::string_view s) const {
    auto it = index_.find(s);
    return it == index_.end() ? -1 : static_cast<int64_t>(it->second);
  }
  std::string_view at(size_t i) const { return at_index(i); }
  size_t size() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  bool empty() const { return size() == 0; }

 private:
  std::string_view at_index(size_t i) const {
    return {bytes_.get() + offsets_[i], offsets_[i + 1] - offsets_[i]};
  }

  std::unique_ptr<char[]> bytes_;
  std::vector<size_t> offsets_;
  absl::flat_hash_map<std::string_view, uint32_t> index_;
};

// Returns whether the strings are strictly ascending by bytes (sorted and distinct).
inline bool strictly_ascending(const std::vector<std::string_view>& v) {
  for (size_t i = 1; i < v.size(); ++i) {
    if (!(v[i - 1] < v[i])) return false;
  }
  return true;
}

}  // namespace mv::classify
