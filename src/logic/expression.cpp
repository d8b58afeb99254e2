// The expression language: lexer, recursive-descent reader, printer, substitution, reduction.
#include "logic/expression.hpp"

#include <utility>

#include "base/interrupt.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace mv::logic {

// ---------------------------------------------------------------------------------------------
// Nodes

Expression::~Expression() {
  if (!a && !b) return;
  // Children are detached onto an explicit stack, so that each node dies without children and
  // a deep tree never recurses the destructor.
  std::vector<ExprPtr> stack;
  if (a) stack.push_back(std::move(a));
  if (b) stack.push_back(std::move(b));
  // Each popped node has its children moved onto the stack before it dies at the end of the
  // iteration, so every destructor call it makes sees a childless node and returns at the first
  // check.
  while (!stack.empty()) {
    ExprPtr n = std::move(stack.back());
    stack.pop_back();
    if (n->a) stack.push_back(std::move(n->a));
    if (n->b) stack.push_back(std::move(n->b));
  }
}

ExprPtr make_leaf(ExprKind kind, std::string name, std::shared_ptr<const SemType> type) {
  auto e = std::make_unique<Expression>(kind);
  e->name = std::move(name);
  e->type = std::move(type);
  return e;
}

ExprPtr make_unary(ExprKind kind, ExprPtr a) {
  auto e = std::make_unique<Expression>(kind);
  // The depth is read before a is moved into the node; a leaf of depth d gives d + 1.
  e->depth = a->depth + 1;
  e->a = std::move(a);
  return e;
}

ExprPtr make_binary(ExprKind kind, ExprPtr a, ExprPtr b) {
  auto e = std::make_unique<Expression>(kind);
  // Depth is one more than the deeper child: children of depth 3 and 5 give 6.
  e->depth = std::max(a->depth, b->depth) + 1;
  e->a = std::move(a);
  e->b = std::move(b);
  return e;
}

Error too_deep_error() {
  // The tree is what is deep: a flat chain such as a & b & c nests to the left, one level per
  // operand, so the message says so rather than blaming nesting in the text.
  return value_error("Formula too deep (more than " + std::to_string(kMaxDepth) +
                     " levels; a chain such as a & b & c counts one level per operand)");
}

// Negations and binders nest in the text as well as in the tree.
Error nested_error() {
  return value_error("Formula nested too deeply (more than " + std::to_string(kMaxDepth) +
                     " levels)");
}

Result<ExprPtr> checked_unary(ExprKind kind, ExprPtr a) {
  // Refused when the operand is already at kMaxDepth, so a built negation never exceeds it.
  if (a->depth >= kMaxDepth) return nested_error();
  return make_unary(kind, std::move(a));
}

Result<ExprPtr> checked_binary(ExprKind kind, ExprPtr a, ExprPtr b) {
  if (a->depth >= kMaxDepth || b->depth >= kMaxDepth) {
    const bool binder = kind == ExprKind::kAbstraction || kind == ExprKind::kExistential ||
                        kind == ExprKind::kUniversal;
    // Binders, like negations, nest in the text, so they get the nesting message; binary operators
    // get the tree-depth message.
    return binder ? nested_error() : too_deep_error();
  }
  return make_binary(kind, std::move(a), std::move(b));
}

