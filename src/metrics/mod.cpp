// Set distances and evaluation scores: each label is hashed once into a set, and intersections
// are counted by probing the larger set while walking the smaller.
#include "metrics/mod.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "text/utf8.hpp"

namespace mv::metrics {
namespace {

using Set = absl::flat_hash_set<std::string_view>;

// The set holds views into the callers' strings, so those strings must outlive it. Repeated labels
// collapse here, which is what makes every set-based score ignore duplicates.
Set to_set(const Labels& labels) {
  Set s;
  s.reserve(labels.size());
  for (std::string_view l : labels) s.insert(l);
  return s;
}

size_t intersection_size(const Set& a, const Set& b) {
  // Walking the smaller set and probing the larger keeps the cost proportional to the smaller set.
  const Set& small = a.size() <= b.size() ? a : b;
  const Set& large = a.size() <= b.size() ? b : a;
  size_t n = 0;
  for (std::string_view l : small) n += large.contains(l);
  return n;
}

// The distinct adjacent character pairs of s, sorted, each packed into one integer.
std::vector<uint64_t> bigrams(std::string_view s) {
  std::vector<uint64_t> out;
  out.reserve(s.size());
  size_t i = 0;
  // The caller guarantees at least 2 bytes, so there is always a first character to pair. Each
  // pair packs the first code point into the high 32 bits and the second into the low 32.
  uint64_t prev = text::decode(s, i);
  while (i < s.size()) {
    const uint64_t c = text::decode(s, i);
    out.push_back(prev << 32 | c);
    prev = c;
  }
  // Sorting and deduplicating turns the pairs into a set, so the merge below can count common
  // pairs in one linear pass. For example, "nana" yields na, an and na, which becomes {an, na}.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

double dice_similarity(std::string_view x, std::string_view y) {
  if (x.size() < 2 || y.size() < 2) return 0.0;
  if (x == y) return 1.0;
  const std::vector<uint64_t> a = bigrams(x), b = bigrams(y);
  // Two different single characters of several bytes each have no pairs at all: no overlap.
  if (a.empty() && b.empty()) return 0.0;
  size_t common = 0;
  // This is a two-pointer merge over two sorted, distinct lists, so each equal value is counted
  // once. For "night" and "nacht", only "ht" is shared out of 4 + 4 pairs, giving 2·1/8 = 0.25.
  for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] < b[j]) {
      ++i;
    } else if (b[j] < a[i]) {
      ++j;
    } else {
      ++common, ++i, ++j;
    }
  }
  return 2.0 * static_cast<double>(common) / static_cast<double>(a.size() + b.size());
}

double jaccard_distance(const Labels& a, const Labels& b) {
  const Set sa = to_set(a), sb = to_set(b);
  const size_t common = intersection_size(sa, sb);
  // The union size follows from inclusion-exclusion over the two deduplicated sets.
  const size_t all = sa.size() + sb.size() - common;
  if (all == 0) return 0.0;
  return 1.0 - static_cast<double>(common) / static_cast<double>(all);
}

double masi_distance(const Labels& a, const Labels& b) {
  const Set sa = to_set(a), sb = to_set(b);
  const size_t common = intersection_size(sa, sb);
  const size_t all = sa.size() + sb.size() - common;
  if (all == 0) return 0.0;
  const size_t d1 = sa.size() - common, d2 = sb.size() - common;
  double mu = 1.0;
  if (d1 != 0 || d2 != 0) {
    // For {"a","b"} and {"a","c"}, d1 = d2 = 1 gives mu = 1 and overlap 1/3, so the distance is
    // 2/3. If one set contains the other, mu is 0 and the distance is 1.
    mu = static_cast<double>(std::min(d1, d2)) / static_cast<double>(std::max(d1, d2));
  }
  const double overlap = static_cast<double>(common) / static_cast<double>(all);
  // fma computes 1 - overlap·mu with a single rounding.
  return std::fma(-overlap, mu, 1.0);
}

double binary_distance(const Labels& a, const Labels& b) {
  const Set sa = to_set(a), sb = to_set(b);
  // Sets of equal size in which every member of sb is found in sa are equal sets.
  if (sa.size() != sb.size()) return 1.0;
  for (std::string_view l : sb) {
    if (!sa.contains(l)) return 1.0;
  }
  return 0.0;
}

double precision(const Labels& reference, const Labels& test) {
  if (test.empty()) return 0.0;
  const Set r = to_set(reference);
  size_t hits = 0;
  // The test list is walked, not its set, so repeated test labels count once each.
  for (std::string_view l : test) hits += r.contains(l);
  return static_cast<double>(hits) / static_cast<double>(test.size());
}

double recall(const Labels& reference, const Labels& test) {
  if (reference.empty()) return 0.0;
  const Set r = to_set(reference), t = to_set(test);
  return static_cast<double>(intersection_size(r, t)) / static_cast<double>(r.size());
}

double f_measure(const Labels& reference, const Labels& test, double alpha) {
  if (reference.empty() || test.empty()) return 0.0;
  const double p = precision(reference, test), r = recall(reference, test);
  // If p is 0 while alpha is nonzero, alpha/p is infinite and 1/inf yields 0. With p = r = 0.5 and
  // alpha = 0.5, wp = wr = 1, giving 0.5.
  if (p + r == 0.0) return 0.0;
  // A zero weight on a zero score would be 0/0; the weighted mean simply leaves that term out.
  const double wp = alpha == 0.0 ? 0.0 : alpha / p;
  const double wr = alpha == 1.0 ? 0.0 : (1.0 - alpha) / r;
  return 1.0 / (wp + wr);
}

double kappa(double observed, double expected) {
  // This guards against a zero or negative denominator.
  if (expected >= 1.0) return 0.0;
  return (observed - expected) / (1.0 - expected);
}

double alpha(const std::vector<std::vector<double>>& data) {
  if (data.size() < 2) return 1.0;
  double disagreement = 0.0;
  std::vector<double> values;
  values.reserve(2 * data.size());
  for (const auto& item : data) {
    // Items with fewer than two ratings add nothing to D but still count in the data.size()
    // divisor below.
    if (item.size() < 2) continue;
    disagreement += std::fabs(item[0] - item[1]);
    values.push_back(item[0]);
    values.push_back(item[1]);
  }
  if (values.empty()) return 1.0;
  double sum = 0.0;
  for (double v : values) sum += v;
  const double n = static_cast<double>(values.size());
  const double mean = sum / n;
  double spread = 0.0;
  // For {{1,3},{2,2}}: D = 2, the values 1,3,2,2 have mean 2 and E = 0.5, so the result is 1 -
  // (2/2)/0.5 = -1.
  for (double v : values) spread += std::fabs(v - mean) / n;
  if (spread == 0.0) return 1.0;
  return 1.0 - (disagreement / static_cast<double>(data.size())) / spread;
}

}  // namespace mv::metrics
