// Python functions and class of the discourse representation structures.
#include <string>
#include <vector>

#include "drt/drs.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

using drt::DiscourseThread;

Result<std::string> parse_drs_fn(std::string_view drs_string) { return drt::parse_drs(drs_string); }
Result<std::string> drs_to_fol_fn(std::string_view drs_string) {
  return drt::drs_to_fol(drs_string);
}

Result<void> thread_add(DiscourseThread& t, std::string_view drs_string) {
  return t.add(drs_string);
}
Result<void> thread_add_drs(DiscourseThread& t, std::string_view drs_string) {
  return t.add(drs_string);
}
std::vector<std::string> thread_get_drss(const DiscourseThread& t) { return t.texts(); }
std::string thread_merge(const DiscourseThread& t) { return t.merge_text(); }
Result<std::string> thread_to_fol(const DiscourseThread& t) { return t.fol_text(); }
Result<std::string> thread_answer(const DiscourseThread& t, std::string_view question_drs,
                                  std::string_view valuation_json, std::string_view domain_json) {
  return t.answer_question(question_drs, valuation_json, domain_json);
}

std::string thread_repr(const DiscourseThread& t) {
  std::string out = "DiscourseThread([";
  const auto texts = t.texts();
  for (size_t k = 0; k < texts.size(); ++k) {
    if (k) out += ", ";
    out += quoted(texts[k]);
  }
  return out + "])";
}

}  // namespace

const PyMethodDef* parse_drs_function() {
  return function<&parse_drs_fn>("parse_drs", {{"drs_string"}},
                                 "Parse a DRS in bracket notation and return its canonical text.");
}

const PyMethodDef* drs_to_fol_function() {
  return function<&drs_to_fol_fn>("drs_to_fol", {{"drs_string"}},
                                  "Translate a DRS in bracket notation to a first-order formula.");
}

PyObject* discourse_thread_type() {
  return Class<DiscourseThread>(
             "DiscourseThread",
             "A discourse representation thread: sequence of DRSs with referent tracking.")
      .init_default()
      .method<&thread_add_drs>("add_drs", {{"drs_string"}},
                               "Parse a DRS and append it to the thread.")
      .method<&thread_add>("add", {{"drs_string"}}, "Parse a DRS and append it (as add_drs).")
      .method<&thread_get_drss>("get_drss", {},
                                "Return the canonical text of every added DRS, in order.")
      .method<&thread_merge>("merge", {}, "Return the canonical text of the merged DRS.")
      .method<&thread_to_fol>("to_fol", {}, "Return the first-order formula of the merged DRS.")
      .method<&thread_answer>(
          "answer_question", {{"question_drs"}, {"valuation_json"}, {"domain_json"}},
          "Answer a yes/no question DRS against a model: \"true\", \"false\" or \"unknown\".")
      .repr<&thread_repr>()
      .pickle<&no_arguments<DiscourseThread>>()
      .type();
}

}  // namespace mv::py
