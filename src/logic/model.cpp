// JSON shapes read with a SAX handler, and the evaluator.
#include "logic/model.hpp"

#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/interrupt.hpp"

namespace mv::logic {

namespace {

using json = nlohmann::json;

// A SAX handler that accepts one shape: levels[k] says what may appear at nesting level k
// (0: the top value). It stops at the first value out of shape.
class ShapeReader : public nlohmann::json_sax<json> {
 public:
  // Each shape fixes where strings may sit. A valuation has strings at depth 3, as in {"man":
  // [["a"], ["b"]]}. A domain has strings at depth 1, as in ["a", "b"]. An assignment has strings
  // at depth 1 as object values, as in {"x": "a"}.
  enum class Shape { kValuation, kDomain, kAssignment };
  explicit ShapeReader(Shape s) : shape_(s) {}

  // Results.
  std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> valuation;
  std::vector<std::string> domain;
  std::vector<std::pair<std::string, std::string>> assignment;
  std::string error;

  bool null() override { return wrong(); }
  bool boolean(bool) override { return wrong(); }
  bool number_integer(number_integer_t) override { return wrong(); }
  bool number_unsigned(number_unsigned_t) override { return wrong(); }
  bool number_float(number_float_t, const string_t&) override { return wrong(); }
  bool binary(binary_t&) override { return wrong(); }

  // The back() calls are safe: depth 3 in a valuation is reached only after a key and a depth-2
  // start_array that appended a tuple, and a depth-1 string in an assignment always follows its
  // key.
  bool string(string_t& s) override {
    switch (shape_) {
      case Shape::kValuation:
        if (depth_ != 3) return wrong();
        valuation.back().second.back().push_back(std::move(s));
        return true;
      case Shape::kDomain:
        if (depth_ != 1) return wrong();
        domain.push_back(std::move(s));
        return true;
      case Shape::kAssignment:
        if (depth_ != 1) return wrong();
        assignment.back().second = std::move(s);
        return true;
    }
    return wrong();
  }

  // Only the top value may be an object, so nested objects are refused, and a domain never takes
  // one.
  bool start_object(std::size_t) override {
    if (depth_ != 0 || shape_ == Shape::kDomain) return wrong();
    ++depth_;
    return true;
  }
  // keys_ holds the keys of the single object allowed, so a repeated name fails here with its own
  // message. A domain never gets here, because its object is refused first.
  bool key(string_t& k) override {
    if (!keys_.insert(k).second) {
      error = "duplicate key \"" + k + "\"";
      return false;
    }
    if (shape_ == Shape::kValuation) {
      valuation.emplace_back(std::move(k), std::vector<std::vector<std::string>>{});
    } else {
      assignment.emplace_back(std::move(k), std::string());
    }
    return true;
  }
  // No shape check is needed when closing: the parser keeps start and end events balanced, so
  // depth_ returns to the level the matching start raised it from.
  bool end_object() override {
    --depth_;
    return true;
  }
  // A valuation opens arrays at depth 1 (the list of tuples for a name) and at depth 2 (one tuple,
  // which gets a fresh empty vector). A domain opens only its top array, and an assignment opens
  // none.
  bool start_array(std::size_t) override {
    if (shape_ == Shape::kDomain      ? depth_ != 0
        : shape_ == Shape::kValuation ? (depth_ != 1 && depth_ != 2)
                                      : true) {
      return wrong();
    }
    if (shape_ == Shape::kValuation && depth_ == 2) valuation.back().second.emplace_back();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  // Returning false makes sax_parse stop and return false, and run then reports the shortened
  // message.
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string_view what = ex.what();
    // "[json.exception.parse_error.101] parse error at ..." => "parse error at ..."
    if (!what.empty() && what[0] == '[') {
      const size_t close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    error = std::string(what);
    return false;
  }

 private:
  // Returning false stops the parse at the first value out of shape, and the message names the
  // shape that was expected.
  bool wrong() {
    error = shape_ == Shape::kValuation
                ? "expected an object mapping names to arrays of arrays of strings"
            : shape_ == Shape::kDomain ? "expected an array of strings"
                                       : "expected an object mapping names to strings";
    return false;
  }

  Shape shape_;
  int depth_ = 0;
  absl::flat_hash_set<std::string> keys_;
};

// A handler refusal and a thrown exception both end with ok false. For example, a bad domain gives
// "Invalid domain JSON: expected an array of strings", and "unreadable" is used when no message
// was recorded.
Result<void> run(std::string_view text, ShapeReader& reader, const char* what) {
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const std::exception& e) {
    reader.error = e.what();
    ok = false;
  }
  if (!ok) {
    return value_error(std::string("Invalid ") + what +
                       " JSON: " + (reader.error.empty() ? "unreadable" : reader.error));
  }
  return {};
}

Error budget_error() {
  return value_error("Model evaluation exceeds its budget of " + std::to_string(kEvalBudget) +
                     " steps");
}

// The evaluator serves a single evaluate call. bindings_ is the stack of open quantifiers, and the
// step budget is shared by every node visit and every binding scan.
class Evaluator {
 public:
  Evaluator(const Model& m, const Assignment& g) : m_(m), g_(g) {}

