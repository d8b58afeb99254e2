// Differential fuzz target for the string distances: the bit-parallel edit distances must agree
// with the plain dynamic programme for every cost, BLEU with plain n-gram counting, and the
// other metrics must not crash.
//
// Input: byte 0 picks the split point (as a share of the rest), the rest is the two strings.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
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

// BLEU by counting every n-gram of both sides in a map, order by order.
double plain_bleu(const std::vector<std::string_view>& c, const std::vector<std::string_view>& r,
                  uint64_t max_n) {
  if (c.empty() || r.empty()) return 0.0;
  const size_t n = std::min<uint64_t>({c.size(), r.size(), max_n});
  double sum = 0.0;
  size_t orders = 0;
  for (size_t k = 1; k <= n; ++k) {
    std::map<std::vector<std::string_view>, uint64_t> cc, rc;
    for (size_t p = 0; p + k <= c.size(); ++p) ++cc[{c.begin() + p, c.begin() + p + k}];
    for (size_t p = 0; p + k <= r.size(); ++p) ++rc[{r.begin() + p, r.begin() + p + k}];
    uint64_t matches = 0;
    for (const auto& [g, count] : cc) {
      auto it = rc.find(g);
      if (it != rc.end()) matches += std::min(count, it->second);
    }
    if (matches == 0) continue;
    sum += std::log(static_cast<double>(matches) / static_cast<double>(c.size() - k + 1));
    ++orders;
  }
  if (orders == 0) return 0.0;
  const double bp =
      c.size() >= r.size()
          ? 1.0
          : std::exp(1.0 - static_cast<double>(r.size()) / static_cast<double>(c.size()));
  return bp * std::exp(sum / static_cast<double>(orders));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1200) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = rest.size() * data[0] / 255;
  const std::string_view a = rest.substr(0, cut), b = rest.substr(cut);

  for (uint32_t cost = 0; cost <= 3; ++cost) {
    for (bool tr : {false, true}) {
      const uint64_t fast = mv::metrics::edit_distance(a, b, cost, tr).value();
      const uint64_t plain = mv::metrics::edit_distance_reference(a, b, cost, tr);
      if (fast != plain) std::abort();
      if (mv::metrics::edit_distance(b, a, cost, tr).value() != fast) std::abort();
    }
  }
  const double j = mv::metrics::jaro_similarity(a, b);
  if (!(j >= 0.0 && j <= 1.0)) std::abort();
  (void)mv::metrics::jaro_winkler_similarity(a, b, 0.1, 4);
  (void)mv::metrics::dice_similarity(a, b);

  const auto ta = split_spaces(a), tb = split_spaces(b);
  (void)mv::metrics::masi_distance(ta, tb);
  (void)mv::metrics::f_measure(ta, tb, 0.5);
  // BLEU keeps only the n-grams both sides hold; plain counting of every n-gram must agree.
  const uint64_t max_n = data[0] % 8 == 7 ? 1000 : data[0] % 8;
  const auto bleu = mv::translate::bleu_score(ta, tb, max_n);
  if (!bleu.ok()) std::abort();  // far below the work limit
  if (bleu.value() < 0.0 || bleu.value() > 1.0) std::abort();
  if (bleu.value() != plain_bleu(ta, tb, max_n)) std::abort();

  const std::string_view s1 = a.substr(0, std::min(a.size(), b.size()));
  const std::string_view s2 = b.substr(0, s1.size());
  (void)mv::metrics::windowdiff(s1, s2, data[0] % 9, '1');
  (void)mv::metrics::pk(s1, s2, std::nullopt, '1');
  return 0;
}
