// Interned words and fixed-length id sequences: the counting engine behind the n-gram models
// and the collocation finders.
//
// Words are interned once into dense integer ids; a context or a window is then a sequence of
// ids, kept in one flat arena and keyed by its ids in a hash set. No joined string is ever
// built, so two different word sequences can never share a key.
//
//   Interner words;
//   uint32_t a = words.intern("a");           // 0
//   words.find("b");                           // kNoId
//
//   IdSeqTable windows(2);
//   std::vector<uint32_t>& ids = windows.arena();
//   ids = {0, 1, 0, 1};
//   windows.insert_at(0);                      // {0, 1} => key 0, new
//   windows.insert_at(2);                      // {0, 1} => key 0 again
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>
#include <absl/types/span.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mv::lm {

inline constexpr uint32_t kNoId = 0xffffffffu;
// The largest number of distinct words or keys a table holds; ids stay below kNoId.
inline constexpr uint64_t kMaxIds = 0xfffffff0u;

// Distinct strings numbered in order of first appearance.
class Interner {
 public:
  Interner() = default;
  Interner(const Interner& other) { *this = other; }
  Interner& operator=(const Interner& other) {
    if (this == &other) return *this;
    words_.clear();
    ids_.clear();
    ids_.reserve(other.words_.size());
    for (const std::string& w : other.words_) intern(w);
    return *this;
  }
  Interner(Interner&&) noexcept = default;  // deque nodes do not move: the views stay valid
  Interner& operator=(Interner&&) noexcept = default;

  // Returns the id of word, adding it when new; kNoId when the table is full.
  // intern("a") => 0, intern("b") => 1, intern("a") => 0
  uint32_t intern(std::string_view word) {
    auto it = ids_.find(word);
    if (it != ids_.end()) return it->second;
    if (words_.size() >= kMaxIds) return kNoId;
    const auto id = static_cast<uint32_t>(words_.size());
    words_.emplace_back(word);
    ids_.emplace(std::string_view(words_.back()), id);
    return id;
  }
  // Returns the id of word, or kNoId when it was never interned.
  uint32_t find(std::string_view word) const {
    auto it = ids_.find(word);
    return it == ids_.end() ? kNoId : it->second;
  }
  std::string_view word(uint32_t id) const { return words_[id]; }
  size_t size() const { return words_.size(); }
  // Drops the words with ids >= n (those added since size() was n).
  void truncate(size_t n) {
    while (words_.size() > n) {
      ids_.erase(std::string_view(words_.back()));
      words_.pop_back();
    }
  }

 private:
  std::deque<std::string> words_;  // stable addresses: the map's keys view into them
  absl::flat_hash_map<std::string_view, uint32_t> ids_;
};

// A set of id sequences of one fixed length k. Key i's ids live in the arena at starts[i]; the
// arena is either the keys' own storage (appended by insert) or a text the keys are windows of
// (insert_at). Keys are numbered densely in order of first insertion.
class IdSeqTable {
 public:
  explicit IdSeqTable(size_t k)
      : k_(k),
        state_(std::make_unique<State>()),
        set_(0, Hash{state_.get(), k}, Eq{state_.get(), k}) {}
  IdSeqTable(const IdSeqTable& other) : IdSeqTable(other.k_) {
    state_->arena = other.state_->arena;
    state_->starts = other.state_->starts;
    packed_ = other.packed_;
    set_.reserve(state_->starts.size());
    if (k_ > 2) {
      for (uint32_t i = 0; i < state_->starts.size(); ++i) set_.insert(i);
    }
  }
  IdSeqTable& operator=(const IdSeqTable&) = delete;
  // The hash functors point at the heap state, which moves with the table.
  IdSeqTable(IdSeqTable&&) noexcept = default;
  IdSeqTable& operator=(IdSeqTable&&) noexcept = default;

  size_t k() const { return k_; }
  size_t size() const { return state_->starts.size(); }
  std::vector<uint32_t>& arena() { return state_->arena; }
  const std::vector<uint32_t>& arena() const { return state_->arena; }