namespace {

// ---------------------------------------------------------------------------------------------
// Lexer

enum class Tok : uint8_t {
  kIdent,
  kLambda,
  kDot,
  kLParen,
  kRParen,
  kComma,
  kAnd,
  kOr,
  kNot,
  kArrow,
  kIff,
  kEq,
  kExists,
  kAll,
  kTypeColon,
  kEnd,
};

struct Token {
  Tok kind = Tok::kEnd;
  // Views the lexed text, so a token lives only as long as the string given to the lexer.
  std::string_view text;  // kIdent only
};

// The names appear in parse error messages.
const char* tok_name(Tok t) {
  switch (t) {
    case Tok::kIdent:
      return "Ident";
    case Tok::kLambda:
      return "Lambda";
    case Tok::kDot:
      return "Dot";
    case Tok::kLParen:
      return "LParen";
    case Tok::kRParen:
      return "RParen";
    case Tok::kComma:
      return "Comma";
    case Tok::kAnd:
      return "And";
    case Tok::kOr:
      return "Or";
    case Tok::kNot:
      return "Not";
    case Tok::kArrow:
      return "Arrow";
    case Tok::kIff:
      return "Iff";
    case Tok::kEq:
      return "Eq";
    case Tok::kExists:
      return "Exists";
    case Tok::kAll:
      return "All";
    case Tok::kTypeColon:
      return "TypeColon";
    case Tok::kEnd:
      return "End";
  }
  return "End";
}

// The debug form of a token: the kind's name, or Ident("text") with the text escaped.
std::string debug(const Token& t) {
  if (t.kind != Tok::kIdent) return tok_name(t.kind);
  std::string out = "Ident(\"";
  // Only quotes and backslashes are escaped: the text a"b prints as Ident("a\"b"); other bytes
  // pass through as they are.
  for (char c : t.text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out += "\")";
  return out;
}

bool ident_start(char32_t c) {
  // ASCII letters and underscore start a name; beyond ASCII only alphabetic code points above 0xA9
  // do.
  if (c < 0x80) return text::is_ascii_letter(c) || c == '_';
  return c > 0xA9 && text::is_alphabetic(c);
}

bool ident_continue(char32_t c) {
  if (c < 0x80) {
    // Digits and the apostrophe may follow the first character, so x1 and x' are names.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '\'';
  }
  return (c > 0xA9 && text::is_alphabetic(c)) || (c > 0xB1 && text::is_numeric(c));
}

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  // The next token into out; false with error() set when the text has no token here.
  bool next(Token& out) {
    Result<Token> t = scan();
    if (!t.ok()) {
      error_ = std::move(t).error();
      return false;
    }
    out = *t;
    return true;
  }
  Error take_error() { return std::move(error_); }

 private:
  // i_ advances in bytes and pos_ in code points, so positions in messages count characters rather
  // than bytes.
  Result<Token> scan() {
    // White space: ASCII first.
    while (i_ < s_.size()) {
      const unsigned char b = static_cast<unsigned char>(s_[i_]);
      if (b < 0x80) {
        // ASCII space and bytes 0x09 to 0x0D are skipped without decoding.
        if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
          ++i_;
          ++pos_;
          continue;
        }
        break;
      }
      size_t j = i_;
      char32_t c = text::decode(s_, j);
      if (!text::is_whitespace(c)) break;
      // The decoded code point is consumed only when it is white space; otherwise i_ stays on it
      // for the token scan.
      i_ = j;
      ++pos_;
    }
    // At the end of the text every further call returns kEnd again.
    if (i_ >= s_.size()) return Token{Tok::kEnd, {}};
    const char c0 = s_[i_];
    // A token of n ASCII bytes.
    auto take = [&](Tok t, size_t n = 1) {
      // These tokens are ASCII only, so bytes and code points advance together by n.
      i_ += n;
      pos_ += n;
      return Token{t, {}};
    };
    // Past the end peek gives '\0', so a "-" at the end of the text is a negation token.
    auto peek = [&](size_t k) -> char { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; };
    // One-byte operators and brackets.
    static constexpr std::pair<char, Tok> kSingle[] = {
        {'&', Tok::kAnd},    {'^', Tok::kAnd},       {'|', Tok::kOr},
        {'(', Tok::kLParen}, {')', Tok::kRParen},    {',', Tok::kComma},
        {'.', Tok::kDot},    {':', Tok::kTypeColon}, {'\\', Tok::kLambda}};
    for (const auto& [byte, tok] : kSingle) {
      if (c0 == byte) return take(tok);
    }
    switch (c0) {
      case '-':  // "->" or "-"
        return peek(1) == '>' ? take(Tok::kArrow, 2) : take(Tok::kNot);
      case '=':  // "=>" or "="
        return peek(1) == '>' ? take(Tok::kArrow, 2) : take(Tok::kEq);
      // "<->" is the biconditional; a '<' not followed by '-' is an error.
      case '<':  // "<->" or "<-"
        if (peek(1) == '-') return peek(2) == '>' ? take(Tok::kIff, 3) : take(Tok::kEq, 2);
        return value_error("Unexpected '<' at position " + std::to_string(pos_ + 1));
      default:
        break;
    }
    size_t j = i_;
    char32_t c = text::decode(s_, j);
    // The error shows the offending code point re-encoded as UTF-8.
    if (!ident_start(c)) {
      std::string ch;
      text::append_utf8(ch, c);
      return value_error("Unexpected character '" + ch + "' at position " + std::to_string(pos_));
    }
    const size_t start = i_;
    i_ = j;
    ++pos_;
    // The rest of the name: ASCII bytes are tested directly, other code points after decoding.
    while (i_ < s_.size()) {
      const unsigned char b = static_cast<unsigned char>(s_[i_]);
      if (b < 0x80) {
        if (!ident_continue(b)) break;
        ++i_;
        ++pos_;
        continue;
      }
      size_t k = i_;
      char32_t d = text::decode(s_, k);
      if (!ident_continue(d)) break;
      i_ = k;
      ++pos_;
    }
    std::string_view word = s_.substr(start, i_ - start);
    // Whole words are compared, so "E" and "A" are binders and can never be variable names, while
    // "Ea" stays an identifier.
    if (word == "lambda") return Token{Tok::kLambda, {}};
    if (word == "exists" || word == "E") return Token{Tok::kExists, {}};
    if (word == "all" || word == "A") return Token{Tok::kAll, {}};
    return Token{Tok::kIdent, word};
  }

