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
//   windows.arena() = {0, 1, 0, 1};            // the text, as ids
//   windows.insert_at(0);                      // {0, 1} => (0, true)
//   windows.insert_at(2);                      // {0, 1} => (0, false)
//   windows.id(0, 1);                          // => 1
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

// A set of id sequences of one fixed length k, numbered densely in order of first insertion.
// Keys of at most two ids are packed into one 64-bit integer (one probe, eight bytes a key).
// Longer keys live in an arena at starts[i]: either the keys' own storage (appended by insert)
// or a text the keys are windows of (insert_at), so that a window costs no copy.
class IdSeqTable {
 public:
  // keep_keys = false saves eight bytes a key for packed tables whose ids are only ever asked
  // for in bulk (unpack_all).
  explicit IdSeqTable(size_t k, bool keep_keys = true)
      : k_(k),
        keep_keys_(keep_keys),
        state_(std::make_unique<State>()),
        set_(0, Hash{state_.get(), k}, Eq{state_.get(), k}) {}
  IdSeqTable(const IdSeqTable& other) : IdSeqTable(other.k_, other.keep_keys_) {
    count_ = other.count_;
    state_->arena = other.state_->arena;
    state_->starts = other.state_->starts;
    state_->packed_keys = other.state_->packed_keys;
    packed_ = other.packed_;
    if (!packed()) {
      set_.reserve(state_->starts.size());
      for (uint32_t i = 0; i < state_->starts.size(); ++i) set_.insert(i);
    }
  }
  IdSeqTable& operator=(const IdSeqTable&) = delete;
  // The hash functors point at the heap state, which moves with the table.
  IdSeqTable(IdSeqTable&&) noexcept = default;
  IdSeqTable& operator=(IdSeqTable&&) noexcept = default;

  size_t k() const { return k_; }
  size_t size() const { return packed() ? count_ : state_->starts.size(); }
  // Forgets the keys numbered n and above of a packed table (those added since size() was n).
  void truncate(size_t n) {
    if (!packed() || count_ <= n) return;
    absl::erase_if(packed_, [n](const auto& entry) { return entry.second >= n; });
    if (keep_keys_) state_->packed_keys.resize(n);
    count_ = n;
  }
  // The text that insert_at reads windows from.
  std::vector<uint32_t>& arena() { return state_->arena; }
  const std::vector<uint32_t>& text() const { return state_->arena; }
  // Whether keys are packed integers (at most two ids) rather than positions in the text.
  bool packed_keys() const { return packed(); }
  // The position in the text of key i of an unpacked table.
  size_t start(uint32_t i) const { return state_->starts[i]; }
  // Frees the text once every window of a packed table has been inserted.
  void release_text() {
    if (packed()) std::vector<uint32_t>().swap(state_->arena);
  }

  // Every key's ids, key after key (k * size() ids).
  std::vector<uint32_t> unpack_all() const {
    std::vector<uint32_t> out(size() * k_);
    if (!packed()) {
      for (uint32_t i = 0; i < size(); ++i) {
        for (size_t j = 0; j < k_; ++j) out[i * k_ + j] = id(i, j);
      }
    } else if (k_ > 0) {
      for (const auto& [key, i] : packed_) {
        for (size_t j = 0; j < k_; ++j) out[i * k_ + j] = unpack(key, j);
      }
    }
    return out;
  }
  // The j-th id of key i (for a packed table only when it keeps its keys).
  uint32_t id(uint32_t i, size_t j) const {
    if (packed()) return unpack(state_->packed_keys[i], j);
    return state_->arena[state_->starts[i] + j];
  }
  uint32_t unpack(uint64_t key, size_t j) const {
    return k_ == 1 ? static_cast<uint32_t>(key)
                   : static_cast<uint32_t>(j == 0 ? key >> 32 : key & 0xffffffffu);
  }
  // Returns the number of the key equal to ids (k of them), or kNoId.
  uint32_t find(const uint32_t* ids) const {
    if (packed()) {
      auto it = packed_.find(pack(ids));
      return it == packed_.end() ? kNoId : it->second;
    }
    auto it = set_.find(Probe{ids});
    return it == set_.end() ? kNoId : *it;
  }
  // Starts loading the memory that a lookup of ids will touch (packed tables only), so that the
  // cache misses of several lookups overlap.
  void prefetch(const uint32_t* ids) const {
    if (packed()) packed_.prefetch(pack(ids));
  }
  // Returns (number, inserted): the key equal to ids, added when new. The number is kNoId when
  // the table is full.
  std::pair<uint32_t, bool> insert(const uint32_t* ids) {
    if (packed()) return insert_packed(ids);
    auto it = set_.find(Probe{ids});
    if (it != set_.end()) return {*it, false};
    if (size() >= kMaxIds) return {kNoId, false};
    auto& s = *state_;
    // A key that continues the last one added (as the windows of a text do) shares its ids.
    const size_t shared = k_ - 1;
    if (s.arena.size() >= shared && std::memcmp(s.arena.data() + s.arena.size() - shared, ids,
                                                shared * sizeof(uint32_t)) == 0) {
      s.arena.push_back(ids[k_ - 1]);
    } else {
      s.arena.insert(s.arena.end(), ids, ids + k_);
    }
    return add(s.arena.size() - k_);
  }
  // The same for the window of the text that starts at pos.
  std::pair<uint32_t, bool> insert_at(size_t pos) {
    if (packed()) return insert_packed(state_->arena.data() + pos);
    auto it = set_.find(Probe{state_->arena.data() + pos});
    if (it != set_.end()) return {*it, false};
    if (size() >= kMaxIds) return {kNoId, false};
    return add(pos);
  }

 private:
  struct State {
    std::vector<uint32_t> arena;
    std::vector<size_t> starts;
    std::vector<uint64_t> packed_keys;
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
      return std::memcmp(a, b, k * sizeof(uint32_t)) == 0;
    }
    bool operator()(uint32_t a, uint32_t b) const { return a == b; }
    bool operator()(uint32_t a, Probe b) const { return same(ids(a), b.ids); }
    bool operator()(Probe a, uint32_t b) const { return same(a.ids, ids(b)); }
  };

  bool packed() const { return k_ <= 2; }
  uint64_t pack(const uint32_t* ids) const {
    if (k_ == 0) return 0;
    if (k_ == 1) return ids[0];
    return (static_cast<uint64_t>(ids[0]) << 32) | ids[1];
  }
  std::pair<uint32_t, bool> insert_packed(const uint32_t* ids) {
    const uint64_t key = pack(ids);
    if (count_ >= kMaxIds) {
      auto it = packed_.find(key);
      return {it == packed_.end() ? kNoId : it->second, false};
    }
    auto [it, inserted] = packed_.try_emplace(key, static_cast<uint32_t>(count_));
    if (inserted) {
      ++count_;
      if (keep_keys_) state_->packed_keys.push_back(key);
    }
    return {it->second, inserted};
  }
  std::pair<uint32_t, bool> add(size_t start) {
    const auto id = static_cast<uint32_t>(state_->starts.size());
    state_->starts.push_back(start);
    set_.insert(id);
    return {id, true};
  }

  size_t k_;
  bool keep_keys_;
  size_t count_ = 0;  // keys of a packed table
  std::unique_ptr<State> state_;
  absl::flat_hash_set<uint32_t, Hash, Eq> set_;     // keys of three or more ids
  absl::flat_hash_map<uint64_t, uint32_t> packed_;  // keys of at most two ids
};

}  // namespace mv::lm
