// The DRS reader works on Unicode scalar values, so that the positions in its messages are
// character indices.
#include "drt/drs.hpp"

#include <algorithm>
#include <utility>

#include "absl/container/flat_hash_set.h"
#include "logic/model.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace mv::drt {

namespace {

using logic::ExprKind;
using logic::ExprPtr;

// Names in predicate arguments and the universe may carry an apostrophe; predicate and equality
// names may not. With allow_quote, "x'" reads whole; without it, reading stops before the quote.
// Beyond ASCII, only alphabetic or numeric code points above U+00A9 count.
bool name_char(char32_t c, bool allow_quote) {
  if (c < 0x80) {
    return text::is_ascii_alnum(c) || c == '_' || (allow_quote && c == '\'');
  }
  return c > 0xA9 && (text::is_alphabetic(c) || text::is_numeric(c));
}

// The whole text is decoded into code points up front, and p_ walks c_. So every position in an
// error is an index into c_, counted from the first non-whitespace character that read_checked
// keeps. nesting_ counts the drs() calls still open.
class Reader {
 public:
  explicit Reader(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) c_.push_back(text::decode(s, i));
  }

  // Reads "([universe],[conditions])". The nesting count is lowered only on success. An error
  // leaves it high, but read_checked discards the reader after that one call.
  Result<Drs> drs() {
    if (++nesting_ > kMaxDrsNesting) {
      return value_error("DRS nested too deeply (more than " + std::to_string(kMaxDrsNesting) +
                         " levels)");
    }
    Drs out;
    skip();
    MV_RETURN_IF_ERROR(expect('(', "Expected '(' at position "));
    // An empty name followed by a comma, as in "[,x]", is an empty entry and is skipped. Any other
    // empty name is an error. Indexing c_[p_] cannot run past the end, because list returns before
    // calling item at the end of input. Commas are optional, so "[x y]" gives two referents.
    MV_RETURN_IF_ERROR(list("Unexpected end in universe", [&]() -> Result<void> {
      std::string name = read_name(true);
      if (name.empty() && !at(',')) {
        std::string ch;
        text::append_utf8(ch, c_[p_]);
        return value_error("Unexpected character '" + ch + "' in universe at position " +
                           std::to_string(p_));
      }
      if (!name.empty()) out.referents.push_back(std::move(name));
      return {};
    }));
    skip();
    MV_RETURN_IF_ERROR(expect(',', "Expected ',' after universe at position "));
    MV_RETURN_IF_ERROR(list("Unexpected end in conditions", [&]() -> Result<void> {
      Condition cond;
      // A condition that opens with '(' is a nested DRS. On its own it is kept as kNested;
      // followed by "->", "=>" or "|" it is joined with a second DRS.
      if (at('(')) {
        MV_ASSIGN_OR_RETURN(cond.first, inner());
        skip();
        // "->", and the "=>" of the canonical text, so that it reads back.
        const bool arrow = (at('-') || at('=')) && p_ + 1 < c_.size() && c_[p_ + 1] == '>';
        if (arrow || at('|')) {
          p_ += arrow ? 2 : 1;
          MV_ASSIGN_OR_RETURN(cond.second, inner());
          cond.kind = arrow ? Condition::Kind::kImplication : Condition::Kind::kDisjunction;
        } else {
          cond.kind = Condition::Kind::kNested;
        }
      } else if (at('-')) {
        ++p_;
        MV_ASSIGN_OR_RETURN(cond.first, inner());
        cond.kind = Condition::Kind::kNegated;
      } else {
        // Otherwise the condition is a bare name followed either by "= name" or by "(argument)".
        // Only the argument may hold an apostrophe.
        cond.left = read_name(false);
        skip();
        if (at('=')) {
          ++p_;
          skip();
          cond.kind = Condition::Kind::kEquality;
          cond.right = read_name(false);
        } else if (at('(')) {
          ++p_;
          skip();
          cond.kind = Condition::Kind::kPredicate;
          cond.right = read_name(true);
          skip();
          if (at(')')) ++p_;
        } else {
          // The position points at the character after the name, or one past the end when the text
          // stops there.
          return value_error("Unexpected after predicate name at position " + std::to_string(p_));
        }
      }
      out.conditions.push_back(std::move(cond));
      return {};
    }));
    skip();
    MV_RETURN_IF_ERROR(expect(')', "Expected ')' at position "));
    --nesting_;
    return out;
  }

