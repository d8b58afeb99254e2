// Python classes of the provers and their shared result.
#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "inference/prover_formula.hpp"
#include "inference/resolution.hpp"
#include "inference/tableau.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

using inference::ProverResult;
using inference::ResolutionProver;
using inference::TableauProver;

// A result becomes a new instance.
template <>
struct Caster<ProverResult> : Caster<New<ProverResult>> {
  static PyObject* cast(ProverResult r) { return make_instance(std::move(r)); }
};

namespace {

// ---------------------------------------------------------------------------------------------
// ProverResult

bool pr_success(const ProverResult& r) { return r.success; }
std::string pr_proof(const ProverResult& r) { return r.proof; }
std::string pr_str(const ProverResult& r) { return inference::result_text(r); }
std::string pr_repr(const ProverResult& r) {
  return std::string("ProverResult(success=") + py_bool(r.success) + ", proof=" + quoted(r.proof) +
         ")";
}

// ProverResult has no constructor of its own; pickling rebuilds it through the private static
// method __restore__, which pickle finds on the class.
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
// Provers: each has one limit, its only constructor argument.

// Parentheses never group subformulas in the prover notation: "(p & q) -> p" reads "(p & q)"
// as an atom with an empty name, and the proof fails for a reason users do not see. Such a
// goal or assumption is proved as read, with a RuntimeWarning naming it.
constexpr size_t kShownBytes = 200;

Result<void> warn_empty_atom(const char* role, std::string_view text) {
  if (!inference::has_empty_atom(text)) return {};
  // A long text is shown by its start, cut at a character boundary.
  std::string shown = quoted(text.substr(0, std::min<size_t>(text.size(), kShownBytes)));
  if (text.size() > kShownBytes) {
    size_t end = kShownBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    shown = quoted(text.substr(0, end)) + "...";
  }
  const std::string message =
      std::string(role) + " " + shown +
      " contains an atom with an empty name: parentheses do not group subformulas in the "
      "prover notation (write \"p & q -> p\", not \"(p & q) -> p\")";
  if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0) return already_raised();
  return {};
}

template <class P>
Result<ProverResult> prover_prove(const P& p, std::string_view goal_str,
                                  std::optional<std::vector<std::string_view>> assumptions) {
  MV_RETURN_IF_ERROR(warn_empty_atom("goal", goal_str));
  if (assumptions) {
    for (std::string_view a : *assumptions) MV_RETURN_IF_ERROR(warn_empty_atom("assumption", a));
  }
  return p.prove(goal_str, assumptions.value_or(std::vector<std::string_view>{}));
}

template <class P, uint64_t P::*kLimit>
std::tuple<uint64_t> prover_args(const P& p) {
  return {p.*kLimit};
}

// ResolutionProver(max_iterations=1000): the limit shown by name.
template <class P, uint64_t P::*kLimit>
std::string prover_repr(const P& p) {
  return std::string(ClassOf<P>::name) + "(" + ClassOf<P>::init_sig->params[0].name + "=" +
         std::to_string(p.*kLimit) + ")";
}

template <class P, uint64_t P::*kLimit>
PyObject* prover_type(const char* name, const char* doc, const char* limit_name,
                      uint64_t limit_default) {
  return Class<P>(name, doc)
      .template init<uint64_t>({{limit_name, limit_default}})
      .template method<&prover_prove<P>>(
          "prove", {{"goal_str"}, {"assumptions", "None"}},
          "Try to prove `goal_str` from `assumptions`; return a `ProverResult`.")
      .template repr<&prover_repr<P, kLimit>>()
      .template pickle<&prover_args<P, kLimit>>()
      .type();
}

}  // namespace

PyObject* prover_result_type() {
  // No constructor from Python: the provers make results. The docstring still opens with a
  // text signature, as every class's does.
  return Class<ProverResult>("ProverResult",
                             "ProverResult()\n--\n\n"
                             "The result of a proof attempt: `success` and the `proof` text.")
      .static_method<&construct_from<ProverResult, bool, std::string>>(
          "__restore__", {{"success"}, {"proof"}}, "Rebuild a result saved by __reduce__.")
      .method<&pr_reduce>("__reduce__", {},
                          "Return the callable and arguments that rebuild this result.")
      .property<&pr_success>("success", "True when a refutation was found.")
      .property<&pr_proof>("proof", "The prover's message text.")
      .str<&pr_str>()
      .repr<&pr_repr>()
      .type();
}

PyObject* resolution_prover_type() {
  return prover_type<ResolutionProver, &ResolutionProver::max_iterations>(
      "ResolutionProver",
      "Proves a goal from assumptions by ground resolution (refutation, FIFO saturation).",
      "max_iterations", 1000);
}

PyObject* tableau_prover_type() {
  return prover_type<TableauProver, &TableauProver::max_depth>(
      "TableauProver",
      "Proves a goal from assumptions with a semantic tableau (refutation, depth first).",
      "max_depth", 200);
}

}  // namespace mv::py