  std::string_view s_;
  size_t i_ = 0;  // byte offset
  Error error_;
  size_t pos_ = 0;  // index in Unicode scalar values
};

// ---------------------------------------------------------------------------------------------
// Reader

class Parser {
 public:
  explicit Parser(std::string_view s) : lexer_(s) {}

  Result<ExprPtr> parse_all() {
    // Loads the first token into cur_ before any rule looks at it.
    MV_RETURN_IF_ERROR(advance());
    MV_ASSIGN_OR_RETURN(ExprPtr e, expression());
    // Whatever the expression left unread is an error: "a )" fails with "Unexpected tokens after
    // expression: RParen".
    if (cur_.kind != Tok::kEnd) {
      return value_error("Unexpected tokens after expression: " + debug(cur_));
    }
    return e;
  }

 private:
  Result<void> advance() {
    // The lexer's error is moved out into the result.
    if (!lexer_.next(cur_)) return lexer_.take_error();
    return {};
  }

  Result<void> expect(Tok t) {
    // The token is consumed only when it matches.
    if (cur_.kind != t) {
      return value_error(std::string("Expected ") + tok_name(t) + ", got " + debug(cur_));
    }
    return advance();
  }

  // Counts one level of nesting for the duration of a scope.
  struct Nest {
    uint32_t& n;
    // Increments on entry and decrements on every exit, early error returns included, so nesting_
    // always equals the levels open on the stack.
    explicit Nest(uint32_t& c) : n(++c) {}
    ~Nest() { --n; }
  };
  Result<void> check_nesting() const {
    // Checked after the increment, so up to kMaxParseNesting levels are allowed.
    if (nesting_ > kMaxParseNesting) {
      return value_error("Formula nested too deeply (more than " +
                         std::to_string(kMaxParseNesting) + " levels of nesting)");
    }
    return {};
  }

  // Left-associative infix level: sub (op sub)*.
  template <Result<ExprPtr> (Parser::*Sub)(), Tok Op, ExprKind Kind>
  Result<ExprPtr> infix() {
    MV_ASSIGN_OR_RETURN(ExprPtr left, (this->*Sub)());
    // Left-associative: "a & b & c" builds ((a & b) & c), and "a -> b -> c" builds ((a -> b) ->
    // c); each extra operand deepens the left spine by one level.
    while (cur_.kind == Op) {
      MV_RETURN_IF_ERROR(advance());
      MV_ASSIGN_OR_RETURN(ExprPtr right, (this->*Sub)());
      MV_ASSIGN_OR_RETURN(left, checked_binary(Kind, std::move(left), std::move(right)));
    }
    return left;
  }

  Result<ExprPtr> expression() {
    Nest nest(nesting_);
    MV_RETURN_IF_ERROR(check_nesting());
    // Precedence from loosest to tightest: "<->", "->", "|", "&", "=", then negation and
    // application.
    return infix<&Parser::implication, Tok::kIff, ExprKind::kBiconditional>();
  }
  Result<ExprPtr> implication() {
    return infix<&Parser::disjunction, Tok::kArrow, ExprKind::kImplication>();
  }
  Result<ExprPtr> disjunction() {
    return infix<&Parser::conjunction, Tok::kOr, ExprKind::kDisjunction>();
  }
  Result<ExprPtr> conjunction() {
    return infix<&Parser::equality, Tok::kAnd, ExprKind::kConjunction>();
  }
  Result<ExprPtr> equality() { return infix<&Parser::unary, Tok::kEq, ExprKind::kEquation>(); }

