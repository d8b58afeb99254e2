// String interning: each distinct string gets a dense id in first-seen order, and its bytes are
// copied once into an arena, so that ids and views outlive the caller's buffers and stay valid
// when the interner is moved.
//
//   Interner words;
//   words.intern("a") => 0, words.intern("b") => 1, words.intern("a") => 0
//   words.find("b") => 1, words.find("c") => kNoId, words.view(1) => "b"
//
// The table is open-addressed and kept at most half full. A slot holds the first 16 bytes of
// its string (zero-padded) with the size, so a string of up to 16 bytes is found again without
// reading the arena; longer ones are compared with their stored copy. The hash is seeded once
// per process, so crafted inputs cannot make every string collide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace mv {

inline constexpr uint32_t kNoId = 0xffffffffu;
// The largest number of distinct strings an interner holds; ids stay below kNoId.
inline constexpr uint64_t kMaxIds = 0xfffffff0u;

// Bytes of strings appended one after another into blocks that never move.
class StringArena {
 public:
  StringArena() = default;
  StringArena(const StringArena&) = delete;
  StringArena& operator=(const StringArena&) = delete;
  StringArena(StringArena&& other) noexcept { *this = std::move(other); }
  StringArena& operator=(StringArena&& other) noexcept {
    if (this == &other) return *this;
    blocks_ = std::move(other.blocks_);
    cursor_ = std::exchange(other.cursor_, nullptr);
    left_ = std::exchange(other.left_, 0);
    other.blocks_.clear();
    return *this;
  }

  // Returns a copy of s that lives as long as the arena.
  std::string_view store(std::string_view s);
  void clear() {
    blocks_.clear();
    cursor_ = nullptr;
    left_ = 0;
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cursor_ = nullptr;
  size_t left_ = 0;
};

namespace detail {

inline uint64_t read64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline uint64_t mix(uint64_t a, uint64_t b) {
  const unsigned __int128 r =
      static_cast<unsigned __int128>(a ^ 0x2d358dccaa6c78a5ull) * (b ^ 0x8bb84b93962eacc9ull);
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

// Bytes kept of the 8-byte word at offset 0 or 8 of a string of n bytes.
inline uint64_t keep_mask(size_t n, size_t offset) {
  if (n <= offset) return 0;
  const size_t k = n - offset;
  return k >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * k)) - 1;
}

// The hash of a string's first 16 bytes (zero-padded) and its size.
inline uint64_t head_hash(uint64_t head, uint64_t tail, size_t n, uint64_t seed) {
  return mix(head ^ seed, tail ^ (uint64_t{n} << 40));
}

// The key of a string: its first 16 bytes zero-padded (with the size this determines a string
// of up to 16 bytes), and a hash that also covers the bytes past the first 16.
struct InternKey {
  uint64_t head;
  uint64_t tail;
  uint64_t hash;
  uint32_t size;

  [[gnu::always_inline]] InternKey(const char* p, size_t n, const char* limit, uint64_t seed) {
    if (limit - p >= 16) {
      // Little-endian loads: the string's bytes are the low ones of each word.
      head = read64(p) & keep_mask(n, 0);
      tail = read64(p + 8) & keep_mask(n, 8);
    } else {
      char buf[16] = {};
      if (n > 0) std::memcpy(buf, p, n < 16 ? n : 16);
      head = read64(buf);
      tail = read64(buf + 8);
    }
    hash = head_hash(head, tail, n, seed);
    if (n > 16) hash = long_hash(hash, p, n, seed);
    size = static_cast<uint32_t>(n < UINT32_MAX ? n : UINT32_MAX);
  }
  // Folds the bytes past the first 16 into the hash.
  static uint64_t long_hash(uint64_t hash, const char* p, size_t n, uint64_t seed);
};

}  // namespace detail

class Interner {
 public:
  Interner() = default;
  // A copy interns the same strings in the same order into its own arena.
  Interner(const Interner& other);
  Interner& operator=(const Interner& other);
  Interner(Interner&& other) noexcept { *this = std::move(other); }
  Interner& operator=(Interner&& other) noexcept {
    if (this == &other) return *this;
    views_ = std::move(other.views_);
    slots_ = std::move(other.slots_);
    arena_ = std::move(other.arena_);
    mask_ = std::exchange(other.mask_, 0);
    seed_ = std::exchange(other.seed_, 0);
    other.views_.clear();
    other.slots_.clear();
    return *this;
  }

  // Returns the id of s, adding it when new; kNoId when the interner is full.
  uint32_t intern(std::string_view s) { return intern(s, s.data() + s.size()); }
  // The same for a string that lies in readable memory ending at limit (the end of its text):
  // its key is then read with whole-word loads even when it is short.
  [[gnu::always_inline]] uint32_t intern(std::string_view s, const char* limit) {
    if (slots_.empty()) [[unlikely]]
      rehash(kMinSlots);
    const Key k(s.data(), s.size(), limit, seed_);
    const size_t i = probe(k, s);
    if (slots_[i].id != 0) return slots_[i].id - 1;
    return insert(k, s, i);
  }
  // Returns the id of s, or kNoId when s was never interned.
  uint32_t find(std::string_view s) const {
    if (slots_.empty()) return kNoId;
    const Key k(s.data(), s.size(), s.data() + s.size(), seed_);
    const Slot& slot = slots_[probe(k, s)];
    return slot.id == 0 ? kNoId : slot.id - 1;
  }

  // Returns the string of an id.
  std::string_view view(uint32_t id) const { return views_[id]; }
  // Every string, by id.
  const std::vector<std::string_view>& views() const { return views_; }
  size_t size() const { return views_.size(); }
  bool empty() const { return views_.empty(); }
  // Makes room for n strings in all without growing the table.
  void reserve(size_t n);
  // Drops the strings with ids >= n (those added since size() was n) and frees their bytes.
  void truncate(size_t n);
  void clear();
  // Returns every id ordered by its string's UTF-8 bytes. {"b", "a"} => [1, 0]
  std::vector<uint32_t> sorted_ids() const;
  // Hands over the strings by id and the arena that holds them; the interner is left empty.
  std::pair<std::vector<std::string_view>, StringArena> release();

 private:
  struct Slot {
    uint64_t head = 0;
    uint64_t tail = 0;
    uint32_t size = 0;  // saturated at UINT32_MAX
    uint32_t id = 0;    // id + 1; 0 marks an empty slot
  };
  using Key = detail::InternKey;
  static constexpr size_t kMinSlots = 256;

  // Returns the slot of s, or the empty slot where it would go.
  [[gnu::always_inline]] size_t probe(const Key& k, std::string_view s) const {
    size_t i = k.hash & mask_;
    while (true) {
      const Slot& slot = slots_[i];
      if (slot.id == 0) return i;
      if (slot.head == k.head && slot.tail == k.tail && slot.size == k.size &&
          (s.size() <= 16 || views_[slot.id - 1] == s)) {
        return i;
      }
      i = (i + 1) & mask_;
    }
  }
  // Adds s, which is not there, at its empty slot i.
  uint32_t insert(const Key& k, std::string_view s, size_t i);
  void rehash(size_t slots);

  std::vector<std::string_view> views_;
  std::vector<Slot> slots_;  // empty until the first intern
  size_t mask_ = 0;
  uint64_t seed_ = 0;  // drawn with the first table
  StringArena arena_;
};

}  // namespace mv
