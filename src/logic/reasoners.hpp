// Default rules with their extensions, and closed-world reasoning over opaque fact strings.
//
//   DefaultReasoner{{{"", "bird", "bird"}, {"bird", "fly", "fly"}}, 10}.extensions()
//     => [["bird", "fly"]]
//   ClosedWorldReasoner{{"b", "a", "b"}}.negative_facts()  => ["~b", "~a", "~b"]
//
// Facts are compared byte for byte; the negation of f is "~" + f.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mv::logic {

// The most candidate extensions one call of extensions() may build, over all iterations.
inline constexpr uint64_t kMaxCandidates = 200'000;
// The most rule tests and fact copies one call of extensions() may spend.
inline constexpr uint64_t kMaxReasonerWork = 20'000'000;

struct DefaultRule {
  std::string prerequisite;
  std::string justification;
  std::string consequent;
  std::string name;

  // "name: prerequisite : justification / consequent"
  std::string text() const;
};

struct DefaultReasoner {
  std::vector<DefaultRule> rules;
  uint64_t max_extensions = 10;

  // Returns the extensions, each sorted by bytes, in the order the iterations built them.
  // Fails with a ValueError naming kMaxCandidates or kMaxReasonerWork when the candidate lists
  // would outgrow them.
  Result<std::vector<std::vector<std::string>>> extensions() const;
};

struct ClosedWorldReasoner {
  std::vector<std::string> facts;

  bool query(std::string_view fact) const;
  std::vector<std::string> positive_facts() const;
  std::vector<std::string> negative_facts() const;
  std::vector<std::string> all_facts() const;
};

}  // namespace mv::logic