  // The ids of key i.
  absl::Span<const uint32_t> key(uint32_t i) const {
    return absl::Span<const uint32_t>(state_->arena.data() + state_->starts[i], k_);
  }
  // Returns the number of the key equal to ids (k of them), or kNoId.
  uint32_t find(const uint32_t* ids) const {
    if (k_ <= 2) {
      auto it = packed_.find(pack(ids));
      return it == packed_.end() ? kNoId : it->second;
    }
    auto it = set_.find(Probe{ids});
    return it == set_.end() ? kNoId : *it;
  }
  // Returns (number, inserted): the key equal to ids, appended to the arena when new. The
  // number is kNoId when the table is full.
  std::pair<uint32_t, bool> insert(const uint32_t* ids) {
    if (k_ <= 2) return insert_packed(ids, state_->arena.size(), true);
    auto it = set_.find(Probe{ids});
    if (it != set_.end()) return {*it, false};
    if (size() >= kMaxIds) return {kNoId, false};
    auto& s = *state_;
    const auto start = s.arena.size();
    s.arena.insert(s.arena.end(), ids, ids + k_);
    return add(start);
  }
  // The same for the window of the arena that starts at pos; nothing is copied.
  std::pair<uint32_t, bool> insert_at(size_t pos) {
    if (k_ <= 2) return insert_packed(state_->arena.data() + pos, pos, false);
    auto it = set_.find(Probe{state_->arena.data() + pos});
    if (it != set_.end()) return {*it, false};
    if (size() >= kMaxIds) return {kNoId, false};
    return add(pos);
  }
  void reserve(size_t n) {
    state_->starts.reserve(n);
    if (k_ <= 2) {
      packed_.reserve(n);
    } else {
      set_.reserve(n);
    }
  }

 private:
  struct State {
    std::vector<uint32_t> arena;
    std::vector<size_t> starts;
  };
  // A sequence being looked up, not yet a key.
  struct Probe {
    const uint32_t* ids;
  };
  struct Hash {
    using is_transparent = void;
    const State* s;
    size_t k;
    size_t operator()(uint32_t key) const { return of(s->arena.data() + s->starts[key]); }
    size_t operator()(Probe p) const { return of(p.ids); }
    size_t of(const uint32_t* ids) const {
      return absl::HashOf(absl::Span<const uint32_t>(ids, k));
    }
  };
  struct Eq {
    using is_transparent = void;
    const State* s;
    size_t k;
    const uint32_t* ids(uint32_t key) const { return s->arena.data() + s->starts[key]; }
    bool same(const uint32_t* a, const uint32_t* b) const {
      return k == 0 || std::memcmp(a, b, k * sizeof(uint32_t)) == 0;
    }
    bool operator()(uint32_t a, uint32_t b) const { return a == b; }
    bool operator()(uint32_t a, Probe b) const { return same(ids(a), b.ids); }
    bool operator()(Probe a, uint32_t b) const { return same(a.ids, ids(b)); }
  };

  // Keys of at most two ids are packed into one 64-bit integer: one probe, no indirection.
  uint64_t pack(const uint32_t* ids) const {
    if (k_ == 0) return 0;
    if (k_ == 1) return ids[0];
    return (static_cast<uint64_t>(ids[0]) << 32) | ids[1];
  }
  std::pair<uint32_t, bool> insert_packed(const uint32_t* ids, size_t start, bool copy) {
    const auto id = static_cast<uint32_t>(state_->starts.size());
    if (id >= kMaxIds) {
      auto it = packed_.find(pack(ids));
      return {it == packed_.end() ? kNoId : it->second, false};
    }
    auto [it, inserted] = packed_.try_emplace(pack(ids), id);
    if (!inserted) return {it->second, false};
    if (copy) state_->arena.insert(state_->arena.end(), ids, ids + k_);
    state_->starts.push_back(start);
    return {id, true};
  }

  std::pair<uint32_t, bool> add(size_t start) {
    const auto id = static_cast<uint32_t>(state_->starts.size());
    state_->starts.push_back(start);
    set_.insert(id);
    return {id, true};
  }

  size_t k_;
  std::unique_ptr<State> state_;
  absl::flat_hash_set<uint32_t, Hash, Eq> set_;  // keys of three or more ids
  absl::flat_hash_map<uint64_t, uint32_t> packed_;  // keys of at most two ids
};

}  // namespace mv::lm
