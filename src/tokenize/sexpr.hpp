// S-expression tokenizer: top-level bracketed groups (kept whole) and the words between them.
//
//   SExprTokenizer t = *make_sexpr_tokenizer("()", true);
//   sexpr_tokenize(t, "(a b (c d)) e")  // => ["(a b (c d))", "e"]
//   sexpr_tokenize(t, "a)")             // => ValueError "Un-matched close paren at char 1"
#pragma once

#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "text/utf8.hpp"

namespace mv::tokenize {

struct SExprTokenizer {
  char open = '(';
  char close = ')';
  bool strict = true;
};

// Returns the tokenizer for `parens`, two one-byte characters (opening, closing).
//   make_sexpr_tokenizer("{}", true) => {'{', '}', true}
//   make_sexpr_tokenizer("«»", true) => ValueError "parens must contain exactly two characters"
Result<SExprTokenizer> make_sexpr_tokenizer(std::string_view parens, bool strict);

// Returns the spans of the tokens: whole top-level groups and whitespace-separated words
// outside them. One pass over the bytes, no recursion; the depth is a counter.
//   "x (y" strict     => ValueError "Un-matched open paren at char 2"
//   "x (y" non-strict => ["x", "(y"]
Result<std::vector<Span>> sexpr_spans(const SExprTokenizer& t, std::string_view text);

}  // namespace mv::tokenize
