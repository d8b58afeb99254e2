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

// The most steps (literals compared or scanned, clauses listed) one proof may spend after
// clause extraction, whatever max_iterations says: some seconds of work.
inline constexpr uint64_t kResolutionWork = 10'000'000'000;
// The most literals the resolvents of one proof may hold together (the clauses read from the
// input are bounded by kCnfBudget).
inline constexpr uint64_t kResolventLiterals = 10'000'000;

struct ResolutionProver {
  uint64_t max_iterations = 1000;
  // Fixed from Python; fuzzing lowers them.
  uint64_t work_budget = kResolutionWork;
  uint64_t literal_budget = kResolventLiterals;

  // Returns the outcome; fails with "Cannot parse: {goal}" when the goal is not in the
  // notation, with the reserved-name error of check_reserved when the goal or an assumption
  // uses "__CMP__", and with a ValueError naming work_budget or literal_budget when the proof
  // would spend more.
  // Assumptions that do not parse are skipped. Ctrl-C stops it (kRaised).
  Result<ProverResult> prove(std::string_view goal,
                             const std::vector<std::string_view>& assumptions) const;
};

}  // namespace mv::inference
