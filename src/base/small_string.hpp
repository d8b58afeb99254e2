// Owned UTF-8 strings that keep up to 23 bytes inline, and the seeded byte hash used by the
// counting maps. Typical word samples ("the", "probability") need no heap allocation.
//
//   SmallString s("token");        // inline: s.view() == "token", no allocation
//   hash_bytes("token", seed)      // 64-bit hash; a different seed gives an unrelated hash
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace mv {

// A string of bytes with inline storage for up to kInline bytes. Longer strings live on the
// heap. The last byte of the 24-byte record tells the two apart: the length when inline,
// kHeapTag otherwise.
class SmallString {
 public:
  static constexpr size_t kInline = 23;

  SmallString() { bytes_[kInline] = 0; }
  explicit SmallString(std::string_view s) { init(s); }
  SmallString(const SmallString& other) { init(other.view()); }
  SmallString(SmallString&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.bytes_[kInline] = 0;  // the source is left empty and owns nothing
  }
  SmallString& operator=(const SmallString& other) {
    if (this != &other) {
      SmallString copy(other);
      swap(copy);
    }
    return *this;
  }
  SmallString& operator=(SmallString&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.bytes_[kInline] = 0;
    }
    return *this;
  }
  ~SmallString() { release(); }

  void swap(SmallString& other) noexcept {
    unsigned char tmp[sizeof bytes_];
    std::memcpy(tmp, bytes_, sizeof bytes_);
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    std::memcpy(other.bytes_, tmp, sizeof bytes_);
  }

  bool is_inline() const { return bytes_[kInline] != kHeapTag; }
  size_t size() const { return is_inline() ? bytes_[kInline] : heap_size(); }
  const char* data() const {
    return is_inline() ? reinterpret_cast<const char*>(bytes_) : heap_ptr();
  }
  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }  // NOLINT: a string is its bytes

 private:
  static constexpr unsigned char kHeapTag = 0xFF;

  void init(std::string_view s) {
    if (s.size() <= kInline) {
      if (!s.empty()) std::memcpy(bytes_, s.data(), s.size());
      bytes_[kInline] = static_cast<unsigned char>(s.size());
      return;
    }
    char* p = new char[s.size()];
    std::memcpy(p, s.data(), s.size());
    size_t n = s.size();
    std::memcpy(bytes_, &p, sizeof p);
    std::memcpy(bytes_ + sizeof p, &n, sizeof n);
    bytes_[kInline] = kHeapTag;
  }
  void release() {
    if (!is_inline()) delete[] heap_ptr();
    bytes_[kInline] = 0;
  }
  char* heap_ptr() const {
    char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  size_t heap_size() const {
    size_t n;
    std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
    return n;
  }

  alignas(8) unsigned char bytes_[kInline + 1];
};

static_assert(sizeof(SmallString) == 24);

namespace detail {

inline uint64_t load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint64_t load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// 64x64 -> 128-bit multiply folded back to 64 bits: a cheap, strong mixing step.
inline uint64_t fold_mul(uint64_t a, uint64_t b) {
  unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

inline constexpr uint64_t kMix0 = 0x9E3779B97F4A7C15ull;
inline constexpr uint64_t kMix1 = 0xC2B2AE3D27D4EB4Full;
inline constexpr uint64_t kMix2 = 0x165667B19E3779F9ull;

}  // namespace detail

// The two words of per-instance hash key material derived from a seed.
struct HashKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;

  static HashKey from_seed(uint64_t seed) {
    HashKey k;
    k.k0 = detail::fold_mul(seed ^ detail::kMix0, detail::kMix1);
    k.k1 = detail::fold_mul(seed ^ detail::kMix2, detail::kMix0) | 1;
    return k;
  }
};

// Returns a 64-bit hash of the bytes of s under key. Short strings (the usual word sample)
// take two overlapping loads and two multiplies.
//   hash_bytes("the", key) != hash_bytes("the", other_key) (almost surely)
inline uint64_t hash_bytes(std::string_view s, const HashKey& key) {
  using detail::fold_mul;
  using detail::load32;
  using detail::load64;
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t a, b;
  uint64_t state = key.k0 ^ (n * detail::kMix2);
  if (n <= 16) {
    if (n >= 8) {
      a = load64(p);
      b = load64(p + n - 8);
    } else if (n >= 4) {
      a = load32(p);
      b = load32(p + n - 4);
    } else if (n > 0) {
      const auto* u = reinterpret_cast<const unsigned char*>(p);
      a = (uint64_t{u[0]} << 16) | (uint64_t{u[n >> 1]} << 8) | u[n - 1];
      b = 0;
    } else {
      a = b = 0;
    }
  } else {
    size_t i = 0;
    for (; i + 16 < n; i += 16) {
      state = fold_mul(load64(p + i) ^ key.k1, load64(p + i + 8) ^ state);
    }
    a = load64(p + n - 16);
    b = load64(p + n - 8);
  }
  return fold_mul(fold_mul(a ^ key.k1, b ^ state) ^ detail::kMix1, key.k1 ^ detail::kMix0);
}

// Seeded transparent hash for maps keyed by SmallString and looked up by std::string_view.
struct SeededHash {
  using is_transparent = void;
  HashKey key;

  size_t operator()(std::string_view s) const { return hash_bytes(s, key); }
};

// Byte equality, transparent like SeededHash.
struct BytesEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
  }
};

// Returns a fresh random seed: per-thread generator seeded from the operating system's
// entropy, so maps built one after another get unrelated seeds.
uint64_t fresh_seed();

}  // namespace mv
