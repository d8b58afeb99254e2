// The typed first-order / lambda-calculus expression language: reader, tree, printer, free
// variables, capture-avoiding substitution and beta reduction.
//
//   parse("all x.(man(x) -> mortal(x))")  => Universal(x, Implication(...))
//   print(parse("P(x, y)"))               => "(P(x))(y)"
//   beta_reduce(parse("(\\x.P(x))(a)"))   => P(a)
//
// Trees are owned top-down and never deeper than kMaxDepth levels: the reader refuses deeper
// input, and every operation that builds nodes (substitution, reduction) fails with a clear
// error rather than building one. Walks recurse once per level, so this bound is what keeps the
// C stack safe; the destructor does not recurse at all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "base/result.hpp"

namespace mv::logic {

// The deepest expression tree any operation builds or accepts.
inline constexpr uint32_t kMaxDepth = 5000;
// The deepest nesting of parentheses, negations and binders the reader follows.
inline constexpr uint32_t kMaxParseNesting = 500;
// The most substitution steps (nodes copied) one beta reduction may spend.
inline constexpr uint64_t kBetaBudget = 10'000'000;

// An optional type annotation of a variable: e, t or (argument, result).
struct SemType {
  enum class Kind : uint8_t { kE, kT, kFunction };
  Kind kind = Kind::kE;
  std::shared_ptr<const SemType> argument;  // kFunction only
  std::shared_ptr<const SemType> result;
};

enum class ExprKind : uint8_t {
  kVariable,
  kConstant,
  kApplication,
  kAbstraction,
  kExistential,
  kUniversal,
  kConjunction,
  kDisjunction,
  kNegation,
  kImplication,
  kBiconditional,
  kEquation,
};

struct Expression;
using ExprPtr = std::unique_ptr<Expression>;

// One node. Leaves (Variable, Constant) use name and type; Negation uses a; binders use a (the
// bound variable) and b (the body); Application uses a (function) and b (argument); the infix
// kinds use a (left) and b (right).
struct Expression {
  ExprKind kind;
  uint32_t depth = 1;  // levels of this subtree, 1 for a leaf
  std::string name;
  std::shared_ptr<const SemType> type;
  ExprPtr a;
  ExprPtr b;

  Expression(ExprKind k) : kind(k) {}
  ~Expression();  // iterative: a deep tree never recurses the destructor
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  bool is_binder() const {
    return kind == ExprKind::kAbstraction || kind == ExprKind::kExistential ||
           kind == ExprKind::kUniversal;
  }
  bool is_leaf() const { return kind == ExprKind::kVariable || kind == ExprKind::kConstant; }
  // The bound name of a binder: the bound Variable's name, or "" when it is no Variable.
  std::string_view bound_name() const {
    return a && a->kind == ExprKind::kVariable ? std::string_view(a->name) : std::string_view();
  }
};

// Node builders. They compute the depth; callers that may exceed kMaxDepth check it.
ExprPtr make_leaf(ExprKind kind, std::string name, std::shared_ptr<const SemType> type = nullptr);
ExprPtr make_unary(ExprKind kind, ExprPtr a);
ExprPtr make_binary(ExprKind kind, ExprPtr a, ExprPtr b);
// make_unary / make_binary, failing past kMaxDepth: a negation or binder with "Formula nested
// too deeply (more than 5000 levels)", an infix operator or application (which chain) with
// "Formula too deep (more than 5000 levels; a chain such as a & b & c counts ...)".
Result<ExprPtr> checked_unary(ExprKind kind, ExprPtr a);
Result<ExprPtr> checked_binary(ExprKind kind, ExprPtr a, ExprPtr b);
Error too_deep_error();

// Reads formula text. Returns the tree or the reader's message.
//   parse("x < y")  => Error "Unexpected '<' at position 3"
Result<ExprPtr> parse(std::string_view text);

// Returns the canonical text: "all x.(P(x) & Q)". The text reads back to the same formula
// (type annotations aside, which are not printed): a binder that would take in what follows it
// is put in brackets, "((all x.P(x)) & Q)", and so is a bound part that is no atom.
std::string print(const Expression& e);
// Appends the canonical text of e to out.
void print_to(const Expression& e, std::string& out);

// Returns true when x and y are the same formula: same kinds, names and shape. Type annotations
// are not compared.
bool same_formula(const Expression& x, const Expression& y);

// Returns a deep copy of e.
ExprPtr clone(const Expression& e);

// Returns the names of the free variables of e.
absl::flat_hash_set<std::string> free_variables(const Expression& e);

// Returns e with every free occurrence of the variable `name` replaced by a copy of r,
// renaming bound variables that would capture a free variable of r (x becomes x0, x1, ...).
// Fails only when the result would be too deep or the step budget runs out.
Result<ExprPtr> substitute(const Expression& e, std::string_view name, const Expression& r);

// Returns the beta-normal form of e, bottom-up. A term that does not normalise (for example
// (\x.x x)(\x.x x)) fails once kBetaBudget substitution steps are spent.
Result<ExprPtr> beta_reduce(ExprPtr e);

// fromstring(): parse and print. simplify(): parse, reduce, print.
Result<std::string> fromstring(std::string_view text);
Result<std::string> simplify(std::string_view text);

}  // namespace mv::logic
