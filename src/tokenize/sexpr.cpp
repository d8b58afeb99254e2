// The S-expression scanner.
#include "tokenize/sexpr.hpp"

#include <string>

#include "text/whitespace.hpp"

namespace mv::tokenize {

namespace {

// Appends the whitespace-separated pieces of text[from, to).
void split_words(std::string_view text, size_t from, size_t to, std::vector<Span>& out) {
  size_t i = from;
  while (i < to) {
    // w is set inside the condition so that a multi-byte whitespace character is skipped whole,
    // not byte by byte.
    size_t w;
    while (i < to && (w = text::whitespace_length(text, i)) > 0) i += w;
    // Trailing whitespace ends the loop here and never produces an empty word.
    if (i >= to) break;
    size_t start = i;
    while (i < to && text::whitespace_length(text, i) == 0) ++i;
    out.emplace_back(start, i);
  }
}

}  // namespace

Result<SExprTokenizer> make_sexpr_tokenizer(std::string_view parens, bool strict) {
  // Both bytes must be ASCII, so a two-character pair such as "«»", which is four bytes in UTF-8,
  // fails the size test. Equal brackets such as "||" are accepted.
  if (parens.size() != 2 || static_cast<unsigned char>(parens[0]) >= 0x80 ||
      static_cast<unsigned char>(parens[1]) >= 0x80) {
    return value_error("parens must contain exactly two characters");
  }
  return SExprTokenizer{parens[0], parens[1], strict};
}

Result<std::vector<Span>> sexpr_spans(const SExprTokenizer& t, std::string_view text) {
  std::vector<Span> out;
  // depth counts the unclosed brackets of the current top-level group, and pos marks the first
  // byte not yet emitted.
  size_t depth = 0;
  size_t pos = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    // With equal brackets every bracket opens: the opening test comes first.
    const bool is_open = c == t.open;
    if (!is_open && c != t.close) continue;
    // At depth 0 a bracket either opens a new top-level group or is a stray close, so the words
    // before it are emitted first.
    if (depth == 0) {
      split_words(text, pos, k, out);
      pos = k;
    }
    if (is_open) {
      ++depth;
      continue;
    }
    if (t.strict && depth == 0) {
      return value_error("Un-matched close paren at char " + std::to_string(k));
    }
    // Closing the outermost bracket emits the whole group from its opener. For "(a (b))", depth
    // goes 1, 2, 1, and at offset 6 the span (0, 7) is emitted. In non-strict mode a stray ")" at
    // depth 0 also lands here: for "a)" the output is "a" followed by ")".
    if (depth <= 1) {
      out.emplace_back(pos, k + 1);
      pos = k + 1;
      depth = 0;
    } else {
      --depth;
    }
  }
  if (t.strict && depth > 0) {
    // pos is the offset of the unclosed top-level bracket.
    return value_error("Un-matched open paren at char " + std::to_string(pos));
  }
  // This splits the text after the last group into words. In non-strict mode it also splits an
  // unclosed group, so "x (y" ends with the word "(y".
  split_words(text, pos, text.size(), out);
  return out;
}

}  // namespace mv::tokenize
