#include "base/interner.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "base/small_string.hpp"

namespace mv {

namespace {

constexpr size_t kBlock = 64 * 1024;

// One secret per process, drawn when the first interner hashes.
uint64_t process_seed() {
  static const uint64_t seed = fresh_seed();
  return seed;
}

}  // namespace

uint64_t detail::InternKey::long_hash(uint64_t hash, const char* p, size_t n, uint64_t seed) {
  size_t i = 16;
  for (; i + 8 <= n; i += 8) hash = mix(hash ^ read64(p + i), seed ^ 0x94d049bb133111ebull);
  if (i < n) {
    char buf[8] = {};
    std::memcpy(buf, p + i, n - i);
    hash = mix(hash ^ read64(buf), seed ^ 0x94d049bb133111ebull);
  }
  return hash;
}

std::string_view StringArena::store(std::string_view s) {
  if (s.empty()) return {};
  if (s.size() > kBlock / 4) {
    // Long strings get a block of their own, so blocks are never mostly empty.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(s.size()));
    std::memcpy(blocks_.back().get(), s.data(), s.size());
    return {blocks_.back().get(), s.size()};
  }
  if (left_ < s.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    cursor_ = blocks_.back().get();
    left_ = kBlock;
  }
  std::memcpy(cursor_, s.data(), s.size());
  std::string_view out(cursor_, s.size());
  cursor_ += s.size();
  left_ -= s.size();
  return out;
}

Interner::Interner(const Interner& other) { *this = other; }

Interner& Interner::operator=(const Interner& other) {
  if (this == &other) return *this;
  Interner copy;
  copy.reserve(other.size());
  for (std::string_view s : other.views_) copy.intern(s);
  *this = std::move(copy);
  return *this;
}

uint32_t Interner::insert(const Key& k, std::string_view s, size_t i) {
  if (views_.size() >= kMaxIds) return kNoId;
  // Room first: a failed allocation leaves the interner as it was.
  if ((views_.size() + 1) * 2 > slots_.size()) {
    rehash(slots_.size() * 2);
    i = probe(k, s);
  }
  const std::string_view owned = arena_.store(s);
  views_.push_back(owned);
  slots_[i] = Slot{k.head, k.tail, k.size, static_cast<uint32_t>(views_.size())};
  return static_cast<uint32_t>(views_.size() - 1);
}

void Interner::rehash(size_t slots) {
  if (slots_.empty()) seed_ = process_seed();
  std::vector<Slot> grown(slots);
  const size_t mask = slots - 1;
  for (const Slot& old : slots_) {
    if (old.id == 0) continue;
    // A slot holds the whole of a string of up to 16 bytes: only longer ones are read again.
    uint64_t hash;
    if (old.size <= 16) {
      hash = detail::head_hash(old.head, old.tail, old.size, seed_);
    } else {
      const std::string_view t = views_[old.id - 1];
      hash = detail::InternKey::long_hash(detail::head_hash(old.head, old.tail, t.size(), seed_),
                                          t.data(), t.size(), seed_);
    }
    size_t j = hash & mask;
    while (grown[j].id != 0) j = (j + 1) & mask;
    grown[j] = old;
  }
  slots_.swap(grown);
  mask_ = mask;
}

void Interner::reserve(size_t n) {
  views_.reserve(n);
  size_t slots = std::max(slots_.size(), kMinSlots);
  while (slots < n * 2) slots *= 2;
  if (slots != slots_.size()) rehash(slots);
}

void Interner::truncate(size_t n) {
  if (n >= views_.size()) return;
  // Rebuilt rather than erased in place: truncation undoes a failed batch, and the rebuild
  // gives the dropped strings' bytes back.
  Interner kept;
  kept.reserve(n);
  for (size_t i = 0; i < n; ++i) kept.intern(views_[i]);
  *this = std::move(kept);
}

void Interner::clear() {
  views_.clear();
  slots_.clear();
  mask_ = 0;
  seed_ = 0;
  arena_.clear();
}

std::vector<uint32_t> Interner::sorted_ids() const {
  std::vector<uint32_t> order(views_.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return views_[a] < views_[b]; });
  return order;
}

std::pair<std::vector<std::string_view>, StringArena> Interner::release() {
  std::pair<std::vector<std::string_view>, StringArena> out(std::move(views_), std::move(arena_));
  clear();
  return out;
}

}  // namespace mv
