// The prover notation shared by the resolution and tableau provers: reader, negation pushing,
// conjunctive normal form and clause extraction.
//
//   read("p & q -> r")        => And(p, Implies(q, r))   ("&" binds loosest, "->" tightest)
//   read("all x. man(x)")     => ForAll(x, Atom(man, [x]))
//   negate(And(p, q))         => Or(Not(p), Not(q))
//   clauses(Or(p, Or(q, r)))  => [[p, q, r]]             (nested connectives are flattened)
//
// Formulas are immutable and shared (a tableau branch copies pointers, not trees). Their depth
// is bounded by kMaxProverDepth, so the recursive walks below stay within the C stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/interner.hpp"
#include "base/result.hpp"

namespace mv::inference {

// The deepest formula the reader accepts (and any operation builds).
inline constexpr uint32_t kMaxProverDepth = 2000;
// The most literals a conversion to conjunctive normal form may copy, over all its steps.
inline constexpr uint64_t kCnfBudget = 50'000'000;
// The atom that clause extraction puts in place of a subformula that is not a literal. It is a
// reserved name: a user atom of that name would resolve against the placeholder and prove
// anything, so the provers refuse formulas that use it (check_reserved).
inline constexpr std::string_view kPlaceholderName = "__CMP__";

enum class PKind : uint8_t { kAtom, kNot, kAnd, kOr, kImplies, kForAll, kExists };

struct PFormula;
using PPtr = std::shared_ptr<const PFormula>;

struct PFormula {
  PKind kind = PKind::kAtom;
  uint32_t depth = 1;
  uint32_t atom = 0;              // kAtom: the interned id of (name, args)
  std::string name;               // kAtom: predicate; kForAll / kExists: bound variable
  std::vector<std::string> args;  // kAtom
  std::vector<PPtr> kids;         // connectives: children; quantifiers: the body
};

// Interns atoms (name and arguments) as dense ids.
class AtomTable {
 public:
  uint32_t intern(std::string_view name, const std::vector<std::string>& args);
  size_t size() const { return names_.size(); }
  const std::string& name(uint32_t id) const { return names_[id]; }
  const std::vector<std::string>& args(uint32_t id) const { return args_[id]; }

 private:
  Interner keys_;    // an atom's name and arguments, length-prefixed
  std::string key_;  // the key being built
  std::vector<std::string> names_;
  std::vector<std::vector<std::string>> args_;
};

// The outcome of reading one formula: a formula, or nothing when the text is not in the
// notation. A hard error (too deep, too complex) is an Error.
struct ReadResult {
  PPtr formula;  // null: the text does not parse
};

// Reads prover notation. Returns ReadResult{nullptr} for text that is not in the notation.
Result<ReadResult> read(std::string_view text, AtomTable& atoms);

// Whether text reads as a formula holding an atom with an empty name: parentheses never group
// subformulas in this notation, so "(p & q) -> p" reads "(p & q)" as the atom "" with the one
// argument "p & q". False for text that does not read.
//   has_empty_atom("(p & q) -> p") => true;   has_empty_atom("p & q -> p") => false
bool has_empty_atom(std::string_view text);

PPtr make_atom(AtomTable& atoms, std::string name, std::vector<std::string> args);
Result<PPtr> make_node(PKind kind, std::vector<PPtr> kids, std::string name = {});

// Pushes a negation inwards: negate(Not(x)) = x, De Morgan, Implies(a, b) => And(a, not b),
// quantifier duality, negate(atom) = Not(atom).
Result<PPtr> negate(const PPtr& f);

// A clause: literal codes in input order (see Clauses).
struct LiteralRef {
  bool negated = false;
  uint32_t atom = 0;
};
using RawClause = std::vector<LiteralRef>;

// Fails with a ValueError that names the reserved name when f (read from `text`) uses one: an
// atom named "__CMP__" always; with tableau_constants also an argument or bound variable that
// is one of the tableau's own constants, _c0, _c1, ... and _sk0, _sk1, ... (a Skolem constant
// that a user formula mentions is no longer fresh, and a proof built on it is false).
//   check_reserved(read("-__CMP__"), "-__CMP__", false)
//     => Error "Cannot use the reserved name __CMP__ (...): -__CMP__"
Result<void> check_reserved(const PFormula& f, std::string_view text, bool tableau_constants);

// Converts f to conjunctive normal form and appends its clauses to out, in order. Subformulas
// that are not literals become the placeholder atom "__CMP__".
// Fails when the conversion would exceed kCnfBudget literals; Ctrl-C stops it (kRaised).
Result<void> append_clauses(const PPtr& f, AtomTable& atoms, std::vector<RawClause>& out);

// The result of either prover.
struct ProverResult {
  bool success = false;
  std::string proof;
};

// "True (proof: ...)" or "Unknown: ...".
std::string result_text(const ProverResult& r);

}  // namespace mv::inference
