// Python functions and class of the discourse representation structures.
#include <string>
#include <vector>

#include "drt/drs.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

using drt::DiscourseThread;

// add_drs is add under its own name (each callable keeps its own signature for its messages).
Result<void> thread_add_drs(DiscourseThread& t, std::string_view drs_string) {
  // Errors from add pass back unchanged, so add_drs and add report the same failures; only the
  // callable's name and signature differ.
  return t.add(drs_string);
}

// With no DRSs added this gives "DiscourseThread([])"; with two it gives "DiscourseThread([x,
// y])", where x and y are the canonical texts in order of adding, each run through quoted().
std::string thread_repr(const DiscourseThread& t) {
  std::string out = "DiscourseThread([";
  const auto texts = t.texts();
  for (size_t k = 0; k < texts.size(); ++k) {
    // The separator is written before every text except the first, so the list has no leading or
    // trailing comma.
    if (k) out += ", ";
    out += quoted(texts[k]);
  }
  return out + "])";
}

}  // namespace

// Binds drt::parse_drs directly as a module function taking the single argument drs_string.
const PyMethodDef* parse_drs_function() {
  return function<&drt::parse_drs>(
      "parse_drs", {{"drs_string"}},
      "Parse a DRS in bracket notation and return its canonical text.");
}

const PyMethodDef* drs_to_fol_function() {
  return function<&drt::drs_to_fol>(
      "drs_to_fol", {{"drs_string"}},
      "Translate a DRS in bracket notation to a first-order formula.");
}

// add and add_drs reach the same DiscourseThread::add, and get_drss exposes texts(), the same
// sequence that repr prints.
PyObject* discourse_thread_type() {
  return Class<DiscourseThread>(
             "DiscourseThread",
             "A discourse representation thread: sequence of DRSs with referent tracking.")
      .init_default()
      .method<&thread_add_drs>("add_drs", {{"drs_string"}},
                               "Parse a DRS and append it to the thread.")
      .method<&DiscourseThread::add>("add", {{"drs_string"}},
                                     "Parse a DRS and append it (as add_drs).")
      .method<&DiscourseThread::texts>("get_drss", {},
                                       "Return the canonical text of every added DRS, in order.")
      .method<&DiscourseThread::merge_text>("merge", {},
                                            "Return the canonical text of the merged DRS.")
      .method<&DiscourseThread::fol_text>("to_fol", {},
                                          "Return the first-order formula of the merged DRS.")
      .method<&DiscourseThread::answer_question>(
          "answer_question", {{"question_drs"}, {"valuation_json"}, {"domain_json"}},
          "Answer a yes/no question DRS against a model: \"true\", \"false\" or \"unknown\".")
      .repr<&thread_repr>()
      .pickle<&no_arguments<DiscourseThread>>()
      .type();
}

}  // namespace mv::py
