// Python classes of the provers and their shared result.
#include <optional>
#include <string>
#include <vector>

#include "frame/frame.hpp"
#include "frame/registry.hpp"
#include "inference/prover_formula.hpp"
#include "inference/resolution.hpp"
#include "inference/tableau.hpp"

namespace mv::py {

namespace {

using inference::ProverResult;
using inference::ResolutionProver;
using inference::TableauProver;

// A text slot (__str__ / __repr__) from a function of the value, under a shared borrow.
template <class C, std::string (*F)(const C&)>
PyObject* text_slot(PyObject* self) {
  // The shared borrow covers both the call to F and the conversion to a Python string. It is
  // released when borrow leaves scope inside the lambda.
  return guarded([&]() -> PyObject* {
    auto* obj = object_of<C>(self);
    BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
    // A failed borrow yields nullptr, which the interpreter takes as an error return from the
    // slot.
    if (!borrow.ok()) return nullptr;
    return to_py(F(obj->value));
  });
}

// A read-only property from a function of the value, under a shared borrow.
template <class C, auto F>
PyObject* getter(PyObject* self, void*) {
  // Uses the same shared-borrow pattern as text_slot. The getset closure argument is ignored, so
  // each instantiation serves exactly one property.
  return guarded([&]() -> PyObject* {
    auto* obj = object_of<C>(self);
    BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
    if (!borrow.ok()) return nullptr;
    return to_py(F(obj->value));
  });
}

// Only quote, backslash and newline are escaped, each as a backslash pair. Tabs and other control
// bytes are copied unchanged. For example, it's becomes 'it\'s'.
std::string py_quote(const std::string& s) {
  // A Python string literal, single-quoted, for reprs.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

// ---------------------------------------------------------------------------------------------
// ProverResult

bool pr_success(const ProverResult& r) { return r.success; }
// Returns a copy of the proof text, so the Python string does not depend on the borrowed value.
std::string pr_proof(const ProverResult& r) { return r.proof; }
std::string pr_str(const ProverResult& r) { return inference::result_text(r); }
// Example: success false with proof "no refutation" gives ProverResult(success=False, proof='no
// refutation').
std::string pr_repr(const ProverResult& r) {
  return std::string("ProverResult(success=") + (r.success ? "True" : "False") +
         ", proof=" + py_quote(r.proof) + ")";
}

// Both properties are read-only because their setters are null. The all-null row ends the table,
// as the C API requires.
PyGetSetDef kProverResultGetset[] = {
    {"success", &getter<ProverResult, &pr_success>, nullptr,
     "True when a refutation was found.", nullptr},
    {"proof", &getter<ProverResult, &pr_proof>, nullptr, "The prover's message text.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------------------------
// Provers

std::vector<std::string_view> assumption_list(
    const std::optional<std::vector<std::string_view>>& assumptions) {
  // A Python None for assumptions becomes an empty list, so prove always receives a vector.
  return assumptions ? *assumptions : std::vector<std::string_view>{};
}

// An absent max_iterations falls back to 1000, the same value the binding advertises as the
// default in its signature.
ResolutionProver resolution_new(std::optional<uint64_t> max_iterations) {
  return ResolutionProver{max_iterations.value_or(1000)};
}

// A read or proof error from prove passes back to Python unchanged. Otherwise the result is moved
// into New<ProverResult> and returned.
Result<New<ProverResult>> resolution_prove(
    const ResolutionProver& p, std::string_view goal_str,
    std::optional<std::vector<std::string_view>> assumptions) {
  MV_ASSIGN_OR_RETURN(ProverResult r, p.prove(goal_str, assumption_list(assumptions)));
  return New<ProverResult>{std::move(r)};
}

std::string resolution_repr(const ResolutionProver& p) {
  return "ResolutionProver(max_iterations=" + std::to_string(p.max_iterations) + ")";
}

// An absent max_depth falls back to 200, matching the signature default below.
TableauProver tableau_new(std::optional<uint64_t> max_depth) {
  return TableauProver{max_depth.value_or(200)};
}

// Follows the same path as resolution_prove: errors pass through, and a result is moved out.
Result<New<ProverResult>> tableau_prove(const TableauProver& p, std::string_view goal_str,
                                        std::optional<std::vector<std::string_view>> assumptions) {
  MV_ASSIGN_OR_RETURN(ProverResult r, p.prove(goal_str, assumption_list(assumptions)));
  return New<ProverResult>{std::move(r)};
}

std::string tableau_repr(const TableauProver& p) {
  return "TableauProver(max_depth=" + std::to_string(p.max_depth) + ")";
}

}  // namespace

// The getset table supplies success and proof. str goes through result_text and repr through
// pr_repr, both under a shared borrow.
PyObject* prover_result_type() {
  return Class<ProverResult>("ProverResult",
                             "The result of a proof attempt: `success` and the `proof` text.")
      .slot(Py_tp_getset, kProverResultGetset)
      .slot(Py_tp_str, reinterpret_cast<void*>(&text_slot<ProverResult, &pr_str>))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&text_slot<ProverResult, &pr_repr>))
      .type();
}

// The repr shows the iteration bound, e.g. ResolutionProver(max_iterations=1000) for a default
// instance.
PyObject* resolution_prover_type() {
  return Class<ResolutionProver>(
             "ResolutionProver",
             "Proves a goal from assumptions by ground resolution (refutation, FIFO saturation).")
      .init<&resolution_new>({{"max_iterations", "1000"}})
      .method<&resolution_prove>(
          "prove", {{"goal_str"}, {"assumptions", "None"}},
          "Try to prove `goal_str` from `assumptions`; return a `ProverResult`.")
      .slot(Py_tp_repr, reinterpret_cast<void*>(&text_slot<ResolutionProver, &resolution_repr>))
      .type();
}

// Built like the resolution prover. A default instance has the repr TableauProver(max_depth=200).
PyObject* tableau_prover_type() {
  return Class<TableauProver>(
             "TableauProver",
             "Proves a goal from assumptions with a semantic tableau (refutation, depth first).")
      .init<&tableau_new>({{"max_depth", "200"}})
      .method<&tableau_prove>(
          "prove", {{"goal_str"}, {"assumptions", "None"}},
          "Try to prove `goal_str` from `assumptions`; return a `ProverResult`.")
      .slot(Py_tp_repr, reinterpret_cast<void*>(&text_slot<TableauProver, &tableau_repr>))
      .type();
}

}  // namespace mv::py
