// Python classes of the simple splitting tokenizers. tokenize turns each piece the scanner
// visits straight into a str of the result list; span_tokenize returns the byte offsets.
#include "tokenize/simple.hpp"

#include "py/frame/frame.hpp"
#include "py/tokenize/token_list.hpp"

namespace mv::py {

namespace {

namespace tk = mv::tokenize;

// These docstrings are shared by every class that simple_type declares.
constexpr const char* kTokenizeDoc = "Return the tokens of `text` as a list of str.";
constexpr const char* kSpansDoc =
    "Return the (start, end) byte offsets of the tokens in the UTF-8 encoding of `text`.";

// C::count(text) gives the exact token count or StrListBuilder::kUnknown, and the list builder is
// sized from it. C::scan then hands each token's offsets to the sink, which adds them straight to
// the list.
template <class C>
StrList tokenize_method(const C&, std::string_view text) {
  return {
      scanned_list(text, C::count(text), [](std::string_view t, auto& sink) { C::scan(t, sink); })};
}

// The byte offsets come from simple_spans for the same scanner C.
template <class C>
tk::Spans span_method(const C&, std::string_view text) {
  return tk::simple_spans<C>(text);
}

// Declares the stateless class C with tokenize and, unless C is the paragraph splitter,
// span_tokenize.
template <class C>
PyObject* simple_type(const char* name, const char* doc) {
  Class<C> c(name, doc);
  // The `template` keyword is needed because Class<C> depends on C. init_default gives a
  // constructor without arguments.
  c.init_default().template method<&tokenize_method<C>>("tokenize", {{"text"}}, kTokenizeDoc);
  // The check is made at compile time, so BlanklineTokenizer gets tokenize only and no
  // span_tokenize.
  if constexpr (!std::is_same_v<C, tk::BlanklineTokenizer>) {
    c.template method<&span_method<C>>("span_tokenize", {{"text"}}, kSpansDoc);
  }
  return c.type();
}

}  // namespace

// Declares SpaceTokenizer through simple_type, with tokenize and span_tokenize.
PyObject* space_tokenizer_type() {
  return simple_type<tk::SpaceTokenizer>(
      "SpaceTokenizer",
      "Tokenize a string by splitting on ASCII space (`0x20`).\n\n"
      "Only the single space U+0020 splits; tabs, newlines and other whitespace stay inside "
      "tokens, and every piece is kept, empty ones included.");
}

// Declares TabTokenizer with tokenize and span_tokenize.
PyObject* tab_tokenizer_type() {
  return simple_type<tk::TabTokenizer>("TabTokenizer",
                                       "Tokenize a string by splitting on tab characters.");
}

// Declares LineTokenizer with tokenize and span_tokenize.
PyObject* line_tokenizer_type() {
  return simple_type<tk::LineTokenizer>("LineTokenizer", "Tokenize a string into lines.");
}

// Declares CharTokenizer with tokenize and span_tokenize.
PyObject* char_tokenizer_type() {
  return simple_type<tk::CharTokenizer>("CharTokenizer",
                                        "Tokenize a string into individual characters.");
}

// Declares WhitespaceTokenizer with tokenize and span_tokenize.
PyObject* whitespace_tokenizer_type() {
  return simple_type<tk::WhitespaceTokenizer>("WhitespaceTokenizer", "Tokenize on whitespace.");
}

// Declares WordPunctTokenizer with tokenize and span_tokenize.
PyObject* word_punct_tokenizer_type() {
  return simple_type<tk::WordPunctTokenizer>(
      "WordPunctTokenizer",
      "Tokenize into sequences of alphabetic and non-alphabetic characters.\n"
      "Uses a char scanner instead of regex for ~2-3x faster tokenization.");
}

// The only class here that gets no span_tokenize, because simple_type excludes it.
PyObject* blankline_tokenizer_type() {
  return simple_type<tk::BlanklineTokenizer>(
      "BlanklineTokenizer", "Tokenize on blank lines (empty lines or lines with only whitespace).");
}

}  // namespace mv::py
