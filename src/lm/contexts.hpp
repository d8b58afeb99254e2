// The contexts of an n-gram model: sequences of k word ids, numbered densely in order of first
// insertion, that share their storage.
//
// A context of at most two ids is packed into one 64-bit key. A longer one is kept as a run of a
// sentence's ids in one arena after its "<s>" padding (id 0), which is not stored: the new
// windows of a sentence overlap, so each adds about one id to the arena, whatever the order.
// k = 3, the sentence a b c d counted (padded <s> <s> <s> a b c d </s>):
//
//   contexts  <s><s><s>   <s><s>a    <s>ab     abc       bcd
//   stored    pad 3       pad 2 @0   pad 1 @0  pad 0 @0  pad 0 @1     arena [a b c d]
//
// So the table grows with the distinct contexts and the text, never with their product with k.
#pragma once

#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>
#include <absl/types/span.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "lm/idseq.hpp"

namespace mv::lm {

class ContextTable {
 public:
  // Where a sentence's ids were last put in the arena: padded positions [lo, hi) of the
  // sentence sit at arena[at, at + hi - lo). Starts empty for each sentence.
  struct Run {
    size_t lo = 0, hi = 0;
    size_t at = 0;
    bool open = false;
  };
  // The sizes to go back to when a batch of insertions is dropped.
  struct Mark {
    size_t contexts;
    size_t arena;
  };

  explicit ContextTable(size_t k)
      : k_(k),
        packed_(k, /*keep_keys=*/false),
        state_(std::make_unique<State>(k)),
        set_(0, Hash{state_.get()}, Eq{state_.get()}) {}
  ContextTable(ContextTable&&) noexcept = default;
  ContextTable& operator=(ContextTable&&) noexcept = default;

  size_t k() const { return k_; }
  size_t size() const { return packed() ? packed_.size() : state_->keys.size(); }
  Mark mark() const { return {size(), state_->arena.size()}; }

  // Returns the number of the context equal to ids (k of them), or kNoId.
  uint32_t find(const uint32_t* ids) const {
    if (packed()) return packed_.find(ids);
    auto it = set_.find(Probe{ids});
    return it == set_.end() ? kNoId : *it;
  }

  // Starts loading the memory that insert_window(padded, p) will touch, where that is cheap.
  void prefetch_window(const uint32_t* padded, size_t p) const {
    if (packed()) packed_.prefetch(padded + (p - k_));
  }

  // Returns (number, inserted) for the window padded[p - k, p) of a padded sentence (k ids of
  // "<s>", then the sentence), k <= p. A new window keeps only its ids after the padding, in
  // the sentence's run. The number is kNoId when the table is full.
  std::pair<uint32_t, bool> insert_window(const uint32_t* padded, size_t p, Run& run) {
    const uint32_t* ids = padded + (p - k_);
    if (packed()) return packed_.insert(ids);
    auto it = set_.find(Probe{ids});
    if (it != set_.end()) return {*it, false};
    if (size() >= kMaxIds) return {kNoId, false};
    State& s = *state_;
    const size_t pad = p < 2 * k_ ? 2 * k_ - p : 0;
    const size_t q0 = p - k_ + pad;  // the window's first id after the padding
    size_t start = 0;
    if (q0 < p) {
      if (!run.open || q0 < run.lo || q0 > run.hi || s.arena.size() != run.at + (run.hi - run.lo)) {
        run = {q0, q0, s.arena.size(), true};
      }
      if (p > run.hi) {
        s.arena.insert(s.arena.end(), padded + run.hi, padded + p);
        run.hi = p;
      }
      start = run.at + (q0 - run.lo);
    }
    return add(start, pad);
  }

  // Returns (number, inserted) for a context given by its k ids (restoring state). A context
  // that continues the last one added shares its ids.
  std::pair<uint32_t, bool> insert(const uint32_t* ids) {
    if (packed()) return packed_.insert(ids);
    auto it = set_.find(Probe{ids});
    if (it != set_.end()) return {*it, false};
    if (size() >= kMaxIds) return {kNoId, false};
    State& s = *state_;
    size_t pad = 0;
    while (pad < k_ && ids[pad] == 0) ++pad;
    const size_t length = k_ - pad;
    size_t start = 0;
    if (length > 0) {
      const size_t shared = length - 1;
      if (shared > 0 && s.arena.size() >= shared &&
          std::memcmp(s.arena.data() + s.arena.size() - shared, ids + pad,
                      shared * sizeof(uint32_t)) == 0) {
        s.arena.push_back(ids[k_ - 1]);
      } else {
        s.arena.insert(s.arena.end(), ids + pad, ids + k_);
      }
      start = s.arena.size() - length;
    }
    return add(start, pad);
  }

  // Returns (number, inserted) for the context arena[start, start + k - pad) after pad "<s>"
  // (restoring state whose arena was set with set_arena). The caller checks the bounds.
  std::pair<uint32_t, bool> insert_stored(size_t start, size_t pad) {
    if (size() >= kMaxIds) return {kNoId, false};
    const uint64_t key = pack(pad == k_ ? 0 : start, pad);
    auto it = set_.find(Stored{key});
    if (it != set_.end()) return {*it, false};
    return add(pad == k_ ? 0 : start, pad);
  }

