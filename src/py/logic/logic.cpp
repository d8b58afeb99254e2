// Python functions of the formula language and model evaluation.
#include "logic/expression.hpp"
#include "logic/model.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

namespace {}  // namespace

// Registers logic::fromstring under the Python name fromstring with one required argument.
const PyMethodDef* fromstring_function() {
  return function<&logic::fromstring>(
      "fromstring", {{"formula"}},
      "Parse a first-order / lambda formula and return it in canonical printed form.");
}

// Registers logic::simplify with one required formula argument.
const PyMethodDef* simplify_function() {
  return function<&logic::simplify>(
      "simplify", {{"formula"}}, "Parse a formula, beta-reduce it and return the printed result.");
}

// The assignment argument defaults to an empty string_view, so omitting it passes an empty view to
// logic::evaluate_formula rather than None; the other three arguments are required and reach it
// unchanged.
const PyMethodDef* evaluate_formula_function() {
  return function<&logic::evaluate_formula>(
      "evaluate_formula",
      {{"formula"}, {"valuation_json"}, {"domain_json"}, {"assignment_json", std::string_view()}},
      "Evaluate a formula in the model given by the valuation, domain and assignment JSON.");
}

}  // namespace mv::py
