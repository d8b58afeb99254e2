// Prover notation: the reader splits at top-level operators without parentheses grouping, so
// every operator chain is found in one scan and built without recursion per link.
#include "inference/prover_formula.hpp"

#include <algorithm>
#include <utility>

#include "base/interrupt.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace mv::inference {

// The key is built in the reused key_ buffer. Name "P" with args ["a","b"] gives "1:P1:a1:b", so
// ("ab", {}) and ("a", {"b"}) become "2:ab" and "1:a1:b".
uint32_t AtomTable::intern(std::string_view name, const std::vector<std::string>& args) {
  // Length-prefixed parts, so that no name or argument text can collide with another split.
  key_.clear();
  auto put = [&](std::string_view s) {
    key_ += std::to_string(s.size());
    key_.push_back(':');
    key_.append(s);
  };
  put(name);
  for (const auto& a : args) put(a);
  const uint32_t id = keys_.intern(key_);
  // An id equal to names_.size() is treated as a key not seen before. This keeps names_ and args_
  // growing in step, so both stay indexable by atom id.
  if (id == names_.size()) {
    names_.emplace_back(name);
    args_.push_back(args);
  }
  return id;
}

// The atom is interned before name and args are moved into the node, because intern reads them.
PPtr make_atom(AtomTable& atoms, std::string name, std::vector<std::string> args) {
  auto f = std::make_shared<PFormula>();
  f->kind = PKind::kAtom;
  f->atom = atoms.intern(name, args);
  f->name = std::move(name);
  f->args = std::move(args);
  return f;
}

namespace {

// Three bounds, each with its own message: negations and quantifiers nest (too_deep), an
// operator chain is long (too_long), and the tree of both together is deep (too_deep_tree: a
// chain nests to the right, one level per operand).
Error too_deep() {
  return value_error("Formula nested too deeply (more than " + std::to_string(kMaxProverDepth) +
                     " levels)");
}

// level picks the operator named in the message, as piece numbers them: 0 is "&", 1 is "|", any
// other value "->".
Error too_long(int level) {
  return value_error(std::string("Formula too long (a chain of more than ") +
                     std::to_string(kMaxProverDepth) + " operands joined by '" +
                     (level == 0   ? "&"
                      : level == 1 ? "|"
                                   : "->") +
                     "')");
}

Error too_deep_tree() {
  return value_error("Formula too deep (more than " + std::to_string(kMaxProverDepth) +
                     " levels; a chain such as a & b & c counts one level per operand)");
}

std::string_view trim(std::string_view s) { return text::trim_whitespace(s); }

// Positions where a top-level operator of the level starts: outside parentheses (the depth
// never drops below zero) and not right after an ASCII letter or digit.
std::vector<size_t> split_points(std::string_view s, int level) {
  std::vector<size_t> out;
  size_t depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // An unmatched ')' leaves depth at zero instead of wrapping the unsigned counter.
      if (depth > 0) --depth;
    } else if (depth == 0) {
      const bool hit = level == 0   ? c == '&'
                       : level == 1 ? c == '|'
                                    : (c == '-' && i + 1 < s.size() && s[i + 1] == '>');
      // In "p & q" the '&' at index 2 follows a space and counts as a split point. In "p&q" it
      // follows 'p' and does not, so that text falls through to atom and is unreadable there.
      if (hit && (i == 0 || !text::is_ascii_alnum(s[i - 1]))) out.push_back(i);
    }
  }
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

class Reader {
 public:
  // The budget allows 64 scanned bytes per input byte plus 65536. A 100-byte text may scan 71,936
  // bytes in total across every level tried.
  Reader(AtomTable& atoms, size_t text_size)
      : atoms_(atoms), scan_budget_(64 * static_cast<uint64_t>(text_size) + 65536) {}