  // Forgets the contexts added since the mark was taken.
  void rollback(const Mark& m) {
    if (packed()) {
      packed_.truncate(m.contexts);
      return;
    }
    State& s = *state_;
    if (s.keys.size() <= m.contexts) return;
    absl::erase_if(set_, [&](uint32_t id) { return id >= m.contexts; });
    s.keys.resize(m.contexts);
    s.arena.resize(m.arena);
  }

  // Every context's ids, context after context (k * size() of them).
  std::vector<uint32_t> unpack_all() const {
    if (packed()) return packed_.unpack_all();
    std::vector<uint32_t> out(size() * k_);
    const State& s = *state_;
    for (size_t i = 0; i < s.keys.size(); ++i) {
      const size_t pad = pad_of(s.keys[i]);
      const size_t start = start_of(s.keys[i]);
      for (size_t j = pad; j < k_; ++j) out[i * k_ + j] = s.arena[start + j - pad];
    }
    return out;
  }

  // The shared storage of contexts longer than two ids, for saving state.
  bool shares_storage() const { return !packed(); }
  const std::vector<uint32_t>& arena() const { return state_->arena; }
  std::vector<uint32_t>& arena_for_restore() { return state_->arena; }
  size_t start(uint32_t i) const { return start_of(state_->keys[i]); }
  size_t pad(uint32_t i) const { return pad_of(state_->keys[i]); }

 private:
  // A key: the arena position of the ids after the padding (48 bits) and the padding length
  // (16 bits: contexts are only ever stored for orders that can be fitted, k < 1024).
  static uint64_t pack(size_t start, size_t pad) {
    return static_cast<uint64_t>(start) << 16 | static_cast<uint64_t>(pad);
  }
  static size_t start_of(uint64_t key) { return static_cast<size_t>(key >> 16); }
  static size_t pad_of(uint64_t key) { return static_cast<size_t>(key & 0xffff); }

  struct State {
    explicit State(size_t k) : k(k) {}
    size_t k;
    std::vector<uint32_t> arena;
    std::vector<uint64_t> keys;  // by context number
  };
  struct Probe {
    const uint32_t* ids;
  };
  struct Stored {
    uint64_t key;
  };
  // Equal sequences hash alike however they are stored: the hash takes the number of leading
  // "<s>" ids (padding, or "<s>" tokens after it) and the ids after them, hashed in bulk.
  static size_t hash_of(size_t zeros, const uint32_t* rest, size_t n) {
    return absl::HashOf(zeros, absl::Span<const uint32_t>(rest, n));
  }
  struct Hash {
    using is_transparent = void;
    const State* s;
    size_t of_key(uint64_t key) const {
      size_t zeros = pad_of(key);
      const uint32_t* a = s->arena.data() + start_of(key);
      size_t n = s->k - zeros;
      while (n > 0 && *a == 0) {
        ++a;
        --n;
        ++zeros;
      }
      return hash_of(zeros, a, n);
    }
    size_t operator()(uint32_t id) const { return of_key(s->keys[id]); }
    size_t operator()(Stored k) const { return of_key(k.key); }
    size_t operator()(Probe p) const {
      size_t zeros = 0;
      while (zeros < s->k && p.ids[zeros] == 0) ++zeros;
      return hash_of(zeros, p.ids + zeros, s->k - zeros);
    }
  };
  struct Eq {
    using is_transparent = void;
    const State* s;
    bool same(uint64_t key, const uint32_t* ids) const {
      const size_t pad = pad_of(key);
      for (size_t i = 0; i < pad; ++i) {
        if (ids[i] != 0) return false;
      }
      return pad == s->k || std::memcmp(ids + pad, s->arena.data() + start_of(key),
                                        (s->k - pad) * sizeof(uint32_t)) == 0;
    }
    bool same(uint64_t a, uint64_t b) const {
      const size_t pa = pad_of(a), pb = pad_of(b);
      for (size_t i = 0; i < s->k; ++i) {
        const uint32_t x = i < pa ? 0 : s->arena[start_of(a) + i - pa];
        const uint32_t y = i < pb ? 0 : s->arena[start_of(b) + i - pb];
        if (x != y) return false;
      }
      return true;
    }
    bool operator()(uint32_t a, uint32_t b) const { return a == b; }
    bool operator()(uint32_t a, Probe b) const { return same(s->keys[a], b.ids); }
    bool operator()(Probe a, uint32_t b) const { return same(s->keys[b], a.ids); }
    bool operator()(uint32_t a, Stored b) const { return same(s->keys[a], b.key); }
    bool operator()(Stored a, uint32_t b) const { return same(s->keys[b], a.key); }
  };

  bool packed() const { return k_ <= 2; }
  std::pair<uint32_t, bool> add(size_t start, size_t pad) {
    State& s = *state_;
    const auto id = static_cast<uint32_t>(s.keys.size());
    s.keys.push_back(pack(start, pad));
    set_.insert(id);
    return {id, true};
  }

  size_t k_;
  IdSeqTable packed_;  // contexts of at most two ids
  std::unique_ptr<State> state_;
  absl::flat_hash_set<uint32_t, Hash, Eq> set_;  // contexts of three or more ids
};

}  // namespace mv::lm
