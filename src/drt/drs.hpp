// Discourse representation structures: the bracket notation, its canonical text, the
// translation to first-order formulas, and threads of DRSs merged into one.
//
//   parse_drs("( [x, y] , [man(x), walks(y)] )")  => "([x,y],[man(x),walks(y)])"
//   drs_to_fol("([x],[man(x),walks(x)])")          => "exists x.(man(x) & walks(x))"
//
// Two separate bounds, each named by its message. Depth: nested DRSs are read recursively, at
// most kMaxDrsNesting levels deep; deeper text is refused ("DRS nested too deeply") before
// anything deep is built. Size: the conditions of a DRS translate to a chain of conjunctions and
// its referents to a chain of quantifiers, one formula level each, so translating a DRS whose
// formula would pass logic::kMaxDepth levels is refused as "DRS too large to translate" (a flat
// DRS of about 5,000 conditions). Reading, printing and merging have no size bound of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "logic/expression.hpp"

namespace mv::drt {

inline constexpr uint32_t kMaxDrsNesting = 500;

struct Drs;
using DrsPtr = std::shared_ptr<const Drs>;

struct Condition {
  enum class Kind : uint8_t {
    kPredicate,
    kEquality,
    kNegated,
    kImplication,
    kDisjunction,
    kNested
  };
  Kind kind = Kind::kPredicate;
  std::string left;   // predicate name / left referent
  std::string right;  // argument / right referent
  DrsPtr first;       // negated, nested, antecedent, left disjunct
  DrsPtr second;      // consequent, right disjunct
};

struct Drs {
  std::vector<std::string> referents;
  std::vector<Condition> conditions;
};

// Reads the bracket notation (trimmed; it must be wrapped in parentheses).
//   parse("([x],[loves(x,y)])")  => Error "Unexpected after predicate name at position 15"
Result<Drs> parse(std::string_view text);

// Returns the canonical text "([x,y],[man(x),walks(y)])".
std::string print(const Drs& drs);

// Returns the first-order translation: conditions joined left to right by "&" ("true" when
// there are none), each referent an existential, the first one outermost. Fails, before
// building anything, when the formula would be deeper than logic::kMaxDepth.
Result<logic::ExprPtr> to_fol(const Drs& drs);

// The two module functions.
Result<std::string> parse_drs(std::string_view text);
Result<std::string> drs_to_fol(std::string_view text);

// A sequence of DRSs with the distinct referents seen so far.
class DiscourseThread {
 public:
  // Reads a DRS and appends it; on failure the thread is unchanged.
  Result<void> add(std::string_view text);
  std::vector<std::string> texts() const;
  // Saved state: the canonical text of every DRS; restore() reads them again and leaves the
  // thread unchanged when one fails.
  std::vector<std::string> state() const { return texts(); }
  Result<void> restore(const std::vector<std::string>& texts);
  Drs merged() const;
  std::string merge_text() const { return print(merged()); }
  Result<std::string> fol_text() const;
  // "true", "false" or "unknown" (an evaluation error); bad question text or JSON raise.
  Result<std::string> answer_question(std::string_view question, std::string_view valuation_json,
                                      std::string_view domain_json) const;

 private:
  std::vector<Drs> drss_;
  std::vector<std::string> referents_;
};

}  // namespace mv::drt