  // Parses s trying the operators of `level` and above (0: "&", 1: "|", 2: "->", 3: none).
  Result<PPtr> piece(std::string_view s, int level) {
    s = trim(s);
    // A null PPtr inside an ok Result means the text does not read as a formula. Every caller
    // passes that null upward unchanged.
    if (s.empty()) return PPtr();
    if (level < 3) {
      // Each level below 3 charges the full length of s, because split_points scans all of it.
      if (!charge(s.size())) return too_complex();
      const std::vector<size_t> at = split_points(s, level);
      // When this level has no operator, the same text is tried at the next one. That makes '&'
      // the outermost operator: "a | b & c" reads as (a | b) & c.
      if (at.empty()) return piece(s, level + 1);
      // at holds one fewer entry than there are operands. A chain longer than kMaxProverDepth
      // operands is refused before any operand is read.
      if (at.size() >= kMaxProverDepth) return too_long(level);
      const size_t op_len = level == 2 ? 2 : 1;
      // The text splits at the first operator, and the right part is read again from the
      // lowest level; the right part's top-level operators are the remaining split points,
      // so the chain is built right-nested from its pieces.
      std::vector<PPtr> parts;
      size_t start = 0;
      for (size_t k = 0; k <= at.size(); ++k) {
        const size_t end = k < at.size() ? at[k] : s.size();
        // Each operand is read from the next level up, so it may hold tighter operators but never
        // another operator of this level.
        MV_ASSIGN_OR_RETURN(PPtr p, piece(s.substr(start, end - start), level + 1));
        // A single unreadable operand makes the whole chain unreadable.
        if (!p) return PPtr();
        parts.push_back(std::move(p));
        if (k < at.size()) start = at[k] + op_len;
      }
      const PKind kind = level == 0 ? PKind::kAnd : level == 1 ? PKind::kOr : PKind::kImplies;
      // Folding from the right gives right nesting: operands a, b, c become And(a, And(b, c)).
      // That adds one tree level per operand, which is why make_node can report too_deep_tree for
      // long chains.
      PPtr acc = std::move(parts.back());
      for (size_t k = parts.size() - 1; k-- > 0;) {
        MV_ASSIGN_OR_RETURN(acc, make_node(kind, {std::move(parts[k]), std::move(acc)}));
      }
      return acc;
    }
    // Negations and quantifier prefixes, read in a loop and wrapped afterwards.
    struct Prefix {
      PKind kind;
      std::string var;
    };
    std::vector<Prefix> prefixes;
    PPtr core;
    for (;;) {
      if (s.empty()) return PPtr();
      // Each leading '-' or '~' adds one negation. For example, "--p" collects two kNot prefixes
      // and then reaches the atom p.
      if (s[0] == '-' || s[0] == '~') {
        // The rest has no top-level operator either: its depth profile is the same.
        prefixes.push_back({PKind::kNot, {}});
        if (prefixes.size() > kMaxProverDepth) return too_deep();
        s = trim(s.substr(1));
        continue;
      }
      size_t kw = 0;
      PKind q = PKind::kForAll;
      if (starts_with(s, "all ")) {
        kw = 4;
      } else if (starts_with(s, "forall ")) {
        kw = 7;
      } else if (starts_with(s, "exists ")) {
        kw = 7;
        q = PKind::kExists;
      } else if (starts_with(s, "exist ")) {
        kw = 6;
        q = PKind::kExists;
      }
      if (kw > 0) {
        std::string_view rest = s.substr(kw);
        const size_t dot = rest.find('.');
        // A quantifier with no dot, or with an empty variable or body, makes the text unreadable.
        if (dot == std::string_view::npos) return PPtr();
        std::string_view var = trim(rest.substr(0, dot));
        std::string_view body = trim(rest.substr(dot + 1));
        if (var.empty() || body.empty()) return PPtr();
        prefixes.push_back({q, std::string(var)});
        if (prefixes.size() > kMaxProverDepth) return too_deep();
        if (var.find_first_of("()") != std::string_view::npos) {
          // The dot sat inside parentheses: the body's own depth profile differs, so it is
          // read afresh from the lowest level.
          MV_ASSIGN_OR_RETURN(core, piece(body, 0));
          if (!core) return PPtr();
          break;
        }
        // The body continues through this same loop. So "all x. exists y. R(x,y)" collects two
        // quantifier prefixes before reaching the atom.
        s = body;
        continue;
      }
      if (prefixes.size() > kMaxProverDepth) return too_deep();
      MV_ASSIGN_OR_RETURN(core, atom(s));
      if (!core) return PPtr();
      break;
    }
    // Prefixes wrap the core from the innermost outward. For example, "-all x. P(x)" becomes
    // Not(ForAll x (P(x))).
    for (size_t k = prefixes.size(); k-- > 0;) {
      MV_ASSIGN_OR_RETURN(
          core, make_node(prefixes[k].kind, {std::move(core)}, std::move(prefixes[k].var)));
    }
    return core;
  }

