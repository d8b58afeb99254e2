// Edit distances over Unicode scalar values: Levenshtein, optimal string alignment (adjacent
// transpositions) and weighted substitutions.
//
//   edit_distance("kitten", "sitting", 1, false)  // => 3
//   edit_distance("ab", "ba", 1, true)            // => 1 (one transposition)
//   edit_distance("ab", "ba", 2, true)            // => 2 (a transposition costs 2 as well)
//
// Unit costs run bit-parallel (64 characters of the shorter string per machine word, any
// length), so two strings of a million characters take seconds, and memory stays linear in the
// shorter string. Other costs reduce exactly to closed forms: with a free substitution the
// distance is the length difference, and a substitution costing 2 or more never beats a
// deletion plus an insertion, so the distance is the insertion/deletion distance, computed from
// the bit-parallel longest common subsequence.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.hpp"

namespace mv::metrics {

// Returns the edit distance between s1 and s2 (valid UTF-8), counted in characters:
// insertions and deletions cost 1, a substitution (and, when `transpositions` is true, a swap
// of two adjacent characters) costs `substitution_cost`.
// "kitten", "sitting" => 3
// Stops with an error only when a signal handler raised (the work is about
// |s1| * |s2| / 64 steps).
Result<uint64_t> edit_distance(std::string_view s1, std::string_view s2, uint32_t substitution_cost,
                               bool transpositions);

// The same distance by the plain dynamic programme over three rolling rows (time |s1|·|s2|).
// Kept as the reference the fast paths are tested against.
// "ab", "ba", 1, true => 1
uint64_t edit_distance_reference(std::string_view s1, std::string_view s2,
                                 uint32_t substitution_cost, bool transpositions);

}  // namespace mv::metrics
