// Jaro and Jaro-Winkler similarity over Unicode scalar values.
//
// The match window is the whole length of the longer string (not the usual half length less
// one): each character of x takes the first still unmatched equal character anywhere in y, so
// characters far apart still count as matches.
//
//   jaro_similarity("MARTHA", "MARHTA")          // => 17/18
//   jaro_similarity("abcdef", "fbcdea")          // => 17/18 (a and f match across the string)
//   jaro_winkler_similarity("MARTHA", "MARHTA", 0.1, 4)  // => 17.3/18
#pragma once

#include <cstdint>
#include <string_view>

namespace mv::metrics {

// Returns the Jaro similarity of x and y (valid UTF-8): 1.0 for two empty strings, 0.0 when
// exactly one is empty or nothing matches.
// "MARTHA", "MARHTA" => 0.9444
double jaro_similarity(std::string_view x, std::string_view y);

// Returns j + p * l * (1 - j) with j the Jaro similarity and l the length of the common prefix,
// in characters, capped at max_l. p is used as given (no range check).
// "MARTHA", "MARHTA", 0.1, 4 => 0.9611
double jaro_winkler_similarity(std::string_view x, std::string_view y, double p, uint64_t max_l);

}  // namespace mv::metrics
