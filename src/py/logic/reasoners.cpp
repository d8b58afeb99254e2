// Python classes of the default and closed-world reasoners.
#include "logic/reasoners.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

using logic::ClosedWorldReasoner;
using logic::DefaultReasoner;
using logic::DefaultRule;

// ---------------------------------------------------------------------------------------------
// DefaultRule

DefaultRule rule_new(std::string prerequisite, std::string justification, std::string consequent,
                     std::optional<std::string> name) {
  return DefaultRule{std::move(prerequisite), std::move(justification), std::move(consequent),
                     name.value_or(std::string())};
}

std::string rule_text(const DefaultRule& r) { return r.text(); }
std::tuple<std::string, std::string, std::string, std::string> rule_args(const DefaultRule& r) {
  return {r.prerequisite, r.justification, r.consequent, r.name};
}
std::string rule_prerequisite(const DefaultRule& r) { return r.prerequisite; }
std::string rule_justification(const DefaultRule& r) { return r.justification; }
std::string rule_consequent(const DefaultRule& r) { return r.consequent; }
std::string rule_name(const DefaultRule& r) { return r.name; }

// ---------------------------------------------------------------------------------------------
// DefaultReasoner

DefaultReasoner reasoner_new(std::vector<Ref<DefaultRule>> rules,
                             std::optional<uint64_t> max_extensions) {
  DefaultReasoner r;
  r.rules.reserve(rules.size());
  for (const auto& rule : rules) r.rules.push_back(*rule);
  r.max_extensions = max_extensions.value_or(10);
  return r;
}

Result<std::vector<std::vector<std::string>>> reasoner_extensions(const DefaultReasoner& r) {
  return r.extensions();
}

std::vector<New<DefaultRule>> reasoner_rules(const DefaultReasoner& r) {
  std::vector<New<DefaultRule>> out;
  out.reserve(r.rules.size());
  for (const auto& rule : r.rules) out.push_back(New<DefaultRule>{rule});
  return out;
}

std::tuple<std::vector<New<DefaultRule>>, uint64_t> reasoner_args(const DefaultReasoner& r) {
  return {reasoner_rules(r), r.max_extensions};
}

std::string reasoner_repr(const DefaultReasoner& r) {
  std::string out = "DefaultReasoner([";
  for (size_t k = 0; k < r.rules.size(); ++k) {
    if (k) out += ", ";
    out += r.rules[k].text();
  }
  out += "], max_extensions=" + std::to_string(r.max_extensions) + ")";
  return out;
}

// ---------------------------------------------------------------------------------------------
// ClosedWorldReasoner

ClosedWorldReasoner cwr_new(std::vector<std::string> facts) {
  return ClosedWorldReasoner{std::move(facts)};
}
bool cwr_query(const ClosedWorldReasoner& r, std::string_view fact) { return r.query(fact); }
std::vector<std::string> cwr_positive(const ClosedWorldReasoner& r) { return r.positive_facts(); }
std::vector<std::string> cwr_negative(const ClosedWorldReasoner& r) { return r.negative_facts(); }
std::vector<std::string> cwr_facts(const ClosedWorldReasoner& r) { return r.all_facts(); }

std::tuple<std::vector<std::string>> cwr_args(const ClosedWorldReasoner& r) { return {r.facts}; }

std::string cwr_repr(const ClosedWorldReasoner& r) {
  std::string out = "ClosedWorldReasoner([";
  for (size_t k = 0; k < r.facts.size(); ++k) {
    if (k) out += ", ";
    out += quoted(r.facts[k]);
  }
  return out + "])";
}

}  // namespace

PyObject* default_rule_type() {
  return Class<DefaultRule>(
             "DefaultRule",
             "A default rule: (prerequisite : justification / consequent)\n"
             "Means: if prerequisite holds and justification is consistent, infer consequent.")
      .init<&rule_new>({{"prerequisite"}, {"justification"}, {"consequent"}, {"name", "''"}})
      .property<&rule_prerequisite>("prerequisite",
                                    "The fact that must already hold (empty: none).")
      .property<&rule_justification>("justification", "The fact whose negation must not hold.")
      .property<&rule_consequent>("consequent", "The fact the rule adds.")
      .property<&rule_name>("name", "The rule's label.")
      .str<&rule_text>()
      .repr<&rule_text>()
      .pickle<&rule_args>()
      .type();
}

PyObject* default_reasoner_type() {
  return Class<DefaultReasoner>(
             "DefaultReasoner",
             "`DefaultReasoner` computes extensions from a set of default rules and a background "
             "theory.")
      .init<&reasoner_new>({{"rules"}, {"max_extensions", "10"}})
      .method<&reasoner_extensions>(
          "extensions", {},
          "Compute all extensions (fixed-point semantics).\n"
          "Returns list of extensions, where each extension is a list of facts.")
      .method<&reasoner_rules>("rules", {}, "Return copies of the stored rules, in order.")
      .repr<&reasoner_repr>()
      .pickle<&reasoner_args>()
      .type();
}

PyObject* closed_world_reasoner_type() {
  return Class<ClosedWorldReasoner>(
             "ClosedWorldReasoner",
             "`ClosedWorldReasoner`: assumes any fact not provably true is false.")
      .init<&cwr_new>({{"facts"}})
      .method<&cwr_query>("query", {{"fact"}},
                          "Query a fact under closed-world assumption.\n"
                          "Returns true if the fact is in the knowledge base, false otherwise.")
      .method<&cwr_facts>("facts", {}, "The full set of known facts.")
      .method<&cwr_positive>("positive_facts", {}, "Get all positive facts.")
      .method<&cwr_negative>("negative_facts", {},
                             "Get all negative facts (derived by closed-world).")
      .repr<&cwr_repr>()
      .pickle<&cwr_args>()
      .type();
}

}  // namespace mv::py
