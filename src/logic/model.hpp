// Model evaluation: whether a formula holds in a finite model read from JSON text.
//
//   evaluate_formula("exists x.man(x)", R"({"man": [["j"], ["m"]]})", R"(["j", "m"])", "")
//     => true
//
// The JSON shapes are fixed (valuation: object of arrays of arrays of strings; domain: array of
// strings; assignment: object of strings); duplicate keys, other shapes and nesting beyond the
// shape are refused while reading, so deep input never builds anything. Evaluation visits at
// most kEvalBudget nodes (|D|^k grows fast with nested quantifiers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "base/result.hpp"
#include "logic/expression.hpp"

namespace mv::logic {

inline constexpr uint64_t kEvalBudget = 20'000'000;

struct Model {
  // Predicate -> the individuals of its one-element tuples (longer tuples take no part).
  absl::flat_hash_map<std::string, absl::flat_hash_set<std::string>> valuation;
  std::vector<std::string> domain;
  absl::flat_hash_set<std::string> domain_set;
};

using Assignment = absl::flat_hash_map<std::string, std::string>;

// Readers; failures are "Invalid valuation JSON: ...", "Invalid domain JSON: ...",
// "Invalid assignment JSON: ..." (the assignment's empty text is the empty assignment).
Result<void> read_valuation(std::string_view json, Model& model);
Result<void> read_domain(std::string_view json, Model& model);
Result<Assignment> read_assignment(std::string_view json);

// Returns the truth value of e in the model under the assignment, or the evaluation error
// ("Expected predicate, got P(x)", "Cannot evaluate lambda directly", the budget). Ctrl-C stops
// it with an error of kind kRaised (the KeyboardInterrupt is pending).
Result<bool> evaluate(const Expression& e, const Model& model, const Assignment& g);

// The steps of evaluate_formula: parse, read the three JSON texts, evaluate.
Result<bool> evaluate_formula(std::string_view formula, std::string_view valuation_json,
                              std::string_view domain_json, std::string_view assignment_json);

}  // namespace mv::logic