  // "-" unary | binder; a run of negations is read in a loop.
  Result<ExprPtr> unary() {
    // A run of "-" is counted first and wrapped innermost-out after the operand is read, so "--P"
    // costs no parser recursion per negation and builds -(-(P)).
    size_t nots = 0;
    while (cur_.kind == Tok::kNot) {
      ++nots;
      MV_RETURN_IF_ERROR(advance());
    }
    MV_ASSIGN_OR_RETURN(ExprPtr e, binder_or_application());
    for (size_t k = 0; k < nots; ++k) {
      MV_ASSIGN_OR_RETURN(e, checked_unary(ExprKind::kNegation, std::move(e)));
    }
    return e;
  }

  static ExprKind binder_kind(Tok t) {
    // Any token other than "all" or "exists" maps to an abstraction; only binder tokens reach
    // this.
    return t == Tok::kAll      ? ExprKind::kUniversal
           : t == Tok::kExists ? ExprKind::kExistential
                               : ExprKind::kAbstraction;
  }
  static bool is_binder(Tok t) { return t == Tok::kAll || t == Tok::kExists || t == Tok::kLambda; }

  // binder-token atom "." expression, with the binder token current.
  Result<ExprPtr> binder() {
    const ExprKind kind = binder_kind(cur_.kind);
    MV_RETURN_IF_ERROR(advance());
    // The bound part is an atom: a name with an optional type, a bracketed expression, or another
    // binder.
    MV_ASSIGN_OR_RETURN(ExprPtr var, atom());
    MV_RETURN_IF_ERROR(expect(Tok::kDot));
    // The body is a full expression and reaches as far right as it can: "all x.P(x) & Q" reads as
    // all x.(P(x) & Q).
    MV_ASSIGN_OR_RETURN(ExprPtr body, expression());
    return checked_binary(kind, std::move(var), std::move(body));
  }

  Result<ExprPtr> binder_or_application() {
    if (is_binder(cur_.kind)) return binder();
    return application();
  }

  // Juxtaposition applies left to right: "f x y" is ((f x) y), and "P(a, b)" is ((P a) b), each
  // bracketed argument a full expression.
  Result<ExprPtr> application() {
    MV_ASSIGN_OR_RETURN(ExprPtr e, atom());
    for (;;) {
      if (cur_.kind == Tok::kIdent) {
        MV_ASSIGN_OR_RETURN(ExprPtr arg, atom());
        MV_ASSIGN_OR_RETURN(e,
                            checked_binary(ExprKind::kApplication, std::move(e), std::move(arg)));
      } else if (is_binder(cur_.kind)) {
        // A binder argument starts a nested application, which counts as one nesting level.
        Nest nest(nesting_);
        MV_RETURN_IF_ERROR(check_nesting());
        MV_ASSIGN_OR_RETURN(ExprPtr arg, application());
        MV_ASSIGN_OR_RETURN(e,
                            checked_binary(ExprKind::kApplication, std::move(e), std::move(arg)));
      } else if (cur_.kind == Tok::kNot) {
        // A "-" after a function is refused, so "P -Q" fails rather than reading as an
        // application.
        return value_error("Unexpected token " + debug(cur_));
      } else if (cur_.kind == Tok::kLParen) {
        MV_RETURN_IF_ERROR(advance());
        MV_ASSIGN_OR_RETURN(ExprPtr arg, expression());
        MV_ASSIGN_OR_RETURN(e,
                            checked_binary(ExprKind::kApplication, std::move(e), std::move(arg)));
        while (cur_.kind == Tok::kComma) {
          MV_RETURN_IF_ERROR(advance());
          MV_ASSIGN_OR_RETURN(ExprPtr more, expression());
          MV_ASSIGN_OR_RETURN(
              e, checked_binary(ExprKind::kApplication, std::move(e), std::move(more)));
        }
        MV_RETURN_IF_ERROR(expect(Tok::kRParen));
      } else {
        return e;
      }
    }
  }

