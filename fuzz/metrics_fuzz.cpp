// Differential fuzz target for the string distances: the bit-parallel edit distances must agree
// with the plain dynamic programme for every cost, and the other metrics must not crash.
//
// Input: byte 0 picks the split point (as a share of the rest), the rest is the two strings.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "metrics/edit_distance.hpp"
#include "metrics/jaro.hpp"
#include "metrics/mod.hpp"
#include "metrics/segmentation.hpp"
#include "translate/bleu.hpp"

namespace {

std::vector<std::string_view> split_spaces(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ' ') {
      if (i > start) out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1200) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = rest.size() * data[0] / 255;
  const std::string_view a = rest.substr(0, cut), b = rest.substr(cut);

  for (uint32_t cost = 0; cost <= 3; ++cost) {
    for (bool tr : {false, true}) {
      const uint64_t fast = mv::metrics::edit_distance(a, b, cost, tr);
      const uint64_t plain = mv::metrics::edit_distance_reference(a, b, cost, tr);
      if (fast != plain) std::abort();
      if (mv::metrics::edit_distance(b, a, cost, tr) != fast) std::abort();
    }
  }
  const double j = mv::metrics::jaro_similarity(a, b);
  if (!(j >= 0.0 && j <= 1.0)) std::abort();
  (void)mv::metrics::jaro_winkler_similarity(a, b, 0.1, 4);
  (void)mv::metrics::dice_similarity(a, b);

  const auto ta = split_spaces(a), tb = split_spaces(b);
  (void)mv::metrics::masi_distance(ta, tb);
  (void)mv::metrics::f_measure(ta, tb, 0.5);
  const double bleu = mv::translate::bleu_score(ta, tb, data[0] % 8);
  if (bleu < 0.0 || bleu > 1.0) std::abort();

  const std::string_view s1 = a.substr(0, std::min(a.size(), b.size()));
  const std::string_view s2 = b.substr(0, s1.size());
  (void)mv::metrics::windowdiff(s1, s2, data[0] % 9, '1');
  (void)mv::metrics::pk(s1, s2, std::nullopt, '1');
  return 0;
}
