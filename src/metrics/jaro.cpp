// Jaro matching with a window as wide as the strings: every character of the first string
// takes the first free equal character of the second, found in O(1) from a per-character
// queue of positions (or a bit mask when the second string fits one word).
#include "metrics/jaro.hpp"

#include <absl/container/flat_hash_map.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/utf8.hpp"

namespace mv::metrics {
namespace {

std::u32string decode_all(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(text::decode(s, i));
  return out;
}

double combine(size_t m, size_t t, size_t n1, size_t n2) {
  if (m == 0) return 0.0;
  const double md = static_cast<double>(m);
  return (md / static_cast<double>(n1) + md / static_cast<double>(n2) +
          (md - static_cast<double>(t) / 2.0) / md) /
         3.0;
}

// s2 of at most 64 characters: bit j of mask(i) marks s2[j] == s1[i].
template <class S, class Mask>
double jaro_word(const S& s1, const S& s2, Mask&& mask) {
  uint64_t taken = 0;
  typename S::value_type matched[64];
  size_t m = 0;
  for (size_t i = 0; i < s1.size() && m < s2.size(); ++i) {
    const uint64_t free_bits = mask(i) & ~taken;
    if (free_bits == 0) continue;
    taken |= free_bits & (~free_bits + 1);
    matched[m++] = s1[i];
  }
  size_t t = 0, k = 0;
  for (uint64_t bits = taken; bits; bits &= bits - 1) {
    t += s2[static_cast<size_t>(__builtin_ctzll(bits))] != matched[k++];
  }
  return combine(m, t, s1.size(), s2.size());
}

// Any length: next[j] links each position of s2 to the next one holding the same character;
// head[id] is the first free position of a character.
template <class S>
double jaro_queues(const S& s1, const S& s2, const std::vector<uint32_t>& id1,
                   const std::vector<uint32_t>& id2, size_t ids) {
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  std::vector<uint32_t> head(ids, kNone), next(s2.size());
  for (size_t j = s2.size(); j-- > 0;) {
    next[j] = head[id2[j]];
    head[id2[j]] = static_cast<uint32_t>(j);
  }
  std::vector<unsigned char> taken(s2.size(), 0);
  std::vector<typename S::value_type> matched;
  for (size_t i = 0; i < s1.size(); ++i) {
    if (id1[i] >= ids) continue;
    const uint32_t j = head[id1[i]];
    if (j == kNone) continue;
    head[id1[i]] = next[j];
    taken[j] = 1;
    matched.push_back(s1[i]);
  }
  size_t t = 0, k = 0;
  for (size_t j = 0; j < s2.size(); ++j) {
    if (taken[j]) t += s2[j] != matched[k++];
  }
  return combine(matched.size(), t, s1.size(), s2.size());
}

double jaro_bytes(std::string_view s1, std::string_view s2) {
  if (s2.size() <= 64) {
    // ASCII only; the table is zero between calls (rows set here are cleared before return).
    static thread_local uint64_t table[128];
    uint64_t* pm = table;
    for (size_t j = 0; j < s2.size(); ++j) pm[static_cast<unsigned char>(s2[j])] |= 1ull << j;
    const double r =
        jaro_word(s1, s2, [&](size_t i) { return pm[static_cast<unsigned char>(s1[i])]; });
    for (size_t j = 0; j < s2.size(); ++j) pm[static_cast<unsigned char>(s2[j])] = 0;
    return r;
  }
  std::vector<uint32_t> id1(s1.size()), id2(s2.size());
  for (size_t i = 0; i < s1.size(); ++i) id1[i] = static_cast<unsigned char>(s1[i]);
  for (size_t j = 0; j < s2.size(); ++j) id2[j] = static_cast<unsigned char>(s2[j]);
  return jaro_queues(s1, s2, id1, id2, 256);
}

double jaro_chars(const std::u32string& s1, const std::u32string& s2) {
  absl::flat_hash_map<char32_t, uint32_t> ids;
  std::vector<uint32_t> id2(s2.size());
  for (size_t j = 0; j < s2.size(); ++j) {
    id2[j] = ids.try_emplace(s2[j], static_cast<uint32_t>(ids.size())).first->second;
  }
  const size_t n_ids = ids.size();
  std::vector<uint32_t> id1(s1.size());
  for (size_t i = 0; i < s1.size(); ++i) {
    auto it = ids.find(s1[i]);
    id1[i] = it == ids.end() ? static_cast<uint32_t>(n_ids) : it->second;
  }
  if (s2.size() <= 64) {
    std::vector<uint64_t> pm(n_ids + 1, 0);
    for (size_t j = 0; j < s2.size(); ++j) pm[id2[j]] |= 1ull << j;
    return jaro_word(s1, s2, [&](size_t i) { return pm[id1[i]]; });
  }
  return jaro_queues(s1, s2, id1, id2, n_ids);
}

}  // namespace

double jaro_similarity(std::string_view x, std::string_view y) {
  if (x.empty() && y.empty()) return 1.0;
  if (x.empty() || y.empty()) return 0.0;
  if (text::is_ascii(x) && text::is_ascii(y)) return jaro_bytes(x, y);
  return jaro_chars(decode_all(x), decode_all(y));
}

double jaro_winkler_similarity(std::string_view x, std::string_view y, double p, uint64_t max_l) {
  const double j = jaro_similarity(x, y);
  // Equal code points have equal encodings, so the common prefix is found on the bytes and
  // counted in characters.
  uint64_t l = 0;
  size_t a = 0, b = 0;
  while (l < max_l && a < x.size() && b < y.size()) {
    const char32_t cx = text::decode(x, a), cy = text::decode(y, b);
    if (cx != cy) break;
    ++l;
  }
  return j + p * static_cast<double>(l) * (1.0 - j);
}

}  // namespace mv::metrics
