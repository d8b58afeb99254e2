// Differential fuzz target for the agreement statistics: Krippendorff's alpha and Cohen's kappa
// against plain coincidence and confusion matrices, Fleiss' kappa for crashes and range.
//
// Input: byte 0 picks the number of raters (2-5), byte 1 the level and weights; the rest are
// ratings (a byte of 240 or more is a missing rating, others give one of 12 values).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "metrics/agreement.hpp"

namespace mt = mv::metrics;

namespace {

// Alpha from the full coincidence matrix, as the definition reads.
double plain_alpha(const std::vector<std::vector<double>>& data, mt::AlphaLevel level,
                   const std::vector<double>& domain) {
  // V is the count of distinct observed values, and o is the V by V coincidence matrix stored
  // row-major, with row c and column k at o[c * V + k].
  const size_t V = domain.size();
  std::vector<double> o(V * V, 0.0);
  auto index = [&](double v) {
    for (size_t i = 0; i < V; ++i) {
      if (domain[i] == v) return i;
    }
    // Every non-missing rating was added to domain, so a value that is not found there means the
    // table and domain disagree.
    std::abort();
  };
  for (size_t u = 0; u < data[0].size(); ++u) {
    std::vector<size_t> vals;
    for (const auto& row : data) {
      if (!std::isnan(row[u])) vals.push_back(index(row[u]));
    }
    // A unit with fewer than two ratings forms no pair. In a unit with m ratings, each ordered
    // pair adds 1/(m-1), so the unit adds m in total: for m = 3 that is 6 pairs times 0.5.
    if (vals.size() < 2) continue;
    for (size_t i = 0; i < vals.size(); ++i) {
      for (size_t j = 0; j < vals.size(); ++j) {
        if (i != j) o[vals[i] * V + vals[j]] += 1.0 / static_cast<double>(vals.size() - 1);
      }
    }
  }
  // n[c] is the row sum of o, which is the marginal of value c, and total is the number of
  // pairable ratings.
  std::vector<double> n(V, 0.0);
  double total = 0;
  for (size_t c = 0; c < V; ++c) {
    for (size_t k = 0; k < V; ++k) n[c] += o[c * V + k];
    total += n[c];
  }
  auto d = [&](size_t c, size_t k) {
    switch (level) {
      case mt::AlphaLevel::kNominal:
        return c == k ? 0.0 : 1.0;
      case mt::AlphaLevel::kOrdinal: {
        // Ordinal distance sums the marginals from lo to hi, less half of each end, then squares
        // the result. For n = {2, 3, 5}, c = 0 and k = 2, that is 10 - 3.5 = 6.5, so the distance
        // is 42.25.
        const size_t lo = std::min(c, k), hi = std::max(c, k);
        double s = 0;
        for (size_t g = lo; g <= hi; ++g) s += n[g];
        s -= (n[lo] + n[hi]) / 2;
        return s * s;
      }
      case mt::AlphaLevel::kInterval:
        return (domain[c] - domain[k]) * (domain[c] - domain[k]);
      case mt::AlphaLevel::kRatio: {
        const double s = domain[c] + domain[k];
        // Values run from -3 to 8, so a pair such as 3 and -3 sums to zero, and that pair is given
        // distance 0.
        return s == 0 ? 0.0 : ((domain[c] - domain[k]) / s) * ((domain[c] - domain[k]) / s);
      }
    }
    return 0.0;
  };
  double od = 0, ed = 0;
  for (size_t c = 0; c < V; ++c) {
    for (size_t k = 0; k < V; ++k) {
      od += o[c * V + k] * d(c, k);
      ed += n[c] * n[k] * d(c, k);
    }
  }
  // This is alpha = 1 - (n - 1) * Do / De. It is compared only when the library returned a value.
  return 1 - (total - 1) * od / ed;
}

// The tolerance is 1e-9, scaled by |b| once |b| exceeds 1.
bool close(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Raters run from 2 to 5. The low two bits of byte 1 choose one of four levels, and the next
  // values choose one of three weightings.
  const size_t raters = 2 + data[0] % 4;
  const auto level = static_cast<mt::AlphaLevel>(data[1] % 4);
  const auto weights = static_cast<mt::KappaWeights>((data[1] / 4) % 3);
  // Bytes left over after whole items are ignored: for example, 11 rating bytes with 3 raters give
  // 3 items and leave 2 bytes unused.
  const size_t items = (size - 2) / raters;
  std::vector<std::vector<double>> table(raters, std::vector<double>(items));
  std::vector<double> domain;
  for (size_t r = 0; r < raters; ++r) {
    for (size_t i = 0; i < items; ++i) {
      // The ratings are laid out item by item, with one item's raters adjacent to each other.
      const uint8_t b = data[2 + i * raters + r];
      // A byte below 240 maps to an integer from -3 to 8.
      table[r][i] = b >= 240 ? NAN : static_cast<double>(b % 12) - 3.0;
      if (b < 240) domain.push_back(table[r][i]);
    }
  }
  // Sorting keeps the domain indices in value order, and the ordinal distance depends on that
  // order.
  std::sort(domain.begin(), domain.end());
  domain.erase(std::unique(domain.begin(), domain.end()), domain.end());
  const auto alpha = mt::krippendorff_alpha(table, level);
  if (alpha.ok()) {
    if (!close(*alpha, plain_alpha(table, level, domain))) std::abort();
  }

  // Cohen's kappa between the first two raters' values as labels (missing ones dropped).
  std::vector<uint32_t> a, b;
  for (size_t i = 0; i < items; ++i) {
    if (std::isnan(table[0][i]) || std::isnan(table[1][i])) continue;
    // Adding 3 turns a rating back into a label from 0 to 11 for the 12 categories.
    a.push_back(static_cast<uint32_t>(table[0][i] + 3));
    b.push_back(static_cast<uint32_t>(table[1][i] + 3));
  }
  const auto kappa = mt::cohen_kappa(a, b, 12, weights);
  if (kappa.ok()) {
    std::vector<double> m(144, 0.0), rows(12, 0.0), cols(12, 0.0);
    for (size_t i = 0; i < a.size(); ++i) {
      m[a[i] * 12 + b[i]] += 1;
      rows[a[i]] += 1;
      cols[b[i]] += 1;
    }
    double od = 0, ed = 0;
    for (int i = 0; i < 12; ++i) {
      for (int j = 0; j < 12; ++j) {
        const double dist = std::abs(i - j);
        // With kNone the weight is 0 or 1 for disagreement, with kLinear it is |i - j|, and
        // otherwise it is (i - j) squared.
        const double w = weights == mt::KappaWeights::kNone     ? (i != j)
                         : weights == mt::KappaWeights::kLinear ? dist
                                                                : dist * dist;
        od += w * m[i * 12 + j];
        // Expected disagreement comes from the marginal products divided by the number of paired
        // items.
        ed += w * cols[i] * rows[j] / static_cast<double>(a.size());
      }
    }
    if (!close(*kappa, 1 - od / ed)) std::abort();
  }

  // Fleiss' kappa over the items every rater rated, as category counts.
  std::vector<std::vector<uint64_t>> counts;
  // Only items that every rater rated are kept, so each row of counts sums to the number of
  // raters.
  for (size_t i = 0; i < items; ++i) {
    std::vector<uint64_t> row(12, 0);
    bool full = true;
    for (size_t r = 0; r < raters; ++r) {
      if (std::isnan(table[r][i])) {
        full = false;
        break;
      }
      ++row[static_cast<size_t>(table[r][i] + 3)];
    }
    if (full) counts.push_back(std::move(row));
  }
  const auto fk = mt::fleiss_kappa(counts);
  // Fleiss' kappa is checked only for being finite and at most 1, with 1e-12 of slack; no lower
  // bound is checked.
  if (fk.ok() && !(*fk <= 1.0 + 1e-12 && std::isfinite(*fk))) std::abort();
  return 0;
}