 private:
  bool end() const { return p_ >= c_.size(); }
  bool at(char32_t c) const { return p_ < c_.size() && c_[p_] == c; }
  void skip() {
    while (p_ < c_.size() && text::is_whitespace(c_[p_])) ++p_;
  }
  // Reads a nested DRS.
  Result<DrsPtr> inner() {
    // Sub-DRSs are held through pointers to const, so copies of a Condition, such as those
    // merged() makes, share them rather than copying the tree.
    MV_ASSIGN_OR_RETURN(Drs d, drs());
    return std::make_shared<const Drs>(std::move(d));
  }
  // Reads a list "[item, item, ...]" (commas optional), calling item at each item.
  template <class Item>
  Result<void> list(const char* unexpected_end, Item&& item) {
    // After each item, at most one comma is consumed. The end of input anywhere inside the
    // brackets gives the caller's message, which carries no position.
    skip();
    MV_RETURN_IF_ERROR(expect('[', "Expected '[' at position "));
    for (;;) {
      skip();
      if (end()) return value_error(unexpected_end);
      if (at(']')) {
        ++p_;
        return {};
      }
      MV_RETURN_IF_ERROR(item());
      skip();
      if (at(',')) ++p_;
    }
  }
  // The position is appended to the message, as in "Expected '(' at position 0".
  Result<void> expect(char32_t c, const char* message) {
    if (!at(c)) return value_error(message + std::to_string(p_));
    ++p_;
    return {};
  }
  // Reads greedily and returns an empty string when the current character cannot start a name.
  // Callers treat that empty string as the error signal.
  std::string read_name(bool allow_quote) {
    std::string out;
    while (p_ < c_.size() && name_char(c_[p_], allow_quote)) text::append_utf8(out, c_[p_++]);
    return out;
  }

  std::vector<char32_t> c_;
  size_t p_ = 0;
  uint32_t nesting_ = 0;
};

// Writes the canonical text: no spaces in the lists, " = " for equality, " => " for implication
// and " | " for disjunction. parse accepts every one of these, so the output reads back. Referents
// x and y with dog(x) print as "([x,y],[dog(x)])".
void print_to(const Drs& d, std::string& out) {
  out += "([";
  for (size_t k = 0; k < d.referents.size(); ++k) {
    if (k) out.push_back(',');
    out += d.referents[k];
  }
  out += "],[";
  for (size_t k = 0; k < d.conditions.size(); ++k) {
    if (k) out.push_back(',');
    const Condition& c = d.conditions[k];
    switch (c.kind) {
      case Condition::Kind::kPredicate:
        out += c.left + "(" + c.right + ")";
        break;
      case Condition::Kind::kEquality:
        out += c.left + " = " + c.right;
        break;
      case Condition::Kind::kNegated:
        out.push_back('-');
        print_to(*c.first, out);
        break;
      case Condition::Kind::kImplication:
        print_to(*c.first, out);
        out += " => ";
        print_to(*c.second, out);
        break;
      case Condition::Kind::kDisjunction:
        print_to(*c.first, out);
        out += " | ";
        print_to(*c.second, out);
        break;
      case Condition::Kind::kNested:
        print_to(*c.first, out);
        break;
    }
  }
  out += "])";
}

// Every name becomes a variable leaf, whether it is a predicate, an argument or a referent.
ExprPtr var(const std::string& name) { return logic::make_leaf(ExprKind::kVariable, name); }

Result<ExprPtr> build_fol(const Drs& drs);

