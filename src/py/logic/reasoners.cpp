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

// A data member read as a property: field<&DefaultRule::name>.
template <class M>
struct MemberOf;
// This specialization splits a pointer-to-data-member type into its owning class and member type,
// so field can name both from the pointer alone.
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};
// Returns a const reference to the member that M points to; each DefaultRule property below is a
// getter instantiated from this template.
template <auto M>
const typename MemberOf<decltype(M)>::Type& field(const typename MemberOf<decltype(M)>::Class& c) {
  return c.*M;
}

// The name's default shows as Python writes it: name=''.
DefaultRule rule_new(std::string prerequisite, std::string justification, std::string consequent,
                     std::optional<std::string> name) {
  // A name given as None or left out becomes an empty string; the three facts are moved into the
  // rule in constructor order.
  return DefaultRule{std::move(prerequisite), std::move(justification), std::move(consequent),
                     name.value_or(std::string())};
}
// Returns the four constructor arguments in the same order as rule_new's parameters, so unpickling
// rebuilds an equal rule.
std::tuple<std::string, std::string, std::string, std::string> rule_args(const DefaultRule& r) {
  return {r.prerequisite, r.justification, r.consequent, r.name};
}

// The generated repr shows the arguments, each rule by its text:
// DefaultReasoner([bird : flies / flies], max_extensions=10).
DefaultReasoner reasoner_new(std::vector<Ref<DefaultRule>> rules, uint64_t max_extensions) {
  // Each Ref is dereferenced and its rule appended, keeping the order given in the list.
  DefaultReasoner r;
  for (const auto& rule : rules) r.rules.push_back(*rule);
  r.max_extensions = max_extensions;
  return r;
}
// Builds the result from the stored range, so it keeps the order in which the rules were added.
std::vector<New<DefaultRule>> reasoner_rules(const DefaultReasoner& r) {
  return {r.rules.begin(), r.rules.end()};
}
// Gives the rules and max_extensions in reasoner_new's parameter order, which pickling feeds back
// to the constructor.
std::tuple<std::vector<New<DefaultRule>>, uint64_t> reasoner_args(const DefaultReasoner& r) {
  return {reasoner_rules(r), r.max_extensions};
}

// The facts are the only constructor argument, so they are all that pickling records.
std::tuple<std::vector<std::string>> cwr_args(const ClosedWorldReasoner& r) { return {r.facts}; }

}  // namespace

// str and repr both use DefaultRule::text, so a rule prints the same either way.
PyObject* default_rule_type() {
  return Class<DefaultRule>(
             "DefaultRule",
             "A default rule: (prerequisite : justification / consequent)\n"
             "Means: if prerequisite holds and justification is consistent, infer consequent.")
      .init<&rule_new>({{"prerequisite"}, {"justification"}, {"consequent"}, {"name", "''"}})
      .property<&field<&DefaultRule::prerequisite>>(
          "prerequisite", "The fact that must already hold (empty: none).")
      .property<&field<&DefaultRule::justification>>("justification",
                                                     "The fact whose negation must not hold.")
      .property<&field<&DefaultRule::consequent>>("consequent", "The fact the rule adds.")
      .property<&field<&DefaultRule::name>>("name", "The rule's label.")
      .str<&DefaultRule::text>()
      .repr<&DefaultRule::text>()
      .pickle<&rule_args>()
      .type();
}

// max_extensions defaults to 10 when not passed.
PyObject* default_reasoner_type() {
  return Class<DefaultReasoner>(
             "DefaultReasoner",
             "`DefaultReasoner` computes extensions from a set of default rules and a background "
             "theory.")
      .init<&reasoner_new>({{"rules"}, {"max_extensions", 10}})
      .method<&DefaultReasoner::extensions>(
          "extensions", {},
          "Compute all extensions (fixed-point semantics).\n"
          "Returns list of extensions, where each extension is a list of facts.")
      .method<&reasoner_rules>("rules", {}, "Return copies of the stored rules, in order.")
      .pickle<&reasoner_args>()
      .type();
}

// The facts method calls all_facts, while positive_facts and negative_facts expose the two subsets
// separately.
PyObject* closed_world_reasoner_type() {
  return Class<ClosedWorldReasoner>(
             "ClosedWorldReasoner",
             "`ClosedWorldReasoner`: assumes any fact not provably true is false.")
      .init<std::vector<std::string>>({{"facts"}})
      .method<&ClosedWorldReasoner::query>(
          "query", {{"fact"}},
          "Query a fact under closed-world assumption.\n"
          "Returns true if the fact is in the knowledge base, false otherwise.")
      .method<&ClosedWorldReasoner::all_facts>("facts", {}, "The full set of known facts.")
      .method<&ClosedWorldReasoner::positive_facts>("positive_facts", {}, "Get all positive facts.")
      .method<&ClosedWorldReasoner::negative_facts>(
          "negative_facts", {}, "Get all negative facts (derived by closed-world).")
      .pickle<&cwr_args>()
      .type();
}

}  // namespace mv::py
