// A semantic tableau by refutation: the branch of the assumptions and the negated goal is
// expanded depth first until every branch closes on a ground literal and its negation.
//
//   TableauProver{}.prove("q", {"p", "p -> q"})  => {true, "Tableau proof found"}
//   TableauProver{}.prove("q", {"p"})            => {false, "Tableau exhausted"}
//
// The search is a loop over an explicit work list (new branches at the front), at most
// max_depth + 1 steps. Branches share their formulas; a step copies the branch's pointers.
// Independently of max_depth, one proof copies at most kTableauBudget formula pointers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "inference/prover_formula.hpp"

namespace mv::inference {

inline constexpr uint64_t kTableauBudget = 50'000'000;

struct TableauProver {
  uint64_t max_depth = 200;

  // Returns the outcome; fails with "Cannot parse: {goal}" for a goal not in the notation, with
  // the reserved-name error of check_reserved when the goal or an assumption uses "__CMP__" or
  // one of the tableau's own constants (_c0, _sk0, ...), or with a ValueError naming
  // kTableauBudget when the expansion would exceed it. Ctrl-C stops it (kRaised).
  Result<ProverResult> prove(std::string_view goal,
                             const std::vector<std::string_view>& assumptions) const;
};

}  // namespace mv::inference