  // Each node visited costs one step, and interrupt_ is polled once per node so a long evaluation
  // can be cancelled.
  Result<bool> eval(const Expression& e) {
    if (budget_ == 0) return budget_error();
    --budget_;
    if (interrupt_.stop()) return interrupted();
    switch (e.kind) {
      // "true" and "false" are literals. Any other constant is true only when it names a domain
      // individual.
      case ExprKind::kConstant:
        if (e.name == "true") return true;
        if (e.name == "false") return false;
        return m_.domain_set.contains(e.name);
      // A bare variable is true when a quantifier or the assignment gives it an individual.
      case ExprKind::kVariable: {
        const bool assigned = lookup(e.name) != nullptr;
        if (exhausted_) return budget_error();
        return assigned;
      }
      case ExprKind::kApplication: {
        const Expression& f = *e.a;
        const Expression& arg = *e.b;
        if (!f.is_leaf()) return value_error("Expected predicate, got " + print(f));
        static const std::string kNobody;
        const std::string* who;
        if (arg.kind == ExprKind::kConstant) {
          who = &arg.name;
        } else if (arg.kind == ExprKind::kVariable) {
          who = lookup(arg.name);
          if (exhausted_) return budget_error();
          // An unbound argument gets kNobody instead of a null pointer, so the membership test
          // below can still run.
          if (!who) who = &kNobody;
        } else {
          return value_error("Expected argument, got " + print(arg));
        }
        // A predicate missing from the valuation is false for every argument. Only one-place
        // tuples are stored there.
        auto it = m_.valuation.find(f.name);
        return it != m_.valuation.end() && it->second.contains(*who);
      }
      case ExprKind::kAbstraction:
        return value_error("Cannot evaluate lambda directly");
      case ExprKind::kExistential:
      case ExprKind::kUniversal: {
        const bool exists = e.kind == ExprKind::kExistential;
        // With an empty domain the loop never runs, so an existential gives false and a universal
        // gives true. The loop stops at the first body value equal to exists.
        bindings_.emplace_back(e.bound_name(), nullptr);
        const size_t slot = bindings_.size() - 1;
        bool value = !exists;
        for (const std::string& individual : m_.domain) {
          bindings_[slot].second = &individual;
          MV_ASSIGN_OR_RETURN(bool body, eval(*e.b));
          if (body == exists) {
            value = exists;
            break;
          }
        }
        bindings_.pop_back();
        return value;
      }
      case ExprKind::kNegation: {
        MV_ASSIGN_OR_RETURN(bool v, eval(*e.a));
        return !v;
      }
      case ExprKind::kConjunction:
      case ExprKind::kDisjunction:
      case ExprKind::kImplication: {
        // The right side is looked at only when the left one does not decide: false decides
        // a conjunction (false) and an implication (true), true a disjunction (true).
        MV_ASSIGN_OR_RETURN(bool l, eval(*e.a));
        // A conjunction with a false left side gives false. An implication with a false left side
        // gives true. A disjunction with a true left side gives true.
        if (l == (e.kind == ExprKind::kDisjunction)) return e.kind != ExprKind::kConjunction;
        return eval(*e.b);
      }
      // Both sides are always evaluated, because neither value alone decides a biconditional.
      case ExprKind::kBiconditional: {
        MV_ASSIGN_OR_RETURN(bool l, eval(*e.a));
        MV_ASSIGN_OR_RETURN(bool r, eval(*e.b));
        return l == r;
      }
      // An equation is false when either side denotes nothing, that is an unbound variable or a
      // side that is no leaf.
      case ExprKind::kEquation: {
        const std::string* l = denotation(*e.a);
        const std::string* r = denotation(*e.b);
        if (exhausted_) return budget_error();
        return l && r && *l == *r;
      }
    }
    // Every ExprKind returns inside the switch, so this line is reached only for a value outside
    // the enum.
    return false;
  }

