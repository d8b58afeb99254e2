// Ground resolution by refutation: the goal is negated, everything is brought to clause form,
// and a first-in-first-out loop resolves each popped clause against every processed clause.
//
//   ResolutionProver{}.prove("q", {"p", "-p | q"})
//     => {true, "Resolution proof found (4 iterations)"}
//
// Literals are interned as integers ordered like the literals themselves (positive before
// negated, then name and arguments by bytes), clauses seen so far sit in a hash set, and the
// queue keeps an index from literal to queued clauses for the subsumption test; none of this
// changes the order of work or the iteration count.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "inference/prover_formula.hpp"

namespace mv::inference {

// The most steps (literals stored, compared or scanned) one proof may spend after clause
// extraction, whatever max_iterations says.
inline constexpr uint64_t kResolutionWork = 2'000'000'000;

struct ResolutionProver {
  uint64_t max_iterations = 1000;
  uint64_t work_budget = kResolutionWork;  // fixed from Python; fuzzing lowers it

  // Returns the outcome; fails with "Cannot parse: {goal}" when the goal is not in the
  // notation, with the reserved-name error of check_reserved when the goal or an assumption
  // uses "__CMP__", and with a ValueError naming work_budget when the proof would spend more.
  // Assumptions that do not parse are skipped. Ctrl-C stops it (kRaised).
  Result<ProverResult> prove(std::string_view goal,
                             const std::vector<std::string_view>& assumptions) const;
};

}  // namespace mv::inference
