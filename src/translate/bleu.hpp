// BLEU: clipped n-gram precision with a brevity penalty, the geometric mean taken over the
// n-gram orders that have at least one match.
//
//   bleu_score({"the", "cat", "sat"}, {"the", "cat"}, 4)   // => sqrt(1/3)
//   bleu_score({"the", "dog"}, {"the", "cat"}, 4)          // => 0.5 (no bigram match: skipped)
//   bleu_score({"the"}, {"the", "cat"}, 4)                 // => exp(-1) (too short)
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mv::translate {

using Tokens = std::vector<std::string_view>;

// The work limit of one call: n-gram positions compared over all orders and pairs may not pass
// kBleuWorkBase + kBleuWorkPerToken per input token. Only long passages shared by candidate
// and reference, compared at many orders, come near it (two equal 7,000-token texts with max_n
// of 7,000).
inline constexpr uint64_t kBleuWorkBase = 20'000'000;
inline constexpr uint64_t kBleuWorkPerToken = 16;

// Returns BP · exp(mean of ln(matches_k / total_k)) over the orders k = 1 … min(c, max_n, r)
// with a match, where c and r are the candidate and reference lengths and BP = exp(1 - r/c)
// when c < r; 0.0 for an empty side, max_n = 0 or no matching order. Errors: the work limit;
// a signal handler that raised.
// {"the", "cat", "sat"}, {"the", "cat"}, 4 => 0.5774
Result<double> bleu_score(const Tokens& candidate, const Tokens& reference, uint64_t max_n);

// Returns the corpus score: lengths, matches and totals summed over all pairs before the
// brevity penalty and the mean are taken; 0.0 for no pairs or lists of different length.
// {{"a", "b"}}, {{"a", "b"}}, 4 => 1.0
Result<double> corpus_bleu(const std::vector<Tokens>& candidates,
                           const std::vector<Tokens>& references, uint64_t max_n);

}  // namespace mv::translate