 private:
  Result<PPtr> atom(std::string_view s) {
    const size_t open = s.find('(');
    const size_t close = s.rfind(')');
    // Brackets are matched from the first '(' to the last ')'. Bracketed text such as "(p & q)"
    // reads as an atom with an empty name and the single argument "p & q".
    if (open != std::string_view::npos && close != std::string_view::npos) {
      if (close < open) return PPtr();  // a stray ")" before the argument list
      std::string name(trim(s.substr(0, open)));
      std::vector<std::string> args;
      std::string_view inner = s.substr(open + 1, close - open - 1);
      size_t start = 0;
      for (;;) {
        // Arguments are split at every comma in the bracket text, trimmed, and empty parts are
        // dropped. For example, "P(a, ,b)" gives the args a and b.
        const size_t comma = inner.find(',', start);
        std::string_view part =
            trim(inner.substr(start, comma == std::string_view::npos ? inner.npos : comma - start));
        if (!part.empty()) args.emplace_back(part);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
      return make_atom(atoms_, std::move(name), std::move(args));
    }
    // Without brackets, every code point must be an ASCII letter or underscore, or a non-ASCII
    // alphabetic character above 0xA9. A digit or any other symbol makes the text unreadable.
    size_t i = 0;
    while (i < s.size()) {
      const char32_t c = text::decode(s, i);
      const bool ok = c < 0x80 ? ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
                               : (c > 0xA9 && text::is_alphabetic(c));
      if (!ok) return PPtr();
    }
    return make_atom(atoms_, std::string(s), {});
  }

  bool charge(size_t n) {
    // An oversized request fails without spending any of the remaining budget.
    if (n > scan_budget_) return false;
    scan_budget_ -= n;
    return true;
  }
  Error too_complex() const { return value_error("Formula too complex to read"); }

  AtomTable& atoms_;
  uint64_t scan_budget_;
};

// ---------------------------------------------------------------------------------------------
// Normal form

struct Cnf {
  explicit Cnf(AtomTable& a) : atoms(a) {}
  AtomTable& atoms;
  // The literal budget belongs to one Cnf, so each append_clauses call starts with a full
  // kCnfBudget.
  uint64_t budget = kCnfBudget;
  uint32_t cmp = 0;
  bool have_cmp = false;
  InterruptCheck interrupt;

  // The placeholder name is interned once, on first need. Its id then serves every non-literal
  // subformula in this conversion.
  uint32_t placeholder() {
    if (!have_cmp) {
      cmp = atoms.intern(kPlaceholderName, {});
      have_cmp = true;
    }
    return cmp;
  }

  Error over_budget() const {
    return value_error("Conversion to clause form exceeds its budget of " +
                       std::to_string(kCnfBudget) + " literals");
  }

