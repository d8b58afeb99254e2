// Fuzz target: the TextTiling segmenter with small window sizes from the first two bytes (bit
// 0x40 of the first byte makes w, bit 0x20 makes k, a value near 2^64). The gap scores of the
// sliding blocks are checked against a fresh count of both blocks at every gap.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tokenize/texttiling.hpp"

namespace {

std::vector<std::string> ascii_words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    const char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'z') {
      word += lower;
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// The cosine of gap j counted afresh, summed in plain doubles.
double recount(const std::vector<std::string>& words, size_t w, size_t k, size_t j) {
  std::map<std::string, double> left, right;
  const size_t m = words.size();
  for (size_t i = (j - k) * w; i < j * w && i < m; ++i) left[words[i]] += 1;
  for (size_t i = j * w; i < (j + k) * w && i < m; ++i) right[words[i]] += 1;
  double dot = 0, aa = 0, bb = 0;
  for (auto& [word, c] : left) {
    const double a = 1 + std::log2(c);
    aa += a * a;
    auto it = right.find(word);
    if (it != right.end()) dot += a * (1 + std::log2(it->second));
  }
  for (auto& [word, c] : right) bb += (1 + std::log2(c)) * (1 + std::log2(c));
  return aa == 0 || bb == 0 ? 0.0 : dot / (std::sqrt(aa) * std::sqrt(bb));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool huge_w = (data[0] & 0x40) != 0, huge_k = (data[0] & 0x20) != 0;
  const uint64_t w = huge_w ? UINT64_MAX - data[0] % 8u : data[0] % 8u;
  const uint64_t k = huge_k ? UINT64_MAX - data[1] % 5u : data[1] % 5u;
  mv::tokenize::TextTilingTokenizer t{w, k, (data[1] & 0x80) != 0};
  std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  auto result = mv::tokenize::texttiling(t, text);
  if (!result) __builtin_trap();
  const auto& r = *result;
  if (r.segments.empty()) __builtin_trap();
  if (r.gap_scores.size() != r.depth_scores.size() ||
      r.depth_scores.size() != r.boundaries.size()) {
    __builtin_trap();
  }
  // No input holds anywhere near 2^64 words: a huge w or k is the short-input case.
  if ((huge_w || huge_k) &&
      (r.segments.size() != 1 || r.segments[0] != text || !r.gap_scores.empty())) {
    __builtin_trap();
  }
  if (!r.gap_scores.empty() && k > 0) {
    const std::vector<std::string> words = ascii_words(text);
    const size_t n = r.gap_scores.size();
    for (size_t j = k; n > 2 * k && j + k <= n; ++j) {
      const double expected = recount(words, w, k, j);
      if (std::fabs(r.gap_scores[j] - expected) > 1e-12 * (1 + std::fabs(expected))) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