// Predicates and equalities have two leaves under one node, which is why condition_depth counts
// them as 2. The final return is reached only for a kind outside the enumeration.
Result<ExprPtr> condition_fol(const Condition& c) {
  switch (c.kind) {
    case Condition::Kind::kPredicate:
      return logic::make_binary(ExprKind::kApplication, var(c.left), var(c.right));
    case Condition::Kind::kEquality:
      return logic::make_binary(ExprKind::kEquation, var(c.left), var(c.right));
    case Condition::Kind::kNegated: {
      MV_ASSIGN_OR_RETURN(ExprPtr inner, build_fol(*c.first));
      return logic::checked_unary(ExprKind::kNegation, std::move(inner));
    }
    case Condition::Kind::kImplication:
    case Condition::Kind::kDisjunction: {
      MV_ASSIGN_OR_RETURN(ExprPtr a, build_fol(*c.first));
      MV_ASSIGN_OR_RETURN(ExprPtr b, build_fol(*c.second));
      return logic::checked_binary(
          c.kind == Condition::Kind::kImplication ? ExprKind::kImplication : ExprKind::kDisjunction,
          std::move(a), std::move(b));
    }
    case Condition::Kind::kNested:
      return build_fol(*c.first);
  }
  return logic::make_leaf(ExprKind::kConstant, "true");
}

// The translation itself; to_fol has checked that the result fits within logic::kMaxDepth.
Result<ExprPtr> build_fol(const Drs& drs) {
  // Conditions fold to the left, so c1, c2, c3 become ((c1 & c2) & c3), and no conditions give the
  // constant true. Referents wrap from last to first, so for [x,y] the existential for x is
  // outermost.
  ExprPtr e;
  for (const Condition& c : drs.conditions) {
    MV_ASSIGN_OR_RETURN(ExprPtr f, condition_fol(c));
    if (!e) {
      e = std::move(f);
    } else {
      MV_ASSIGN_OR_RETURN(
          e, logic::checked_binary(ExprKind::kConjunction, std::move(e), std::move(f)));
    }
  }
  if (!e) e = logic::make_leaf(ExprKind::kConstant, "true");
  for (size_t k = drs.referents.size(); k-- > 0;) {
    MV_ASSIGN_OR_RETURN(
        e, logic::checked_binary(ExprKind::kExistential, var(drs.referents[k]), std::move(e)));
  }
  return e;
}

// The outer parentheses are checked on the trimmed text before any reading. "" or "x" fails with
// the trimmed text quoted.
Result<Drs> read_checked(std::string_view text) {
  std::string_view t = text::trim_whitespace(text);
  if (t.size() < 2 || t.front() != '(' || t.back() != ')') {
    return value_error("DRS must be wrapped in (...): " + std::string(t));
  }
  return Reader(t).drs();
}

}  // namespace

Result<Drs> parse(std::string_view text) { return read_checked(text); }

std::string print(const Drs& drs) {
  std::string out;
  print_to(drs, out);
  return out;
}

namespace {

// The depth of the formula that translation builds, computed before anything is built. Nesting
// of DRSs is bounded by the reader; what can make the formula deep is size: the conditions of
// one DRS join into a chain of conjunctions and its referents into a chain of quantifiers, one
// level each.
uint64_t fol_depth(const Drs& d);

// These depths must mirror the shapes that condition_fol builds. A negation adds one level,
// implication and disjunction add one over the deeper side, and a nested DRS adds none.
uint64_t condition_depth(const Condition& c) {
  switch (c.kind) {
    case Condition::Kind::kPredicate:
    case Condition::Kind::kEquality:
      return 2;
    case Condition::Kind::kNegated:
      return 1 + fol_depth(*c.first);
    case Condition::Kind::kImplication:
    case Condition::Kind::kDisjunction:
      return 1 + std::max(fol_depth(*c.first), fol_depth(*c.second));
    case Condition::Kind::kNested:
      return fol_depth(*c.first);
  }
  return 1;
}

// The first condition sets the depth, each later conjunction adds one over the deeper of the chain
// so far and the new condition, and each referent adds one. For three predicates and two
// referents: 2, then 3, then 4, plus 2 gives 6.
uint64_t fol_depth(const Drs& d) {
  uint64_t depth = 1;  // the constant "true" of a DRS without conditions
  for (size_t k = 0; k < d.conditions.size(); ++k) {
    const uint64_t c = condition_depth(d.conditions[k]);
    depth = k == 0 ? c : std::max(depth, c) + 1;
  }
  return depth + d.referents.size();
}

}  // namespace

// The depth is known before building, so an oversized DRS is refused without allocating any part
// of its formula.
Result<ExprPtr> to_fol(const Drs& drs) {
  const uint64_t depth = fol_depth(drs);
  if (depth > logic::kMaxDepth) {
    return value_error("DRS too large to translate: its formula would be " + std::to_string(depth) +
                       " levels deep (max " + std::to_string(logic::kMaxDepth) +
                       "; each condition and referent adds a level)");
  }
  return build_fol(drs);
}

