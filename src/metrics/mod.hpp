// Set distances, bigram similarity, and evaluation and agreement scores.
//
// Label collections are lists of strings read as sets (duplicates collapse, order is
// irrelevant, strings compare by their bytes), except where `precision` counts repetitions.
//
//   dice_similarity("night", "nacht")            // => 0.25
//   masi_distance({"a", "b"}, {"a", "c"})        // => 2/3
//   precision({"a"}, {"a", "a", "b"})            // => 2/3
//   kappa(0.9, 0.5)                              // => 0.8
#pragma once

#include <string_view>
#include <vector>

namespace mv::metrics {

using Labels = std::vector<std::string_view>;

// Returns the Dice coefficient of the sets of adjacent character pairs of x and y; 0.0 when
// either has fewer than 2 bytes, 1.0 when they are equal.
// "night", "nacht" => 0.25
double dice_similarity(std::string_view x, std::string_view y);

// Returns 1 - |A ∩ B| / |A ∪ B|, or 0.0 when both are empty.
// {"a", "b"}, {"a", "c"} => 2/3
double jaccard_distance(const Labels& a, const Labels& b);

// Returns 1 - (|A ∩ B| / |A ∪ B|) * mu, with mu = 1 for equal sets and otherwise the ratio of
// the smaller to the larger of the two set differences (0 when one set holds the other).
// {"a"}, {"a", "b"} => 1.0
double masi_distance(const Labels& a, const Labels& b);

// Returns 0.0 when the two label sets are equal, otherwise 1.0.
// {"a", "a"}, {"a"} => 0.0
double binary_distance(const Labels& a, const Labels& b);

// Returns the share of `test` entries (with repetition) found in `reference`; 0.0 for an
// empty `test`.
// {"a"}, {"a", "a", "b"} => 2/3
double precision(const Labels& reference, const Labels& test);

// Returns |R ∩ T| / |R| over the sets; 0.0 for an empty `reference`.
// {"a", "a", "b"}, {"a"} => 0.5
double recall(const Labels& reference, const Labels& test);

// Returns the weighted harmonic mean 1 / (alpha / P + (1 - alpha) / R); 0.0 when either list
// is empty or P + R = 0. A term whose weight is zero drops out, so alpha = 0 gives R and
// alpha = 1 gives P.
// {"a", "b"}, {"a", "c"}, 0.5 => 0.5
double f_measure(const Labels& reference, const Labels& test, double alpha);

// Returns (observed - expected) / (1 - expected), or 0.0 when expected >= 1. (pi uses the same
// formula.)
// 0.9, 0.5 => 0.8
double kappa(double observed, double expected);

// Returns 1 - (D / items) / E: D sums |a - b| over the first two ratings of each item that has
// two, E is the mean absolute deviation of those ratings; 1.0 with fewer than 2 items, no
// rated pair, or E = 0.
// {{1, 1}, {2, 2}} => 1.0
double alpha(const std::vector<std::vector<double>>& data);

}  // namespace mv::metrics
