// An open-addressing hash set of string views, sized to a power of two and kept at most half
// full; the hash reads each key's bytes once, a word at a time, never past its end.
#include "tokenize/token_table.hpp"

#include <cstring>
#include <stdexcept>

namespace mv::tokenize {

namespace {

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

// The key of a token: its first 16 bytes zero-padded (with the size this determines a token
// of up to 16 bytes), and a hash that also covers the bytes past the first 16.
struct Key {
  uint64_t head;
  uint64_t tail;
  uint64_t hash;
};

// Bytes kept of the 8-byte word at offset 0 or 8 of a token of n bytes.
inline uint64_t keep_mask(size_t n, size_t offset) {
  if (n <= offset) return 0;
  const size_t k = n - offset;
  return k >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * k)) - 1;
}

inline Key key_of(const char* p, size_t n, const char* limit) {
  uint64_t head;
  uint64_t tail;
  if (limit - p >= 16) {
    // Little-endian loads: the token's bytes are the low ones of each word.
    head = read64(p) & keep_mask(n, 0);
    tail = read64(p + 8) & keep_mask(n, 8);
  } else {
    char buf[16] = {};
    std::memcpy(buf, p, n < 16 ? n : 16);
    head = read64(buf);
    tail = read64(buf + 8);
  }
  uint64_t hash = mix(head ^ 0x9e3779b97f4a7c15ull, tail ^ (uint64_t{n} << 40));
  if (n > 16) {
    size_t i = 16;
    for (; i + 8 <= n; i += 8) hash = mix(hash ^ read64(p + i), 0x94d049bb133111ebull);
    if (i < n) {
      char buf[8] = {};
      std::memcpy(buf, p + i, n - i);
      hash = mix(hash ^ read64(buf), 0x94d049bb133111ebull);
    }
  }
  return {head, tail, hash};
}

// A first table size: distinct words grow much more slowly than tokens (roughly with the
// square root), so a sixteenth of the expected token count (within bounds) avoids most
// rehashing without zeroing a large table for a short text.
size_t initial_slots(size_t expected_tokens) {
  size_t n = 256;
  while (n < expected_tokens / 16 && n < (size_t{1} << 20)) n *= 2;
  return n;
}

}  // namespace

TokenInterner::TokenInterner(size_t expected_tokens)
    : slots_(initial_slots(expected_tokens)), mask_(slots_.size() - 1) {
  table_.index.reserve(expected_tokens);
}

void TokenInterner::add(std::string_view token, const char* limit) {
  // Indexes are 32-bit (one slot id is reserved for "empty").
  if (table_.distinct.size() >= UINT32_MAX - 1) throw std::length_error("too many tokens");
  const char* p = token.data();
  const size_t n = token.size();
  const Key k = key_of(p, n, limit);
  const auto size = static_cast<uint32_t>(n < UINT32_MAX ? n : UINT32_MAX);
  size_t i = k.hash & mask_;
  while (true) {
    Slot& s = slots_[i];
    if (s.id == 0) {
      table_.distinct.push_back(token);
      table_.count.push_back(1);
      s = Slot{k.head, k.tail, size, static_cast<uint32_t>(table_.distinct.size())};
      table_.index.push_back(s.id - 1);
      if (table_.distinct.size() * 2 > slots_.size()) grow();
      return;
    }
    if (s.head == k.head && s.tail == k.tail && s.size == size &&
        (n <= 16 || table_.distinct[s.id - 1] == token)) {
      table_.index.push_back(s.id - 1);
      ++table_.count[s.id - 1];
      return;
    }
    i = (i + 1) & mask_;
  }
}

void TokenInterner::grow() {
  std::vector<Slot> grown(slots_.size() * 2);
  mask_ = grown.size() - 1;
  for (const Slot& old : slots_) {
    if (old.id == 0) continue;
    const std::string_view t = table_.distinct[old.id - 1];
    size_t j = key_of(t.data(), t.size(), t.data() + t.size()).hash & mask_;
    while (grown[j].id != 0) j = (j + 1) & mask_;
    grown[j] = old;
  }
  slots_.swap(grown);
}

TokenTable TokenInterner::finish() {
  size_t total = 0;
  for (std::string_view t : table_.distinct) total += t.size();
  // A vector keeps its buffer where it is when the table is moved, so the views stay valid.
  table_.bytes.resize(total);
  char* at = table_.bytes.data();
  for (std::string_view& t : table_.distinct) {
    if (!t.empty()) std::memcpy(at, t.data(), t.size());
    t = std::string_view(at, t.size());
    at += t.size();
  }
  TokenTable out = std::move(table_);
  table_ = TokenTable{};
  slots_.assign(initial_slots(0), Slot{});
  mask_ = slots_.size() - 1;
  return out;
}

}  // namespace mv::tokenize
