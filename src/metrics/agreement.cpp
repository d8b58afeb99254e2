// Agreement coefficients over coincidences (alpha) and contingency tables (the kappas).
#include "metrics/agreement.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/interrupt.hpp"

namespace mv::metrics {

namespace {

// One unit's pairable ratings: (value index, how many raters gave it), by value index.
using UnitCounts = std::vector<std::pair<uint32_t, double>>;

}  // namespace

// Collects the distinct ratings as the value domain and counts each pairable unit's values. It
// then compares observed disagreement within units with expected disagreement over all pairable
// values, as 1 - (n - 1) observed / expected, with both sums left unnormalised.
Result<double> krippendorff_alpha(const std::vector<std::vector<double>>& data, AlphaLevel level) {
  // Rows are raters and columns are items. Empty data gives zero items and then fails for lack of
  // two distinct values.
  const size_t items = data.empty() ? 0 : data[0].size();
  std::vector<double> domain;
  for (const auto& row : data) {
    if (row.size() != items) return value_error("all rows of data must have the same length");
    for (double v : row) {
      if (std::isnan(v)) continue;
      if (!std::isfinite(v)) return value_error("ratings must be finite numbers or None");
      domain.push_back(v);
    }
  }
  std::sort(domain.begin(), domain.end());
  domain.erase(std::unique(domain.begin(), domain.end()), domain.end());
  if (domain.size() <= 1) return value_error("alpha needs at least two distinct values in data");
  const size_t V = domain.size();
  // The lookup is exact: every non-NaN value went into domain, so lower_bound lands on it.
  auto index_of = [&](double v) {
    return static_cast<uint32_t>(std::lower_bound(domain.begin(), domain.end(), v) -
                                 domain.begin());
  };

  // Pass 1: each pairable unit's value counts, and n_c over pairable units.
  InterruptCheck interrupt;
  std::vector<UnitCounts> units;
  std::vector<double> n_v(V, 0.0);
  std::vector<uint32_t> col;
  for (size_t u = 0; u < items; ++u) {
    if (interrupt.stop()) return interrupted();
    col.clear();
    for (const auto& row : data) {
      if (!std::isnan(row[u])) col.push_back(index_of(row[u]));
    }
    // Items with fewer than two ratings are dropped before n_v is counted, so n_v and total cover
    // only pairable values.
    if (col.size() < 2) continue;
    std::sort(col.begin(), col.end());
    UnitCounts uc;
    for (uint32_t c : col) {
      if (!uc.empty() && uc.back().first == c) {
        uc.back().second += 1;
      } else {
        uc.emplace_back(c, 1.0);
      }
      n_v[c] += 1;
    }
    units.push_back(std::move(uc));
  }
  if (units.empty()) {
    return value_error("alpha needs at least one item rated by two or more raters");
  }
  std::vector<double> prefix(V + 1, 0.0);  // ordinal: the counts of the values up to each one
  // prefix[c] is the sum of n_v over all values below c.
  for (size_t c = 0; c < V; ++c) prefix[c + 1] = prefix[c] + n_v[c];
  auto distance = [&](uint32_t c, uint32_t k) -> double {
    if (c == k) return 0.0;
    switch (level) {
      case AlphaLevel::kNominal:
        return 1.0;
      case AlphaLevel::kOrdinal: {
        const uint32_t lo = std::min(c, k), hi = std::max(c, k);
        // The span of counts from lo to hi inclusive, less half of the two end counts. Example:
        // n_v = {2, 1, 3}, c = 0, k = 2 gives 6 - 0 - (2 + 3) / 2 = 3.5, squared 12.25.
        const double d = (prefix[hi + 1] - prefix[lo]) - (n_v[lo] + n_v[hi]) / 2;
        return d * d;
      }
      case AlphaLevel::kInterval: {
        const double d = domain[c] - domain[k];
        return d * d;
      }
      case AlphaLevel::kRatio: {
        const double s = domain[c] + domain[k];
        // A pair x and -x sums to zero; it then gets distance 0 instead of a division by zero.
        if (s == 0) return 0.0;
        const double d = (domain[c] - domain[k]) / s;
        return d * d;
      }
    }
    return 0.0;
  };

  // Observed disagreement: ordered pairs of ratings within a unit, weighted 1 / (m_u - 1).
  double observed = 0;
  for (const UnitCounts& uc : units) {
    if (interrupt.stop()) return interrupted();
    double m = 0, sum = 0;
    for (const auto& [c, n] : uc) m += n;
    for (const auto& [c, nc] : uc) {
      for (const auto& [k, nk] : uc) sum += nc * nk * distance(c, k);
    }
    // Every kept unit has m of at least two, so m - 1 is never zero.
    observed += sum / (m - 1);
  }
  // Expected disagreement over all pairs of pairable values.
  double total = 0;
  for (double n : n_v) total += n;
  double expected = 0;
  if (level == AlphaLevel::kNominal) {
    double squares = 0;
    for (double n : n_v) squares += n * n;
    // The sum of n_c n_k over ordered pairs with c different from k: total squared minus the
    // squares.
    expected = total * total - squares;
  } else if (level == AlphaLevel::kInterval) {
    // sum_ck n_c n_k (x_c - x_k)^2 = 2 N sum_c n_c (x_c - mean)^2, without cancellation.
    double mean = 0;
    for (size_t c = 0; c < V; ++c) mean += n_v[c] * domain[c];
    // total is positive here, because at least one unit contributed two ratings.
    mean /= total;
    double spread = 0;
    for (size_t c = 0; c < V; ++c) spread += n_v[c] * (domain[c] - mean) * (domain[c] - mean);
    expected = 2 * total * spread;
  } else if (level == AlphaLevel::kOrdinal) {
    // For c < k, d = (X_k - Y_c)^2 / 4 with X_k = 2 P[k+1] - n_k and Y_c = 2 P[c] + n_c, all
    // integers: one pass with running sums over c < k, exact in 128 bits.
    using Wide = __int128;
    Wide a = 0, b = 0, c2 = 0, sum = 0;
    for (size_t k = 0; k < V; ++k) {
      // n_v and prefix hold whole counts, so these casts are exact.
      const auto nk = static_cast<int64_t>(n_v[k]);
      const auto pk = static_cast<int64_t>(prefix[k]);
      const Wide x = Wide{2} * (pk + nk) - nk;
      // Adds n_k times the sum over c < k of n_c (x - y_c)^2, expanded as x^2 a - 2 x b + c2. Here
      // a, b and c2 are the running sums of n_c, n_c y_c and n_c y_c^2 over c < k.
      if (nk != 0) sum += Wide{nk} * (x * x * a - 2 * x * b + c2);
      const Wide y = Wide{2} * pk + nk;
      a += nk;
      b += Wide{nk} * y;
      c2 += Wide{nk} * y * y;
    }
    // Counting both orders of each pair doubles the sum, and d carries a factor of 1/4, so the
    // total is sum / 2.
    expected = static_cast<double>(sum) / 2;
  } else {
    // Ratio level: the direct quadratic double loop, over rated values only.
    for (uint32_t c = 0; c < V; ++c) {
      if (n_v[c] == 0) continue;
      if (interrupt.stop()) return interrupted();
      for (uint32_t k = 0; k < V; ++k) {
        if (n_v[k] != 0) expected += n_v[c] * n_v[k] * distance(c, k);
      }
    }
  }
  if (expected == 0) {
    return value_error("alpha is undefined: the ratings leave no room for disagreement");
  }
  return 1 - (total - 1) * observed / expected;
}

// Averages each subject's share of agreeing rater pairs and compares it with chance agreement from
// the overall category proportions. Example {{2,0},{0,2},{1,1}}: the squares sum to 10, so p_mean
// = (10 - 6) / 2 / 3 = 2/3. The proportions of 1/2 each give p_expected = 1/2, so kappa = 1/3.
Result<double> fleiss_kappa(const std::vector<std::vector<uint64_t>>& counts) {
  if (counts.empty()) return value_error("fleiss_kappa needs at least one subject");
  const size_t cats = counts[0].size();
  uint64_t raters = 0;
  // The first row's total fixes the number of raters that every row must match.
  for (uint64_t c : counts[0]) raters += c;
  std::vector<double> per_category(cats, 0.0);
  double agreement = 0;
  for (const auto& row : counts) {
    if (row.size() != cats) return value_error("all rows of counts must have the same length");
    uint64_t n = 0;
    double squares = 0;
    for (size_t j = 0; j < cats; ++j) {
      n += row[j];
      per_category[j] += static_cast<double>(row[j]);
      squares += static_cast<double>(row[j]) * static_cast<double>(row[j]);
    }
    if (n != raters) return value_error("every subject must have the same number of ratings");
    agreement += squares;
  }
  // Checked after the loop, so row-length and total mismatches are reported first. It also catches
  // zero categories, which give zero raters.
  if (raters < 2) return value_error("fleiss_kappa needs at least two ratings per subject");
  const double r = static_cast<double>(raters);
  const double subjects = static_cast<double>(counts.size());
  const double total = subjects * r;
  // Each subject contributes (sum of n_ij^2 - r) / (r (r - 1)), averaged over subjects.
  // Subtracting r removes each rater paired with itself.
  double p_mean = (agreement - subjects * r) / (r * (r - 1)) / subjects;
  double p_expected = 0;
  for (double c : per_category) p_expected += (c / total) * (c / total);
  if (p_expected == 1) {
    return value_error("fleiss_kappa is undefined: every rating is in one category");
  }
  return (p_mean - p_expected) / (1 - p_expected);
}

// Labels must be below n_labels, because they index rows and cols unchecked. Returns 1 - observed
// / (expected_n / n). observed sums each item's pair weight, and expected_n sums the weights over
// the product of the two raters' label counts.
Result<double> cohen_kappa(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                           uint32_t n_labels, KappaWeights weights) {
  if (a.size() != b.size()) return value_error("cohen_kappa needs two ratings of equal length");
  if (a.empty()) return value_error("cohen_kappa needs at least one rated item");
  // Integer sums throughout (no label-by-label matrix): time and memory linear in the items
  // and labels, and every sum exact until the final division.
  using Wide = __int128;
  auto weight = [&](uint32_t i, uint32_t j) -> Wide {
    const Wide d = i > j ? Wide{i - j} : Wide{j - i};
    switch (weights) {
      case KappaWeights::kNone:
        return d != 0;
      case KappaWeights::kLinear:
        return d;
      case KappaWeights::kQuadratic:
        return d * d;
    }
    return d != 0;
  };
  std::vector<uint64_t> rows(n_labels, 0), cols(n_labels, 0);
  Wide observed = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    observed += weight(a[i], b[i]);
    // rows counts rater a's labels and cols counts rater b's.
    ++rows[a[i]];
    ++cols[b[i]];
  }
  // expected * n = sum_ij w(i, j) cols[i] rows[j], from running sums of rows[j], j rows[j] and
  // j^2 rows[j] below and above each i.
  Wide r_all = 0, jr_all = 0, j2r_all = 0;
  for (uint32_t j = 0; j < n_labels; ++j) {
    r_all += rows[j];
    jr_all += Wide{rows[j]} * j;
    j2r_all += Wide{rows[j]} * j * j;
  }
  Wide expected_n = 0, r_below = 0, jr_below = 0;
  InterruptCheck interrupt(4096);
  for (uint32_t i = 0; i < n_labels; ++i) {
    if (interrupt.stop()) return interrupted();
    const Wide c = cols[i];
    if (c != 0) {
      Wide sum = 0;
      switch (weights) {
        case KappaWeights::kNone:
          // Unweighted: every j other than i has weight 1.
          sum = r_all - rows[i];
          break;
        case KappaWeights::kLinear: {
          const Wide r_above = r_all - r_below - rows[i];
          const Wide jr_above = jr_all - jr_below - Wide{rows[i]} * i;
          // The sum over j < i of (i - j) rows[j], plus the sum over j > i of (j - i) rows[j].
          // Both come from the counts and j-weighted sums below and above i.
          sum = (Wide{i} * r_below - jr_below) + (jr_above - Wide{i} * r_above);
          break;
        }
        case KappaWeights::kQuadratic:
          // The sum over all j of (i - j)^2 rows[j], expanded. Totals over all j suffice, since
          // the square needs no split at i.
          sum = Wide{i} * i * r_all - 2 * Wide{i} * jr_all + j2r_all;
          break;
      }
      expected_n += c * sum;
    }
    // The below-sums are updated only after use, so while i is processed they cover only labels
    // under i.
    r_below += rows[i];
    jr_below += Wide{rows[i]} * i;
  }
  if (expected_n == 0) {
    return value_error("cohen_kappa is undefined: the raters share only one label");
  }
  const double n = static_cast<double>(a.size());
  // Example a = {0,1,1}, b = {0,1,0}: observed is 1, rows are {1,2} and cols are {2,1}. expected_n
  // = 2·2 + 1·1 = 5, so kappa = 1 - 1 / (5 / 3) = 0.4.
  return 1 - static_cast<double>(observed) / (static_cast<double>(expected_n) / n);
}

}  // namespace mv::metrics
