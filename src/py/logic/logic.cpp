// Python functions of the formula language and model evaluation.
#include "logic/expression.hpp"
#include "logic/model.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

Result<bool> evaluate_fn(std::string_view formula, std::string_view valuation_json,
                         std::string_view domain_json,
                         std::optional<std::string_view> assignment_json) {
  return logic::evaluate_formula(formula, valuation_json, domain_json,
                                 assignment_json.value_or(std::string_view()));
}

}  // namespace

const PyMethodDef* fromstring_function() {
  return function<&logic::fromstring>(
      "fromstring", {{"formula"}},
      "Parse a first-order / lambda formula and return it in canonical printed form.");
}

const PyMethodDef* simplify_function() {
  return function<&logic::simplify>(
      "simplify", {{"formula"}}, "Parse a formula, beta-reduce it and return the printed result.");
}

const PyMethodDef* evaluate_formula_function() {
  return function<&evaluate_fn>(
      "evaluate_formula",
      {{"formula"}, {"valuation_json"}, {"domain_json"}, {"assignment_json", "\"\""}},
      "Evaluate a formula in the model given by the valuation, domain and assignment JSON.");
}

}  // namespace mv::py
