// Python functions of the formula language and model evaluation.
#include "frame/frame.hpp"
#include "frame/registry.hpp"
#include "logic/expression.hpp"

namespace mv::py {

namespace {

// Both wrappers forward to the logic entry points unchanged, so a reader, depth or beta-budget
// Error comes back as is, and a success comes back as the printed string.
Result<std::string> fromstring_fn(std::string_view formula) { return logic::fromstring(formula); }
Result<std::string> simplify_fn(std::string_view formula) { return logic::simplify(formula); }

}  // namespace

// The argument list and the help text given here are the only things that tie the Python name
// "fromstring" to fromstring_fn.
const PyMethodDef* fromstring_function() {
  return function<&fromstring_fn>(
      "fromstring", {{"formula"}},
      "Parse a first-order / lambda formula and return it in canonical printed form.");
}

// Registered like fromstring_function, under the name "simplify" with one "formula" argument.
const PyMethodDef* simplify_function() {
  return function<&simplify_fn>(
      "simplify", {{"formula"}},
      "Parse a formula, beta-reduce it and return the printed result.");
}

}  // namespace mv::py