  Result<std::vector<RawClause>> convert(const PPtr& f) {
    switch (f->kind) {
      case PKind::kAtom:
        return std::vector<RawClause>{{LiteralRef{false, f->atom}}};
      // A negated atom becomes a negative literal. A negation of anything else collapses to the
      // positive placeholder literal, as quantifiers do below.
      case PKind::kNot:
        if (f->kids[0]->kind == PKind::kAtom) {
          return std::vector<RawClause>{{LiteralRef{true, f->kids[0]->atom}}};
        }
        return std::vector<RawClause>{{LiteralRef{false, placeholder()}}};
      case PKind::kForAll:
      case PKind::kExists:
        return std::vector<RawClause>{{LiteralRef{false, placeholder()}}};
      case PKind::kImplies: {
        // a -> b is converted as the disjunction of the negation of a with b.
        MV_ASSIGN_OR_RETURN(PPtr na, negate(f->kids[0]));
        MV_ASSIGN_OR_RETURN(PPtr d, make_node(PKind::kOr, {std::move(na), f->kids[1]}));
        return convert(d);
      }
      // A conjunction just concatenates the clause lists of its conjuncts.
      case PKind::kAnd: {
        std::vector<RawClause> out;
        for (const auto& k : f->kids) {
          MV_ASSIGN_OR_RETURN(auto part, convert(k));
          for (auto& c : part) out.push_back(std::move(c));
        }
        return out;
      }
      case PKind::kOr: {
        // Distribution: earlier disjuncts vary slowest; a disjunct that is itself a
        // disjunction contributes its literals (flattened), one that is a conjunction
        // multiplies the partial clauses.
        std::vector<RawClause> partials(1);
        for (const auto& k : f->kids) {
          MV_ASSIGN_OR_RETURN(auto part, convert(k));
          std::vector<RawClause> next;
          uint64_t size = 0;
          // size is the product's literal count plus one per clause. Partials [[a]] and part
          // [[b],[c]] give (1+1)*2 + (1+1)*1 = 6, which is 4 literals plus 2 clauses. This is
          // charged before anything is built.
          for (const auto& p : partials) size += (p.size() + 1) * part.size();
          for (const auto& c : part) size += c.size() * partials.size();
          if (size > budget) return over_budget();
          budget -= size;
          next.reserve(partials.size() * part.size());
          for (const auto& p : partials) {
            // The interrupt check runs once per partial clause, so a large product can stop
            // between rows.
            if (interrupt.stop()) return interrupted();
            for (const auto& c : part) {
              RawClause joined = p;
              joined.insert(joined.end(), c.begin(), c.end());
              next.push_back(std::move(joined));
            }
          }
          partials = std::move(next);
        }
        return partials;
      }
    }
    return std::vector<RawClause>{};
  }
};

}  // namespace

// A node's depth is one more than its deepest kid. A node that would exceed kMaxProverDepth is
// refused: with the chain message for &, | and ->, and with the nesting message for other kinds.
Result<PPtr> make_node(PKind kind, std::vector<PPtr> kids, std::string name) {
  uint32_t depth = 0;
  for (const auto& k : kids) depth = std::max(depth, k->depth);
  if (depth >= kMaxProverDepth) {
    const bool chain = kind == PKind::kAnd || kind == PKind::kOr || kind == PKind::kImplies;
    return chain ? too_deep_tree() : too_deep();
  }
  auto f = std::make_shared<PFormula>();
  f->kind = kind;
  f->depth = depth + 1;
  f->name = std::move(name);
  f->kids = std::move(kids);
  return PPtr(std::move(f));
}

// Each call gets a fresh Reader, so the scan budget depends on this text alone. Atoms go into the
// caller's table.
Result<ReadResult> read(std::string_view text, AtomTable& atoms) {
  Reader reader(atoms, text.size());
  MV_ASSIGN_OR_RETURN(PPtr f, reader.piece(text, 0));
  return ReadResult{std::move(f)};
}

// Negation is pushed inward. A double negation drops, And and Or swap with negated kids, and
// quantifiers swap with a negated body while keeping their variable.
Result<PPtr> negate(const PPtr& f) {
  switch (f->kind) {
    case PKind::kNot:
      return f->kids[0];
    case PKind::kAtom:
      return make_node(PKind::kNot, {f});
    case PKind::kAnd:
    case PKind::kOr: {
      std::vector<PPtr> kids;
      for (const auto& k : f->kids) {
        MV_ASSIGN_OR_RETURN(PPtr n, negate(k));
        kids.push_back(std::move(n));
      }
      return make_node(f->kind == PKind::kAnd ? PKind::kOr : PKind::kAnd, std::move(kids));
    }
    case PKind::kImplies: {
      PPtr a = f->kids[0];
      if (a->kind == PKind::kNot) {
        MV_ASSIGN_OR_RETURN(a, negate(a->kids[0]));
      }
      // The negation of a -> b is built as a & (not b).
      MV_ASSIGN_OR_RETURN(PPtr nb, negate(f->kids[1]));
      return make_node(PKind::kAnd, {std::move(a), std::move(nb)});
    }
    case PKind::kForAll:
    case PKind::kExists: {
      MV_ASSIGN_OR_RETURN(PPtr body, negate(f->kids[0]));
      return make_node(f->kind == PKind::kForAll ? PKind::kExists : PKind::kForAll,
                       {std::move(body)}, f->name);
    }
  }
  // Returned unchanged for any kind the switch does not list.
  return f;
}

