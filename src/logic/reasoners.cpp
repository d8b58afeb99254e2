// Extensions are computed over facts interned in byte order, so a candidate is a sorted vector
// of small integers and its comparison key is the vector itself.
#include "logic/reasoners.hpp"

#include <algorithm>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "base/interrupt.hpp"

namespace mv::logic {

// Joins the four fields in the order name, prerequisite, justification, consequent, with ": ", " :
// " and " / " between them.
std::string DefaultRule::text() const {
  return name + ": " + prerequisite + " : " + justification + " / " + consequent;
}

// Grows candidates breadth-first. Each iteration replaces every candidate by its one-rule
// extensions not yet built in that iteration, or keeps it when no rule adds anything. It stops at
// a fixpoint, after max_extensions iterations, or on a budget or interrupt error. Example: rules
// ("" to bird) and (bird to fly) give ids bird = 0 and fly = 1. Iteration 1 turns [] into [0], and
// iteration 2 turns [0] into [0, 1]. Iteration 3 keeps [0, 1]; next then equals current, so the
// loop stops.
Result<std::vector<std::vector<std::string>>> DefaultReasoner::extensions() const {
  // Only consequents ever enter a candidate; they get ids in byte order.
  std::vector<std::string> facts;
  for (const auto& r : rules) facts.push_back(r.consequent);
  std::sort(facts.begin(), facts.end());
  // Sorting before unique gives ids in byte order and lets duplicate consequents share one id.
  facts.erase(std::unique(facts.begin(), facts.end()), facts.end());
  absl::flat_hash_map<std::string, uint32_t> id;
  for (uint32_t k = 0; k < facts.size(); ++k) id.emplace(facts[k], k);
  // If a prerequisite is no rule's consequent, its rule never applies. If the negation of a
  // justification is no consequent, that justification never blocks, because holds() is false for
  // negative ids.
  constexpr int64_t kNever = -2;  // a fact no candidate can hold
  constexpr int64_t kNone = -1;   // an empty prerequisite: always met
  auto lookup = [&](const std::string& f) -> int64_t {
    auto it = id.find(f);
    return it == id.end() ? kNever : static_cast<int64_t>(it->second);
  };
  struct Compiled {
    int64_t prerequisite;
    int64_t negated_justification;
    uint32_t consequent;
  };
  std::vector<Compiled> compiled;
  for (const auto& r : rules) {
    // id.at cannot throw here: every consequent was put into facts above.
    compiled.push_back({r.prerequisite.empty() ? kNone : lookup(r.prerequisite),
                        lookup("~" + r.justification), static_cast<uint32_t>(id.at(r.consequent))});
  }

  using Candidate = std::vector<uint32_t>;
  auto holds = [](const Candidate& e, int64_t f) {
    return f >= 0 && std::binary_search(e.begin(), e.end(), static_cast<uint32_t>(f));
  };
  // A rule applies when its prerequisite is met, the negation of its justification is absent, and
  // its consequent is not yet in the candidate.
  auto applicable = [&](const Candidate& e, const Compiled& r) {
    if (r.prerequisite == kNever) return false;
    if (r.prerequisite >= 0 && !holds(e, r.prerequisite)) return false;
    if (holds(e, r.negated_justification)) return false;
    return !holds(e, r.consequent);
  };

  // Starts from one empty candidate. With max_extensions of 0 the loop is skipped, and the result
  // is a single empty extension.
  std::vector<Candidate> current(1);
  InterruptCheck interrupt(16);
  uint64_t built = 0;
  uint64_t work = 0;
  auto over_work = [&]() {
    return value_error("DefaultReasoner.extensions() exceeds its budget of " +
                       std::to_string(kMaxReasonerWork) + " rule tests and fact copies");
  };
  if (max_extensions > 0) {
    uint64_t iteration = 0;
    for (;;) {
      ++iteration;
      std::vector<Candidate> next;
      // seen lives for one iteration, so duplicates are dropped within one next list but not
      // against earlier iterations.
      absl::flat_hash_set<Candidate> seen;
      auto append = [&](Candidate c) -> Result<void> {
        work += c.size();
        if (++built > kMaxCandidates) {
          return value_error("DefaultReasoner.extensions() exceeds its budget of " +
                             std::to_string(kMaxCandidates) + " candidates");
        }
        if (work > kMaxReasonerWork) return over_work();
        seen.insert(c);
        next.push_back(std::move(c));
        return {};
      };
      for (const Candidate& e : current) {
        if (interrupt.stop()) return interrupted();
        bool productive = false;
        work += compiled.size();
        if (work > kMaxReasonerWork) return over_work();
        for (const Compiled& r : compiled) {
          if (!applicable(e, r)) continue;
          // The copy is work whether or not the extension turns out to be new.
          work += e.size() + 1;
          if (work > kMaxReasonerWork) return over_work();
          Candidate extended = e;
          // Inserting at upper_bound keeps the candidate sorted. holds() binary search, seen and
          // the next == current test all depend on that order. applicable() has already ensured
          // that the consequent is absent.
          extended.insert(std::upper_bound(extended.begin(), extended.end(), r.consequent),
                          r.consequent);
          if (seen.contains(extended)) continue;
          MV_RETURN_IF_ERROR(append(std::move(extended)));
          productive = true;
        }
        // A candidate that no rule can extend passes once, unchanged, into the next iteration.
        if (!productive && !seen.contains(e)) MV_RETURN_IF_ERROR(append(e));
      }
      // Equal lists, in the same order, mean that no candidate changed: this is the fixpoint.
      if (next == current) break;
      current = std::move(next);
      if (iteration == max_extensions) break;
    }
  }

  std::vector<std::vector<std::string>> out;
  out.reserve(current.size());
  for (const Candidate& e : current) {
    std::vector<std::string> ext;
    ext.reserve(e.size());
    // Ids map back through facts, so each extension comes out in byte order.
    for (uint32_t f : e) ext.push_back(facts[f]);
    out.push_back(std::move(ext));
  }
  return out;
}

// Linear scan for an exact byte-for-byte match.
bool ClosedWorldReasoner::query(std::string_view fact) const {
  for (const auto& f : facts) {
    if (f == fact) return true;
  }
  return false;
}

// A copy of the stored facts, sorted, with duplicates removed.
std::vector<std::string> ClosedWorldReasoner::positive_facts() const {
  std::vector<std::string> out = facts;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// For each stored fact f, in storage order and with repeats, yields "~f" unless "~f" is itself
// stored. A stored "~x" therefore yields "~~x".
std::vector<std::string> ClosedWorldReasoner::negative_facts() const {
  absl::flat_hash_set<std::string_view> stored(facts.begin(), facts.end());
  std::vector<std::string> out;
  for (const auto& f : facts) {
    std::string n = "~" + f;
    if (!stored.contains(std::string_view(n))) out.push_back(std::move(n));
  }
  return out;
}

// Union of the stored facts and negative_facts(), sorted, with duplicates removed.
std::vector<std::string> ClosedWorldReasoner::all_facts() const {
  std::vector<std::string> out = facts;
  for (auto& n : negative_facts()) out.push_back(std::move(n));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace mv::logic