// Normalises the text: "( [x] , [ dog(x) ] )" comes back as "([x],[dog(x)])".
Result<std::string> parse_drs(std::string_view text) {
  MV_ASSIGN_OR_RETURN(Drs d, parse(text));
  return print(d);
}

Result<std::string> drs_to_fol(std::string_view text) {
  MV_ASSIGN_OR_RETURN(Drs d, parse(text));
  MV_ASSIGN_OR_RETURN(ExprPtr e, to_fol(d));
  return logic::print(*e);
}

// referents_ keeps each referent once across the whole thread, in first-seen order. A name
// repeated inside d is also added only once, because known receives it on its first insertion.
Result<void> DiscourseThread::add(std::string_view text) {
  MV_ASSIGN_OR_RETURN(Drs d, parse(text));
  absl::flat_hash_set<std::string_view> known(referents_.begin(), referents_.end());
  std::vector<std::string> fresh;
  for (const auto& r : d.referents) {
    if (known.insert(r).second) fresh.push_back(r);
  }
  // Room first, so that nothing below can fail half way: a thread that cannot grow stays as
  // it was.
  drss_.reserve(drss_.size() + 1);
  referents_.reserve(referents_.size() + fresh.size());
  drss_.push_back(std::move(d));
  for (auto& r : fresh) referents_.push_back(std::move(r));
  return {};
}

// The texts are read into a fresh thread, which replaces this one only when every text was added.
// A failing text leaves the current thread untouched.
Result<void> DiscourseThread::restore(const std::vector<std::string>& texts) {
  DiscourseThread t;
  for (const auto& text : texts) MV_RETURN_IF_ERROR(t.add(text));
  *this = std::move(t);
  return {};
}

// Each DRS is printed in the canonical form, which restore reads back.
std::vector<std::string> DiscourseThread::texts() const {
  std::vector<std::string> out;
  out.reserve(drss_.size());
  for (const auto& d : drss_) out.push_back(print(d));
  return out;
}

// Referents are de-duplicated in first-seen order, and conditions are concatenated in thread
// order. The string_view keys point into drss_, which this const method does not change.
Drs DiscourseThread::merged() const {
  Drs out;
  absl::flat_hash_set<std::string_view> seen;
  for (const auto& d : drss_) {
    for (const auto& r : d.referents) {
      if (seen.insert(r).second) out.referents.push_back(r);
    }
    out.conditions.insert(out.conditions.end(), d.conditions.begin(), d.conditions.end());
  }
  return out;
}

Result<std::string> DiscourseThread::fol_text() const {
  MV_ASSIGN_OR_RETURN(ExprPtr e, to_fol(merged()));
  return logic::print(*e);
}

// The question's new referents and its conditions are appended after the whole thread, and the
// result is evaluated under an empty assignment. Parse, model-reading and depth errors are
// returned as errors. Other evaluation failures answer "unknown".
Result<std::string> DiscourseThread::answer_question(std::string_view question,
                                                     std::string_view valuation_json,
                                                     std::string_view domain_json) const {
  MV_ASSIGN_OR_RETURN(Drs q, parse(question));
  Drs combined = merged();
  absl::flat_hash_set<std::string> seen(combined.referents.begin(), combined.referents.end());
  for (const auto& r : q.referents) {
    if (seen.insert(r).second) combined.referents.push_back(r);
  }
  combined.conditions.insert(combined.conditions.end(), q.conditions.begin(), q.conditions.end());
  logic::Model model;
  MV_RETURN_IF_ERROR(logic::read_valuation(valuation_json, model));
  MV_RETURN_IF_ERROR(logic::read_domain(domain_json, model));
  MV_ASSIGN_OR_RETURN(ExprPtr e, to_fol(combined));
  Result<bool> value = logic::evaluate(*e, model, logic::Assignment{});
  if (!value.ok()) {
    // An evaluation error is an answer; Ctrl-C is not, and its exception is pending.
    if (value.error().kind == ErrorKind::kRaised) return std::move(value).error();
    return std::string("unknown");
  }
  return std::string(*value ? "true" : "false");
}

}  // namespace mv::drt
