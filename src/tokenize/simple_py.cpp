// Python classes of the simple splitting tokenizers.
#include "frame/frame.hpp"
#include "frame/registry.hpp"
#include "tokenize/simple.hpp"

namespace mv::py {

namespace {

namespace tk = mv::tokenize;

// The tokenizers hold no state; an instance is an empty record.
struct SpaceTokenizer {};
// Each tokenizer gets its own empty type so that every Class<C> instantiation registers a distinct
// Python class.
struct TabTokenizer {};
struct LineTokenizer {};
struct CharTokenizer {};
struct WhitespaceTokenizer {};
struct BlanklineTokenizer {};
struct WordPunctTokenizer {};

// Every class shares these docstrings, since all of them return str tokens and UTF-8 byte spans
// the same way.
constexpr const char* kTokenizeDoc = "Return the tokens of `text` as a list of str.";
constexpr const char* kSpansDoc =
    "Return the (start, end) byte offsets of the tokens in the UTF-8 encoding of `text`.";

// This is the constructor for all the stateless classes: it takes no arguments and returns an
// empty record.
template <class C>
C make_empty() {
  return C{};
}

// The instance is ignored. The free tokenizer is bound as a template argument, so each class gets
// its own method instantiation with no runtime dispatch.
template <class C, tk::Tokens (*Tokenize)(std::string_view)>
tk::Tokens tokenize_method(const C&, std::string_view text) {
  return Tokenize(text);
}

// This is the span counterpart of tokenize_method, with the instance likewise unused.
template <class C, tk::Spans (*SpanFn)(std::string_view)>
tk::Spans span_method(const C&, std::string_view text) {
  return SpanFn(text);
}

// Declares the stateless class C with tokenize and span_tokenize.
template <class C, tk::Tokens (*Tokenize)(std::string_view),
          tk::Spans (*SpanFn)(std::string_view)>
PyObject* simple_type(const char* name, const char* doc) {
  Class<C> cls(name, doc);
  // The template keyword is required here because Class<C> depends on the template parameter C.
  cls.template init<&make_empty<C>>({});
  cls.template method<&tokenize_method<C, Tokenize>>("tokenize", {{"text"}}, kTokenizeDoc);
  // Both methods take a single positional or keyword argument named text.
  cls.template method<&span_method<C, SpanFn>>("span_tokenize", {{"text"}}, kSpansDoc);
  return cls.type();
}

}  // namespace

PyObject* space_tokenizer_type() {
  // Only U+0020 splits, so "a\tb c" gives ["a\tb", "c"]. A leading space yields an empty first
  // token.
  return simple_type<SpaceTokenizer, tk::space_tokenize, tk::space_spans>(
      "SpaceTokenizer",
      "Tokenize a string by splitting on ASCII space (`0x20`).\n\n"
      "Only the single space U+0020 splits; tabs, newlines and other whitespace stay inside "
      "tokens, and every piece is kept, empty ones included.");
}

PyObject* tab_tokenizer_type() {
  // Tokens keep empty pieces, but span_tokenize covers only the non-empty runs, so the two lists
  // can differ in length.
  return simple_type<TabTokenizer, tk::tab_tokenize, tk::tab_spans>(
      "TabTokenizer", "Tokenize a string by splitting on tab characters.");
}

PyObject* line_tokenizer_type() {
  // Blank lines are dropped from tokens, while spans still include whitespace-only lines and any
  // "\r".
  return simple_type<LineTokenizer, tk::line_tokenize, tk::line_spans>(
      "LineTokenizer", "Tokenize a string into lines.");
}

PyObject* char_tokenizer_type() {
  return simple_type<CharTokenizer, tk::char_tokenize, tk::char_spans>(
      "CharTokenizer", "Tokenize a string into individual characters.");
}

PyObject* whitespace_tokenizer_type() {
  return simple_type<WhitespaceTokenizer, tk::whitespace_tokenize, tk::whitespace_spans>(
      "WhitespaceTokenizer", "Tokenize on whitespace.");
}

PyObject* word_punct_tokenizer_type() {
  // A word run and a punctuation run are separate tokens, so "can't" gives ["can", "'", "t"].
  return simple_type<WordPunctTokenizer, tk::word_punct_tokenize, tk::word_punct_spans>(
      "WordPunctTokenizer",
      "Tokenize into sequences of alphabetic and non-alphabetic characters.\n"
      "Uses a char scanner instead of regex for ~2-3x faster tokenization.");
}

// This class is built without simple_type because it has no span function and so registers
// tokenize only; span_tokenize is absent from the class.
PyObject* blankline_tokenizer_type() {
  // Paragraph splitting has no span form.
  return Class<BlanklineTokenizer>(
             "BlanklineTokenizer",
             "Tokenize on blank lines (empty lines or lines with only whitespace).")
      .init<&make_empty<BlanklineTokenizer>>({})
      .method<&tokenize_method<BlanklineTokenizer, tk::blankline_tokenize>>(
          "tokenize", {{"text"}}, kTokenizeDoc)
      .type();
}

}  // namespace mv::py
