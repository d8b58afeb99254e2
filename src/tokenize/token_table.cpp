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

inline uint64_t read32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint64_t mix(uint64_t a, uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a ^ 0x2d358dccaa6c78a5ull) *
                              (b ^ 0x8bb84b93962eacc9ull);
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

// The key of a token: for n <= 16 bytes, (head, tail, n) determines the bytes exactly
// (overlapping loads whose overlap follows from n); longer tokens also hash their middle.
struct Key {
  uint64_t head;
  uint64_t tail;
  uint64_t hash;
};

inline Key key_of(const char* p, size_t n) {
  uint64_t head = 0;
  uint64_t tail = 0;
  uint64_t extra = 0;
  if (n >= 8) {
    head = read64(p);
    tail = read64(p + n - 8);
    for (size_t i = 8; i + 8 < n; i += 8) extra = mix(extra ^ read64(p + i), n);
  } else if (n >= 4) {
    head = (read32(p) << 32) | read32(p + n - 4);
  } else if (n > 0) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    head = (uint64_t{u[0]} << 16) | (uint64_t{u[n / 2]} << 8) | u[n - 1];
  }
  return {head, tail, mix(head ^ extra, tail ^ (uint64_t{n} << 56))};
}

}  // namespace

namespace {

// A first table size: distinct words grow much more slowly than tokens, so a quarter of the
// expected token count (within bounds) avoids most rehashing without zeroing a large table for
// a short text.
size_t initial_slots(size_t expected_tokens) {
  size_t n = 256;
  while (n < expected_tokens / 4 && n < 65536) n *= 2;
  return n;
}

constexpr size_t kFrontSlots = 4096;

}  // namespace

TokenInterner::TokenInterner(size_t expected_tokens)
    : slots_(initial_slots(expected_tokens)), mask_(slots_.size() - 1), front_(kFrontSlots) {
  table_.index.reserve(expected_tokens);
}

void TokenInterner::add(std::string_view token) {
  // Indexes are 32-bit (one slot id is reserved for "empty").
  if (table_.distinct.size() >= UINT32_MAX - 1) throw std::length_error("too many tokens");
  const char* p = token.data();
  const size_t n = token.size();
  const Key k = key_of(p, n);
  const auto size = static_cast<uint32_t>(n < UINT32_MAX ? n : UINT32_MAX);
  auto same = [&](const Slot& s) {
    return s.head == k.head && s.tail == k.tail && s.size == size &&
           (n <= 16 || table_.distinct[s.id - 1] == token);
  };
  // The front cache is indexed by other hash bits than the table.
  Slot& front = front_[(k.hash >> 40) & (kFrontSlots - 1)];
  if (front.id != 0 && same(front)) {
    table_.index.push_back(front.id - 1);
    return;
  }
  size_t i = k.hash & mask_;
  while (true) {
    Slot& s = slots_[i];
    if (s.id == 0) {
      table_.distinct.push_back(token);
      s = Slot{k.head, k.tail, size, static_cast<uint32_t>(table_.distinct.size())};
      table_.index.push_back(s.id - 1);
      front = s;
      if (table_.distinct.size() * 2 > slots_.size()) grow();
      return;
    }
    if (same(s)) {
      table_.index.push_back(s.id - 1);
      front = s;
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
    size_t j = key_of(t.data(), t.size()).hash & mask_;
    while (grown[j].id != 0) j = (j + 1) & mask_;
    grown[j] = old;
  }
  slots_.swap(grown);
}

TokenTable TokenInterner::finish() {
  TokenTable out = std::move(table_);
  table_ = TokenTable{};
  slots_.assign(initial_slots(0), Slot{});
  mask_ = slots_.size() - 1;
  front_.assign(kFrontSlots, Slot{});
  return out;
}

}  // namespace mv::tokenize