  Result<ExprPtr> atom() {
    switch (cur_.kind) {
      case Tok::kIdent: {
        // The name is copied because the token text views the input and cur_ is replaced by the
        // next advance.
        std::string name(cur_.text);
        MV_RETURN_IF_ERROR(advance());
        std::shared_ptr<const SemType> type;
        if (cur_.kind == Tok::kTypeColon) {
          MV_RETURN_IF_ERROR(advance());
          // The type follows a colon, as in x:e.
          MV_ASSIGN_OR_RETURN(type, sem_type());
        }
        return make_leaf(ExprKind::kVariable, std::move(name), std::move(type));
      }
      case Tok::kLParen: {
        MV_RETURN_IF_ERROR(advance());
        MV_ASSIGN_OR_RETURN(ExprPtr e, expression());
        MV_RETURN_IF_ERROR(expect(Tok::kRParen));
        return e;
      }
      case Tok::kLambda:
      case Tok::kExists:
      case Tok::kAll: {
        Nest nest(nesting_);
        MV_RETURN_IF_ERROR(check_nesting());
        return binder();
      }
      default:
        return value_error("Unexpected token " + debug(cur_));
    }
  }

  // A type is "e", "t", or "(argument, result)" for a function: "(e,t)" maps e to t, and
  // "(e,(e,t))" takes two e arguments.
  Result<std::shared_ptr<const SemType>> sem_type() {
    Nest nest(nesting_);
    MV_RETURN_IF_ERROR(check_nesting());
    if (cur_.kind == Tok::kIdent) {
      auto t = std::make_shared<SemType>();
      if (cur_.text == "e") {
        t->kind = SemType::Kind::kE;
      } else if (cur_.text == "t") {
        t->kind = SemType::Kind::kT;
      } else {
        return value_error("Unknown type: " + std::string(cur_.text));
      }
      MV_RETURN_IF_ERROR(advance());
      return std::shared_ptr<const SemType>(std::move(t));
    }
    if (cur_.kind == Tok::kLParen) {
      MV_RETURN_IF_ERROR(advance());
      auto t = std::make_shared<SemType>();
      t->kind = SemType::Kind::kFunction;
      MV_ASSIGN_OR_RETURN(t->argument, sem_type());
      MV_RETURN_IF_ERROR(expect(Tok::kComma));
      MV_ASSIGN_OR_RETURN(t->result, sem_type());
      MV_RETURN_IF_ERROR(expect(Tok::kRParen));
      return std::shared_ptr<const SemType>(std::move(t));
    }
    return value_error("Expected type, got " + debug(cur_));
  }

