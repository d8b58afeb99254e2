// Spearman rank correlation with ties ranked by position.
//
//   spearman({1, 2, 3}, {3, 2, 1})   // => -1.0
//   spearman({1, 1}, {1, 1})         // => 1.0 (equal values take consecutive ranks in order)
#pragma once

#include <vector>

#include "base/result.hpp"

namespace mv::metrics {

// Returns 1 - 6·Σd² / (n(n² - 1)) over the 0-based ranks of x and y, where equal values are
// ranked in order of position; 0.0 when the lengths differ or are below 2. A NaN cannot be
// ranked: ValueError.
// {1, 2, 3}, {3, 2, 1} => -1.0
Result<double> spearman(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace mv::metrics