// Clauses are appended after out's existing contents. On a conversion error nothing is appended,
// because conversion finishes before the copy loop.
Result<void> append_clauses(const PPtr& f, AtomTable& atoms, std::vector<RawClause>& out) {
  Cnf cnf(atoms);
  MV_ASSIGN_OR_RETURN(auto clauses, cnf.convert(f));
  for (auto& c : clauses) out.push_back(std::move(c));
  return {};
}

namespace {

// "_c" or "_sk" followed by a decimal number as the tableau writes it (no leading zero).
bool tableau_constant(std::string_view s) {
  // "_c0" and "_sk12" match; "_c", "_c01" and "_cx" do not, and neither does anything with more
  // than 20 digits.
  size_t prefix = s.starts_with("_sk") ? 3 : s.starts_with("_c") ? 2 : 0;
  if (prefix == 0 || s.size() == prefix || s.size() - prefix > 20) return false;
  if (s[prefix] == '0' && s.size() > prefix + 1) return false;
  for (size_t i = prefix; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

Error reserved_error(std::string_view name, std::string_view text) {
  const bool placeholder = name == kPlaceholderName;
  return value_error("Cannot use the reserved name " + std::string(name) +
                     (placeholder
                          ? " (the placeholder literal for subformulas that are not literals): "
                          : " (the tableau's own constants are _c0, _c1, ... and _sk0, _sk1, "
                            "...): ") +
                     std::string(text));
}

}  // namespace

// Every atom name is checked against the placeholder. When tableau_constants is set, atom
// arguments and quantifier variables are also checked against the tableau constant spelling. The
// first hit is returned with text in its message, and recursion depth is bounded by make_node's
// limit.
Result<void> check_reserved(const PFormula& f, std::string_view text, bool tableau_constants) {
  if (f.kind == PKind::kAtom) {
    if (f.name == kPlaceholderName) return reserved_error(f.name, text);
    if (tableau_constants) {
      for (const auto& a : f.args) {
        if (tableau_constant(a)) return reserved_error(a, text);
      }
    }
    return {};
  }
  if (tableau_constants && (f.kind == PKind::kForAll || f.kind == PKind::kExists) &&
      tableau_constant(f.name)) {
    return reserved_error(f.name, text);
  }
  for (const auto& k : f.kids) MV_RETURN_IF_ERROR(check_reserved(*k, text, tableau_constants));
  return {};
}

std::string result_text(const ProverResult& r) {
  // Example: success with proof "p" gives "True (proof: p)"; failure with the same proof gives
  // "Unknown: p".
  return r.success ? "True (proof: " + r.proof + ")" : "Unknown: " + r.proof;
}

bool has_empty_atom(std::string_view text) {
  // A private atom table leaves the caller's tables untouched. Read errors and unreadable text
  // both answer false.
  AtomTable atoms;
  auto r = read(text, atoms);
  if (!r.ok() || !r.value().formula) return false;
  // Depth-first over an explicit stack: formulas are up to kMaxProverDepth deep.
  std::vector<const PFormula*> stack{r.value().formula.get()};
  while (!stack.empty()) {
    const PFormula* f = stack.back();
    stack.pop_back();
    // An empty atom name comes from bracketed text such as "(p & q)", which atom reads without a
    // name.
    if (f->kind == PKind::kAtom && f->name.empty()) return true;
    for (const PPtr& kid : f->kids) stack.push_back(kid.get());
  }
  return false;
}

}  // namespace mv::inference