  Lexer lexer_;
  Token cur_;
  uint32_t nesting_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Substitution and reduction

Error budget_error() {
  return value_error("Beta reduction did not finish within its budget of " +
                     std::to_string(kBetaBudget) + " steps (the term may not normalise)");
}

// Steps of one reduction or substitution. spend() fails when the budget is spent or Ctrl-C
// stopped the call; error() says which.
struct Budget {
  uint64_t left = kBetaBudget;
  uint32_t active = 0;  // reduce() frames on the stack
  bool stopped = false;
  InterruptCheck interrupt;
  // A spend larger than what is left fails without deducting; once an interrupt is seen stopped
  // stays set, so every later spend fails too.
  bool spend(uint64_t n = 1) {
    if (left < n) return false;
    left -= n;
    if (interrupt.stop()) stopped = true;
    return !stopped;
  }
  Error error() const { return stopped ? interrupted() : budget_error(); }
};

ExprPtr clone_counted(const Expression& e, Budget* budget, bool& ok);

ExprPtr clone_counted(const Expression& e, Budget* budget, bool& ok) {
  // Each copied node costs one step; a null budget copies without limit.
  if (budget && !budget->spend()) {
    ok = false;
    return nullptr;
  }
  auto out = std::make_unique<Expression>(e.kind);
  out->depth = e.depth;
  out->name = e.name;
  out->type = e.type;
  if (e.a) {
    out->a = clone_counted(*e.a, budget, ok);
    // A failure unwinds with ok false, and the partial copy is freed by its owning pointers.
    if (!ok) return nullptr;
  }
  if (e.b) {
    out->b = clone_counted(*e.b, budget, ok);
    if (!ok) return nullptr;
  }
  return out;
}

struct FreeVarsOfR {
  const Expression& r;
  std::optional<absl::flat_hash_set<std::string>> set;
  // The free variables of r are computed at most once, and only when a binder first needs the
  // capture check.
  const absl::flat_hash_set<std::string>& get() {
    if (!set) set = free_variables(r);
    return *set;
  }
};

// Substitutes r for the free occurrences of n in e, renaming a binder whose variable is free in r;
// one step is spent per node visited and per node copied.
Result<ExprPtr> subst(const Expression& e, std::string_view n, const Expression& r, FreeVarsOfR& fv,
                      Budget& budget) {
  if (!budget.spend()) return budget.error();
  switch (e.kind) {
    case ExprKind::kVariable: {
      bool ok = true;
      ExprPtr out = clone_counted(e.name == n ? r : e, &budget, ok);
      if (!ok) return budget.error();
      return out;
    }
    case ExprKind::kConstant:
      return make_leaf(e.kind, e.name, e.type);
    case ExprKind::kAbstraction:
    case ExprKind::kExistential:
    case ExprKind::kUniversal: {
      const std::string_view v = e.bound_name();
      // A binder of n itself shadows it, so its whole subtree is copied unchanged.
      if (v == n) {
        bool ok = true;
        ExprPtr out = clone_counted(e, &budget, ok);
        if (!ok) return budget.error();
        return out;
      }
      const auto& fvr = fv.get();
      if (fvr.contains(std::string(v))) {
        std::string fresh;
        // The first v plus a number not free in r is chosen: for v = x with x and x0 free in r the
        // new name is x1.
        for (uint64_t k = 0;; ++k) {
          fresh = std::string(v) + std::to_string(k);
          if (!fvr.contains(fresh)) break;
        }
        // The bound part keeps its type only when it is a variable.
        auto type = e.a->kind == ExprKind::kVariable ? e.a->type : nullptr;
        ExprPtr fresh_var = make_leaf(ExprKind::kVariable, fresh, type);
        FreeVarsOfR fv_fresh{*fresh_var, std::nullopt};
        // The body is renamed to the fresh variable first, then n is replaced in the renamed body.
        MV_ASSIGN_OR_RETURN(ExprPtr renamed, subst(*e.b, v, *fresh_var, fv_fresh, budget));
        MV_ASSIGN_OR_RETURN(ExprPtr body, subst(*renamed, n, r, fv, budget));
        return checked_binary(e.kind, std::move(fresh_var), std::move(body));
      }
      bool ok = true;
      ExprPtr var = clone_counted(*e.a, &budget, ok);
      if (!ok) return budget.error();
      MV_ASSIGN_OR_RETURN(ExprPtr body, subst(*e.b, n, r, fv, budget));
      return checked_binary(e.kind, std::move(var), std::move(body));
    }
    case ExprKind::kNegation: {
      MV_ASSIGN_OR_RETURN(ExprPtr a, subst(*e.a, n, r, fv, budget));
      return checked_unary(e.kind, std::move(a));
    }
    default: {
      MV_ASSIGN_OR_RETURN(ExprPtr a, subst(*e.a, n, r, fv, budget));
      MV_ASSIGN_OR_RETURN(ExprPtr b, subst(*e.b, n, r, fv, budget));
      return checked_binary(e.kind, std::move(a), std::move(b));
    }
  }
}

void refresh_depth(Expression& e) {
  // Called after children are replaced in place, since their depths may have changed.
  uint32_t d = 0;
  if (e.a) d = e.a->depth;
  if (e.b) d = std::max(d, e.b->depth);
  e.depth = d + 1;
}

// Reduces e in place of ownership. The reduction of a redex's result is done by the loop, not
// by a further call, so the recursion never goes deeper than the tree itself.
Result<ExprPtr> reduce(ExprPtr e, Budget& budget) {
  // A redex whose result has a redex in function position nests one call per step, so the
  // frames are counted as well as the tree's depth.
  struct Frame {
    uint32_t& n;
    explicit Frame(uint32_t& c) : n(++c) {}
    ~Frame() { --n; }
  } frame(budget.active);
  if (budget.active > kMaxDepth) return too_deep_error();
  for (;;) {
    if (!budget.spend()) return budget.error();
    switch (e->kind) {
      case ExprKind::kVariable:
      case ExprKind::kConstant:
        return e;
      case ExprKind::kApplication: {
        // Function and argument are both reduced before any substitution.
        MV_ASSIGN_OR_RETURN(ExprPtr f, reduce(std::move(e->a), budget));
        MV_ASSIGN_OR_RETURN(ExprPtr a, reduce(std::move(e->b), budget));
        if (f->kind == ExprKind::kAbstraction) {
          FreeVarsOfR fv{*a, std::nullopt};
          // The reduced argument replaces the bound variable in the body, and the loop then
          // reduces the result: (\x.P(x))(a) becomes P(a) in one step.
          MV_ASSIGN_OR_RETURN(ExprPtr next, subst(*f->b, f->bound_name(), *a, fv, budget));
          e = std::move(next);
          continue;
        }
        // Rebuilt through checked_binary, since the reduced children may be deeper than before.
        return checked_binary(ExprKind::kApplication, std::move(f), std::move(a));
      }
      case ExprKind::kAbstraction:
      case ExprKind::kExistential:
      case ExprKind::kUniversal: {
        MV_ASSIGN_OR_RETURN(e->b, reduce(std::move(e->b), budget));
        // The body is reduced in place, so its depth is checked and the node's depth refreshed
        // before returning.
        if (e->b->depth >= kMaxDepth) return nested_error();
        refresh_depth(*e);
        return e;
      }
      case ExprKind::kNegation: {
        MV_ASSIGN_OR_RETURN(e->a, reduce(std::move(e->a), budget));
        if (e->a->depth >= kMaxDepth) return nested_error();
        refresh_depth(*e);
        return e;
      }
      default: {
        MV_ASSIGN_OR_RETURN(e->a, reduce(std::move(e->a), budget));
        MV_ASSIGN_OR_RETURN(e->b, reduce(std::move(e->b), budget));
        if (e->a->depth >= kMaxDepth || e->b->depth >= kMaxDepth) return too_deep_error();
        refresh_depth(*e);
        return e;
      }
    }
  }
}

void collect_free(const Expression& e, std::vector<std::string_view>& bound,
                  absl::flat_hash_set<std::string>& out) {
  switch (e.kind) {
    case ExprKind::kVariable:
      // Bound names are searched from the innermost binder out; a name on the stack is bound and
      // not collected.
      for (auto it = bound.rbegin(); it != bound.rend(); ++it) {
        if (*it == e.name) return;
      }
      out.insert(e.name);
      return;
    case ExprKind::kConstant:
      return;
    case ExprKind::kAbstraction:
    case ExprKind::kExistential:
    case ExprKind::kUniversal:
      // A binder whose bound part is not a variable binds no name, and its body is searched with
      // the stack unchanged.
      if (e.a->kind == ExprKind::kVariable) {
        bound.push_back(e.a->name);
        collect_free(*e.b, bound, out);
        bound.pop_back();
      } else {
        collect_free(*e.b, bound, out);
      }
      return;
    default:
      if (e.a) collect_free(*e.a, bound, out);
      if (e.b) collect_free(*e.b, bound, out);
      return;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public operations

Result<ExprPtr> parse(std::string_view text) { return Parser(text).parse_all(); }

namespace {

// `open_right`: text follows that a binder's body would take in when read back (an infix
// operator after a left operand). A binder there is put in brackets, and a negation passes the
// flag on to its operand, so "(all x.P(x)) & Q" prints as "((all x.P(x)) & Q)" and never as
// "(all x.P(x) & Q)", which reads back as all x.(P(x) & Q). Everywhere else a binder's body is
// followed by ")", "," or the end and the table's form reads back as it stands.
void print_rec(const Expression& e, std::string& out, bool open_right);

// The bound part of a binder is read back as an atom: a name, "(" expression ")" or a binder.
// Any other kind (an application, a negation) is put in brackets so that the text reads back.
void print_bound(const Expression& v, std::string& out) {
  // Binary operators always print their own brackets, so they already read back as "(" expression
  // ")"; only applications and negations need extra ones.
  const bool atom = v.is_leaf() || v.is_binder() ||
                    (v.kind != ExprKind::kApplication && v.kind != ExprKind::kNegation);
  if (!atom) out.push_back('(');
  print_rec(v, out, false);
  if (!atom) out.push_back(')');
}

void print_rec(const Expression& e, std::string& out, bool open_right) {
  switch (e.kind) {
    case ExprKind::kVariable:
    case ExprKind::kConstant:
      out += e.name;
      return;
    case ExprKind::kApplication:
      // A function that is a variable prints as P(a); any other function is bracketed, so ((P a)
      // b) prints as (P(a))(b).
      if (e.a->kind == ExprKind::kVariable) {
        out += e.a->name;
        out.push_back('(');
        print_rec(*e.b, out, false);
        out.push_back(')');
      } else {
        out.push_back('(');
        print_rec(*e.a, out, false);
        out += ")(";
        print_rec(*e.b, out, false);
        out.push_back(')');
      }
      return;
    case ExprKind::kAbstraction:
    case ExprKind::kExistential:
    case ExprKind::kUniversal:
      if (open_right) out.push_back('(');
      // An abstraction prints as a backslash with no space; the quantifiers are followed by a
      // space.
      out += e.kind == ExprKind::kAbstraction   ? "\\"
             : e.kind == ExprKind::kExistential ? "exists "
                                                : "all ";
      print_bound(*e.a, out);
      out.push_back('.');
      print_rec(*e.b, out, false);
      if (open_right) out.push_back(')');
      return;
    case ExprKind::kNegation:
      out.push_back('-');
      // The flag passes through, since the negated binder ends where the negation does.
      print_rec(*e.a, out, open_right);
      return;
    default: {
      const char* op = e.kind == ExprKind::kConjunction     ? " & "
                       : e.kind == ExprKind::kDisjunction   ? " | "
                       : e.kind == ExprKind::kImplication   ? " -> "
                       : e.kind == ExprKind::kBiconditional ? " <-> "
                                                            : " = ";
      // Every binary operator is bracketed: a & b prints as "(a & b)".
      out.push_back('(');
      // The left operand has the operator after it, so a binder there is bracketed.
      print_rec(*e.a, out, true);
      out += op;
      print_rec(*e.b, out, false);
      out.push_back(')');
      return;
    }
  }
}

}  // namespace

// Appends to out rather than replacing its contents.
void print_to(const Expression& e, std::string& out) { print_rec(e, out, false); }

std::string print(const Expression& e) {
  std::string out;
  print_to(e, out);
  return out;
}

ExprPtr clone(const Expression& e) {
  // Without a budget the copy never fails, so ok stays true.
  bool ok = true;
  return clone_counted(e, nullptr, ok);
}

absl::flat_hash_set<std::string> free_variables(const Expression& e) {
  absl::flat_hash_set<std::string> out;
  std::vector<std::string_view> bound;
  collect_free(e, bound, out);
  return out;
}

bool same_formula(const Expression& x, const Expression& y) {
  // Kinds, names and shape are compared but types are not, so x:e and x:t count as the same
  // formula.
  if (x.kind != y.kind || x.name != y.name) return false;
  if (static_cast<bool>(x.a) != static_cast<bool>(y.a)) return false;
  if (static_cast<bool>(x.b) != static_cast<bool>(y.b)) return false;
  if (x.a && !same_formula(*x.a, *y.a)) return false;
  return !x.b || same_formula(*x.b, *y.b);
}

Result<ExprPtr> substitute(const Expression& e, std::string_view name, const Expression& r) {
  // Each call gets a full budget of its own.
  Budget budget;
  FreeVarsOfR fv{r, std::nullopt};
  return subst(e, name, r, fv, budget);
}

Result<ExprPtr> beta_reduce(ExprPtr e) {
  Budget budget;
  return reduce(std::move(e), budget);
}

Result<std::string> fromstring(std::string_view text) {
  // Parses and prints back: "a & b" gives "(a & b)".
  MV_ASSIGN_OR_RETURN(ExprPtr e, parse(text));
  return print(*e);
}

Result<std::string> simplify(std::string_view text) {
  MV_ASSIGN_OR_RETURN(ExprPtr e, parse(text));
  // Reduces before printing: "(\x.P(x))(a)" gives "P(a)".
  MV_ASSIGN_OR_RETURN(e, beta_reduce(std::move(e)));
  return print(*e);
}

}  // namespace mv::logic
