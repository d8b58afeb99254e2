// Python classes of the provers and their shared result.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "inference/prover_formula.hpp"
#include "inference/resolution.hpp"
#include "inference/tableau.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

using inference::ProverResult;
using inference::ResolutionProver;
using inference::TableauProver;

// ---------------------------------------------------------------------------------------------
// ProverResult

bool pr_success(const ProverResult& r) { return r.success; }
std::string pr_proof(const ProverResult& r) { return r.proof; }
std::string pr_str(const ProverResult& r) { return inference::result_text(r); }
std::string pr_repr(const ProverResult& r) {
  return std::string("ProverResult(success=") + (r.success ? "True" : "False") +
         ", proof=" + quoted(r.proof) + ")";
}

// ProverResult has no constructor of its own; pickling rebuilds it through the private static
// method __restore__, which pickle finds on the class.
ProverResult pr_restore(bool success, std::string proof) {
  return ProverResult{success, std::move(proof)};
}
New<ProverResult> pr_restore_new(bool success, std::string proof) {
  return New<ProverResult>{pr_restore(success, std::move(proof))};
}

PyObject* pr_reduce(const ProverResult& r) {
  PyObject* type = reinterpret_cast<PyObject*>(ClassOf<ProverResult>::type);
  PyObject* restore = PyObject_GetAttrString(type, "__restore__");
  if (!restore) return nullptr;
  PyObject* proof = to_py(r.proof);
  if (!proof) {
    Py_DECREF(restore);
    return nullptr;
  }
  return Py_BuildValue("(N(ON))", restore, r.success ? Py_True : Py_False, proof);
}

// ---------------------------------------------------------------------------------------------
// Provers

std::vector<std::string_view> assumption_list(
    const std::optional<std::vector<std::string_view>>& assumptions) {
  return assumptions ? *assumptions : std::vector<std::string_view>{};
}

ResolutionProver resolution_new(std::optional<uint64_t> max_iterations) {
  return ResolutionProver{max_iterations.value_or(1000)};
}

Result<New<ProverResult>> resolution_prove(
    const ResolutionProver& p, std::string_view goal_str,
    std::optional<std::vector<std::string_view>> assumptions) {
  MV_ASSIGN_OR_RETURN(ProverResult r, p.prove(goal_str, assumption_list(assumptions)));
  return New<ProverResult>{std::move(r)};
}

std::tuple<uint64_t> resolution_args(const ResolutionProver& p) { return {p.max_iterations}; }
std::string resolution_repr(const ResolutionProver& p) {
  return "ResolutionProver(max_iterations=" + std::to_string(p.max_iterations) + ")";
}

TableauProver tableau_new(std::optional<uint64_t> max_depth) {
  return TableauProver{max_depth.value_or(200)};
}

Result<New<ProverResult>> tableau_prove(const TableauProver& p, std::string_view goal_str,
                                        std::optional<std::vector<std::string_view>> assumptions) {
  MV_ASSIGN_OR_RETURN(ProverResult r, p.prove(goal_str, assumption_list(assumptions)));
  return New<ProverResult>{std::move(r)};
}

std::tuple<uint64_t> tableau_args(const TableauProver& p) { return {p.max_depth}; }
std::string tableau_repr(const TableauProver& p) {
  return "TableauProver(max_depth=" + std::to_string(p.max_depth) + ")";
}

}  // namespace

PyObject* prover_result_type() {
  // No constructor from Python: the provers make results. The docstring still opens with a
  // text signature, as every class's does.
  return Class<ProverResult>("ProverResult",
                             "ProverResult()\n--\n\n"
                             "The result of a proof attempt: `success` and the `proof` text.")
      .static_method<&pr_restore_new>("__restore__", {{"success"}, {"proof"}},
                                      "Rebuild a result saved by __reduce__.")
      .method<&pr_reduce>("__reduce__", {},
                          "Return the callable and arguments that rebuild this result.")
      .property<&pr_success>("success", "True when a refutation was found.")
      .property<&pr_proof>("proof", "The prover's message text.")
      .str<&pr_str>()
      .repr<&pr_repr>()
      .type();
}

PyObject* resolution_prover_type() {
  return Class<ResolutionProver>(
             "ResolutionProver",
             "Proves a goal from assumptions by ground resolution (refutation, FIFO saturation).")
      .init<&resolution_new>({{"max_iterations", "1000"}})
      .method<&resolution_prove>(
          "prove", {{"goal_str"}, {"assumptions", "None"}},
          "Try to prove `goal_str` from `assumptions`; return a `ProverResult`.")
      .repr<&resolution_repr>()
      .pickle<&resolution_args>()
      .type();
}

PyObject* tableau_prover_type() {
  return Class<TableauProver>(
             "TableauProver",
             "Proves a goal from assumptions with a semantic tableau (refutation, depth first).")
      .init<&tableau_new>({{"max_depth", "200"}})
      .method<&tableau_prove>(
          "prove", {{"goal_str"}, {"assumptions", "None"}},
          "Try to prove `goal_str` from `assumptions`; return a `ProverResult`.")
      .repr<&tableau_repr>()
      .pickle<&tableau_args>()
      .type();
}

}  // namespace mv::py
