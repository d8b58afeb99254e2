// Inter-rater agreement: Krippendorff's alpha at four levels of measurement, Fleiss' kappa and
// Cohen's kappa (unweighted, linear or quadratic weights), computed as the usual reference
// implementations compute them.
//
//   krippendorff_alpha({{1, 2, 3}, {1, 2, 3}}, AlphaLevel::kNominal)     => 1.0
//   krippendorff_alpha({{1, NaN}, {2, 2}}, ...)                           NaN is a missing rating
//   fleiss_kappa({{2, 0}, {0, 2}, {1, 1}})                                => 0.333...
//   cohen_kappa({0, 1, 1}, {0, 1, 0}, 2, KappaWeights::kNone)             => 0.4
//
// A value that would be 0/0 (no disagreement is possible) is a ValueError, not NaN.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.hpp"

namespace mv::metrics {

enum class AlphaLevel { kNominal, kOrdinal, kInterval, kRatio };

// data: one row per rater, one column per item; NaN marks a missing rating. Units with fewer
// than two ratings do not count. Ordinal distances use the ranks of the values seen.
Result<double> krippendorff_alpha(const std::vector<std::vector<double>>& data, AlphaLevel level);

// counts: one row per subject, one column per category, each row summing to the same number
// of raters (at least two).
Result<double> fleiss_kappa(const std::vector<std::vector<uint64_t>>& counts);

enum class KappaWeights { kNone, kLinear, kQuadratic };

// a and b: each item's label as its rank among the sorted labels of both raters (0 .. n - 1).
// Weighted disagreement is the difference of ranks (linear) or its square (quadratic).
Result<double> cohen_kappa(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                           uint32_t n_labels, KappaWeights weights);

}  // namespace mv::metrics