 private:
  // The individual a name is bound to: the innermost quantifier first, then the assignment.
  // Each open quantifier looked at costs a step of the budget: a DRS of 4,000 referents nests
  // 4,000 quantifiers, and uncharged scans through them took seconds within the budget.
  const std::string* lookup(const std::string& name) {
    // The scan runs from the innermost binding outward, so an inner quantifier shadows outer ones
    // and the assignment.
    size_t scanned = 0;
    const std::string* found = nullptr;
    bool bound = false;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      ++scanned;
      if (it->first == name) {
        found = it->second;
        bound = true;
        break;
      }
    }
    charge(scanned);
    if (bound) return found;
    auto it = g_.find(name);
    return it == g_.end() ? nullptr : &it->second;
  }
  // Spends n steps; once the budget is gone the current node reports it (eval checks
  // budget_ == 0 before anything else, and the caller checks exhausted_ after a lookup).
  void charge(size_t n) {
    // For example, with a budget of 3 and n of 5, the budget becomes 0 and exhausted_ is set.
    if (n >= budget_) {
      budget_ = 0;
      exhausted_ = true;
    } else {
      budget_ -= n;
    }
  }
  // A constant denotes its own name, a variable denotes whatever lookup finds, and any other term
  // denotes nothing (nullptr).
  const std::string* denotation(const Expression& e) {
    if (e.kind == ExprKind::kConstant) return &e.name;
    if (e.kind == ExprKind::kVariable) return lookup(e.name);
    return nullptr;
  }

  const Model& m_;
  const Assignment& g_;
  // The names are views of the bound Variables inside the expression, and the values point into
  // m_.domain. Both therefore have to outlive the evaluation.
  std::vector<std::pair<std::string_view, const std::string*>> bindings_;
  uint64_t budget_ = kEvalBudget;
  bool exhausted_ = false;  // a lookup spent the last of the budget
  InterruptCheck interrupt_;
};

}  // namespace

// Only one-element tuples are kept. A name with no such tuple still gets an empty set from
// operator[], and names already in the model are merged into.
Result<void> read_valuation(std::string_view text, Model& model) {
  ShapeReader reader(ShapeReader::Shape::kValuation);
  MV_RETURN_IF_ERROR(run(text, reader, "valuation"));
  for (auto& [name, tuples] : reader.valuation) {
    auto& set = model.valuation[name];
    for (auto& t : tuples) {
      if (t.size() == 1) set.insert(std::move(t[0]));
    }
  }
  return {};
}

// domain_set receives the same names, for the constant membership test in eval.
Result<void> read_domain(std::string_view text, Model& model) {
  ShapeReader reader(ShapeReader::Shape::kDomain);
  MV_RETURN_IF_ERROR(run(text, reader, "domain"));
  model.domain = std::move(reader.domain);
  model.domain_set.insert(model.domain.begin(), model.domain.end());
  return {};
}

// Empty text gives an empty assignment rather than a JSON error, unlike the valuation and domain
// readers.
Result<Assignment> read_assignment(std::string_view text) {
  Assignment g;
  if (text.empty()) return g;
  ShapeReader reader(ShapeReader::Shape::kAssignment);
  MV_RETURN_IF_ERROR(run(text, reader, "assignment"));
  for (auto& [k, v] : reader.assignment) g[k] = std::move(v);
  return g;
}

// A fresh Evaluator per call resets the budget and the binding stack.
Result<bool> evaluate(const Expression& e, const Model& model, const Assignment& g) {
  return Evaluator(model, g).eval(e);
}

// The formula is parsed first, so a formula error is reported before any JSON error.
Result<bool> evaluate_formula(std::string_view formula, std::string_view valuation_json,
                              std::string_view domain_json, std::string_view assignment_json) {
  MV_ASSIGN_OR_RETURN(ExprPtr e, parse(formula));
  Model model;
  MV_RETURN_IF_ERROR(read_valuation(valuation_json, model));
  MV_RETURN_IF_ERROR(read_domain(domain_json, model));
  MV_ASSIGN_OR_RETURN(Assignment g, read_assignment(assignment_json));
  return evaluate(*e, model, g);
}

}  // namespace mv::logic
