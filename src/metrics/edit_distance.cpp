// Bit-parallel edit distances (Myers/Hyyrö) and the plain dynamic programme they are checked
// against.
//
// The shorter string is the "pattern": bit i of a word stands for its character i, 64 to a
// word. For each character of the other string (the "text") one column of the distance table
// is advanced with a handful of word operations per 64 pattern characters; vertical and
// horizontal differences of adjacent cells (each -1, 0 or +1) are kept as bit vectors, and the
// distance is followed along the last row.
#include "metrics/edit_distance.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "text/utf8.hpp"

namespace mv::metrics {
namespace {

// What a kernel returns when a signal handler raised: no distance comes near it.
constexpr uint64_t kStopped = ~uint64_t{0};

// Long kernels look at the clock every 64K words or so: a column costs `words` of them.
InterruptCheck column_check(size_t words) {
  return InterruptCheck(static_cast<uint32_t>(std::clamp<size_t>(65536 / words, 1, 256)));
}

std::u32string decode_all(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(text::decode(s, i));
  return out;
}

uint64_t abs_diff(size_t a, size_t b) { return a > b ? a - b : b - a; }

// ---------------------------------------------------------------------------------------------
// Kernels. `eq(j)` is the match mask of text character j (one word), or for the multi-word
// kernels its column of masks, indexed by block.

// Levenshtein, pattern of m <= 64 characters.
template <class Eq>
uint64_t levenshtein_word(size_t m, size_t n, Eq eq) {
  uint64_t vp = ~0ull, vn = 0, score = m;
  const uint64_t last = 1ull << (m - 1);
  for (size_t j = 0; j < n; ++j) {
    const uint64_t e = eq(j);
    const uint64_t d0 = (((e & vp) + vp) ^ vp) | e | vn;
    uint64_t hp = vn | ~(d0 | vp);
    uint64_t hn = vp & d0;
    score += (hp & last) != 0;
    score -= (hn & last) != 0;
    hp = (hp << 1) | 1;  // the top row grows by one per column
    hn <<= 1;
    vp = hn | ~(d0 | hp);
    vn = hp & d0;
  }
  return score;
}

// Optimal string alignment (adjacent transpositions at cost 1), pattern of m <= 64 characters.
template <class Eq>
uint64_t osa_word(size_t m, size_t n, Eq eq) {
  uint64_t vp = ~0ull, vn = 0, d0_prev = 0, eq_prev = 0, score = m;
  const uint64_t last = 1ull << (m - 1);
  for (size_t j = 0; j < n; ++j) {
    const uint64_t e = eq(j);
    // A diagonal step two back that a swap of pattern i-1, i with text j-1, j can reach.
    const uint64_t tr = (((~d0_prev) & e) << 1) & eq_prev;
    const uint64_t d0 = (((e & vp) + vp) ^ vp) | e | vn | tr;
    uint64_t hp = vn | ~(d0 | vp);
    uint64_t hn = vp & d0;
    score += (hp & last) != 0;
    score -= (hn & last) != 0;
    hp = (hp << 1) | 1;
    hn <<= 1;
    vp = hn | ~(d0 | hp);
    vn = hp & d0;
    d0_prev = d0;
    eq_prev = e;
  }
  return score;
}

// Longest common subsequence length, pattern of m <= 64 characters.
template <class Eq>
uint64_t lcs_word(size_t m, size_t n, Eq eq) {
  uint64_t s = ~0ull;
  for (size_t j = 0; j < n; ++j) {
    const uint64_t e = eq(j);
    const uint64_t u = s & e;
    s = (s + u) | (s & ~e);
  }
  const uint64_t mask = m == 64 ? ~0ull : (1ull << m) - 1;
  return static_cast<uint64_t>(__builtin_popcountll(~s & mask));
}

// Multi-word Levenshtein: the blocks of one column are advanced top to bottom, handing the
// horizontal difference at each block's last row down to the next block.
template <class Eq>
uint64_t levenshtein_blocks(size_t m, size_t n, Eq eq) {
  const size_t words = (m + 63) / 64;
  std::vector<uint64_t> vp_store(words, ~0ull), vn_store(words, 0);
  uint64_t* __restrict vp = vp_store.data();
  uint64_t* __restrict vn = vn_store.data();
  const unsigned last_bit = static_cast<unsigned>((m - 1) % 64);
  uint64_t score = m;
  InterruptCheck interrupt = column_check(words);
  for (size_t j = 0; j < n; ++j) {
    if (interrupt.stop()) return kStopped;
    const auto column = eq(j);
    uint64_t hp_carry = 1, hn_carry = 0;
    for (size_t w = 0; w < words; ++w) {
      const uint64_t x = column[w] | hn_carry;
      const uint64_t v_p = vp[w], v_n = vn[w];
      const uint64_t d0 = (((x & v_p) + v_p) ^ v_p) | x | v_n;
      uint64_t hp = v_n | ~(d0 | v_p);
      uint64_t hn = v_p & d0;
      const unsigned bit = w + 1 == words ? last_bit : 63;
      const uint64_t hp_out = (hp >> bit) & 1, hn_out = (hn >> bit) & 1;
      hp = (hp << 1) | hp_carry;
      hn = (hn << 1) | hn_carry;
      vp[w] = hn | ~(d0 | hp);
      vn[w] = hp & d0;
      hp_carry = hp_out;
      hn_carry = hn_out;
    }
    score += hp_carry;
    score -= hn_carry;
  }
  return score;
}

// Multi-word optimal string alignment: as above, with the transposition term, whose one-bit
// shift also crosses block borders.
template <class Eq>
uint64_t osa_blocks(size_t m, size_t n, Eq eq) {
  const size_t words = (m + 63) / 64;
  std::vector<uint64_t> store(4 * words, 0);
  uint64_t* __restrict vp = store.data();
  uint64_t* __restrict vn = vp + words;
  uint64_t* __restrict d0_prev = vn + words;
  uint64_t* __restrict eq_prev = d0_prev + words;
  std::fill(vp, vp + words, ~0ull);
  const unsigned last_bit = static_cast<unsigned>((m - 1) % 64);
  uint64_t score = m;
  InterruptCheck interrupt = column_check(words);
  for (size_t j = 0; j < n; ++j) {
    if (interrupt.stop()) return kStopped;
    const auto column = eq(j);
    uint64_t hp_carry = 1, hn_carry = 0, tr_carry = 0;
    for (size_t w = 0; w < words; ++w) {
      const uint64_t e = column[w];
      const uint64_t swap_src = (~d0_prev[w]) & e;
      const uint64_t tr = ((swap_src << 1) | tr_carry) & eq_prev[w];
      tr_carry = swap_src >> 63;
      const uint64_t x = e | hn_carry;
      const uint64_t v_p = vp[w], v_n = vn[w];
      const uint64_t d0 = (((x & v_p) + v_p) ^ v_p) | x | v_n | tr;
      uint64_t hp = v_n | ~(d0 | v_p);
      uint64_t hn = v_p & d0;
      const unsigned bit = w + 1 == words ? last_bit : 63;
      const uint64_t hp_out = (hp >> bit) & 1, hn_out = (hn >> bit) & 1;
      hp = (hp << 1) | hp_carry;
      hn = (hn << 1) | hn_carry;
      vp[w] = hn | ~(d0 | hp);
      vn[w] = hp & d0;
      d0_prev[w] = d0;
      eq_prev[w] = e;
      hp_carry = hp_out;
      hn_carry = hn_out;
    }
    score += hp_carry;
    score -= hn_carry;
  }
  return score;
}

// Multi-word longest common subsequence: one addition whose carry runs through the blocks.
template <class Eq>
uint64_t lcs_blocks(size_t m, size_t n, Eq eq) {
  const size_t words = (m + 63) / 64;
  std::vector<uint64_t> s_store(words, ~0ull);
  uint64_t* __restrict s = s_store.data();
  InterruptCheck interrupt = column_check(words);
  for (size_t j = 0; j < n; ++j) {
    if (interrupt.stop()) return kStopped;
    const auto column = eq(j);
    uint64_t carry = 0;
    for (size_t w = 0; w < words; ++w) {
      const uint64_t e = column[w];
      const uint64_t sw = s[w];
      const uint64_t u = sw & e;
      uint64_t sum;
      const uint64_t c1 = __builtin_add_overflow(sw, u, &sum);
      const uint64_t c2 = __builtin_add_overflow(sum, carry, &sum);
      carry = c1 | c2;
      s[w] = sum | (sw & ~e);
    }
  }
  uint64_t ones = 0;
  for (size_t w = 0; w < words; ++w) {
    uint64_t mask = ~0ull;
    if (w + 1 == words && m % 64 != 0) mask = (1ull << (m % 64)) - 1;
    ones += static_cast<uint64_t>(__builtin_popcountll(~s[w] & mask));
  }
  return ones;
}

enum class Kind { kLevenshtein, kOsa, kLcs };

template <class Eq>
uint64_t run_word(Kind kind, size_t m, size_t n, Eq eq) {
  switch (kind) {
    case Kind::kLevenshtein:
      return levenshtein_word(m, n, eq);
    case Kind::kOsa:
      return osa_word(m, n, eq);
    case Kind::kLcs:
      return lcs_word(m, n, eq);
  }
  return 0;
}

template <class Eq>
uint64_t run_blocks(Kind kind, size_t m, size_t n, Eq eq) {
  switch (kind) {
    case Kind::kLevenshtein:
      return levenshtein_blocks(m, n, eq);
    case Kind::kOsa:
      return osa_blocks(m, n, eq);
    case Kind::kLcs:
      return lcs_blocks(m, n, eq);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Match masks.

// ASCII text: a direct table indexed by byte.
uint64_t run_bytes(Kind kind, const unsigned char* a, size_t m, const unsigned char* b, size_t n) {
  if (m <= 64) {
    // ASCII only, so 128 rows. The table stays zero between calls: only the pattern's rows are
    // set, and cleared again afterwards, which is cheaper than clearing it all for a short word.
    static thread_local uint64_t table[128];
    uint64_t* pm = table;
    for (size_t i = 0; i < m; ++i) pm[a[i]] |= 1ull << i;
    const uint64_t r = run_word(kind, m, n, [&](size_t j) { return pm[b[j]]; });
    for (size_t i = 0; i < m; ++i) pm[a[i]] = 0;
    return r;
  }
  const size_t words = (m + 63) / 64;
  // Only the bytes of the pattern get a row; every other byte shares the zero row.
  uint32_t row_of[256];
  std::fill(std::begin(row_of), std::end(row_of), 0u);
  uint32_t rows = 1;
  for (size_t i = 0; i < m; ++i) {
    if (row_of[a[i]] == 0) row_of[a[i]] = rows++;
  }
  std::vector<uint64_t> pm(static_cast<size_t>(rows) * words, 0);
  for (size_t i = 0; i < m; ++i) pm[row_of[a[i]] * words + i / 64] |= 1ull << (i % 64);
  const uint64_t* table = pm.data();
  return run_blocks(kind, m, n, [&](size_t j) { return table + row_of[b[j]] * words; });
}

// A block's masks for a pattern with too many distinct characters for a dense table: an open
// addressing table of 128 slots (at most 64 distinct characters live in one block).
struct SparseBlock {
  static constexpr uint32_t kSlots = 128;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  uint32_t keys[kSlots];
  uint64_t masks[kSlots];
  static uint32_t slot_of(uint32_t key) { return (key * 2654435761u) >> 25; }
  uint64_t get(uint32_t key) const {
    for (uint32_t s = slot_of(key);; s = (s + 1) & (kSlots - 1)) {
      if (keys[s] == key) return masks[s];
      if (keys[s] == kEmpty) return 0;
    }
  }
  void add(uint32_t key, uint64_t bit) {
    for (uint32_t s = slot_of(key);; s = (s + 1) & (kSlots - 1)) {
      if (keys[s] == key) {
        masks[s] |= bit;
        return;
      }
      if (keys[s] == kEmpty) {
        keys[s] = key;
        masks[s] = bit;
        return;
      }
    }
  }
};

// One text character's masks over the sparse blocks.
struct SparseColumn {
  const SparseBlock* blocks;
  uint32_t id;
  uint64_t operator[](size_t w) const { return blocks[w].get(id); }
};

// Code points: both strings become small integer ids (pattern characters first, every text
// character that the pattern lacks gets the one id after them).
uint64_t run_chars(Kind kind, const std::u32string& a, const std::u32string& b) {
  const size_t m = a.size(), n = b.size();
  absl::flat_hash_map<char32_t, uint32_t> ids;
  ids.reserve(std::min<size_t>(m, 4096));
  std::vector<uint32_t> pid(m);
  for (size_t i = 0; i < m; ++i) {
    auto [it, fresh] = ids.try_emplace(a[i], static_cast<uint32_t>(ids.size()));
    pid[i] = it->second;
  }
  const auto absent = static_cast<uint32_t>(ids.size());
  std::vector<uint32_t> tid(n);
  for (size_t j = 0; j < n; ++j) {
    auto it = ids.find(b[j]);
    tid[j] = it == ids.end() ? absent : it->second;
  }
  const size_t rows = static_cast<size_t>(absent) + 1;
  if (m <= 64) {
    std::vector<uint64_t> pm(rows, 0);
    for (size_t i = 0; i < m; ++i) pm[pid[i]] |= 1ull << i;
    return run_word(kind, m, n, [&](size_t j) { return pm[tid[j]]; });
  }
  const size_t words = (m + 63) / 64;
  // A dense table costs rows * words words; past a linear budget the blocks go sparse, so that
  // memory stays linear in the pattern whatever its alphabet.
  const size_t budget = std::max<size_t>(size_t{1} << 22, 8 * m);
  if (rows <= budget / words) {
    std::vector<uint64_t> pm(rows * words, 0);
    for (size_t i = 0; i < m; ++i) pm[pid[i] * words + i / 64] |= 1ull << (i % 64);
    const uint64_t* table = pm.data();
    return run_blocks(kind, m, n, [&](size_t j) { return table + tid[j] * words; });
  }
  std::vector<SparseBlock> blocks(words);
  for (auto& block : blocks) {
    std::fill(std::begin(block.keys), std::end(block.keys), SparseBlock::kEmpty);
  }
  for (size_t i = 0; i < m; ++i) blocks[i / 64].add(pid[i], 1ull << (i % 64));
  return run_blocks(kind, m, n, [&](size_t j) { return SparseColumn{blocks.data(), tid[j]}; });
}

// Strips the common prefix and suffix (they never change any of the three distances), puts
// the shorter string first and runs the kernel.
template <class S>
uint64_t dispatch(S a, S b, uint32_t cost, bool transpositions) {
  if (cost == 0) return abs_diff(a.size(), b.size());
  size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  a.remove_prefix(p);
  b.remove_prefix(p);
  size_t s = 0;
  while (s < a.size() && s < b.size() && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
  a.remove_suffix(s);
  b.remove_suffix(s);
  if (a.size() > b.size()) std::swap(a, b);
  if (a.empty()) return b.size();
  Kind kind = cost >= 2 ? Kind::kLcs : transpositions ? Kind::kOsa : Kind::kLevenshtein;
  uint64_t r;
  if constexpr (std::is_same_v<S, std::string_view>) {
    r = run_bytes(kind, reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                  reinterpret_cast<const unsigned char*>(b.data()), b.size());
  } else {
    r = run_chars(kind, std::u32string(a), std::u32string(b));
  }
  if (r == kStopped) return kStopped;
  if (kind == Kind::kLcs) return a.size() + b.size() - 2 * r;
  return r;
}

template <class Ch>
uint64_t reference_dp(const std::basic_string<Ch>& s1, const std::basic_string<Ch>& s2, uint64_t c,
                      bool transpositions) {
  const size_t m = s1.size(), n = s2.size();
  if (m == 0) return n;
  if (n == 0) return m;
  std::vector<uint64_t> prev2(n + 1), prev(n + 1), cur(n + 1);
  for (size_t j = 0; j <= n; ++j) prev[j] = j;
  for (size_t i = 1; i <= m; ++i) {
    cur[0] = i;
    const Ch a = s1[i - 1];
    for (size_t j = 1; j <= n; ++j) {
      const Ch b = s2[j - 1];
      uint64_t d = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a == b ? 0 : c)});
      if (transpositions && i >= 2 && j >= 2 && s1[i - 2] == b && a == s2[j - 2]) {
        d = std::min(d, prev2[j - 2] + c);
      }
      cur[j] = d;
    }
    std::swap(prev2, prev);
    std::swap(prev, cur);
  }
  return prev[n];
}

}  // namespace

Result<uint64_t> edit_distance(std::string_view s1, std::string_view s2, uint32_t substitution_cost,
                               bool transpositions) {
  uint64_t r;
  if (text::is_ascii(s1) && text::is_ascii(s2)) {
    r = dispatch(s1, s2, substitution_cost, transpositions);
  } else {
    const std::u32string a = decode_all(s1), b = decode_all(s2);
    r = dispatch(std::u32string_view(a), std::u32string_view(b), substitution_cost, transpositions);
  }
  if (r == kStopped) return interrupted();
  return r;
}

uint64_t edit_distance_reference(std::string_view s1, std::string_view s2,
                                 uint32_t substitution_cost, bool transpositions) {
  const std::u32string a = decode_all(s1), b = decode_all(s2);
  // The table is symmetric in its two strings, so the rows run over the shorter one.
  if (b.size() > a.size()) return reference_dp(b, a, substitution_cost, transpositions);
  return reference_dp(a, b, substitution_cost, transpositions);
}

}  // namespace mv::metrics
