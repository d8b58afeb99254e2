// Python classes of the simple splitting tokenizers. tokenize turns each piece the scanner
// visits straight into a str of the result list; span_tokenize returns the byte offsets.
#include "tokenize/simple.hpp"

#include "py/frame/frame.hpp"
#include "tokenize/simple_scan.hpp"

namespace mv::py {

namespace {

namespace tk = mv::tokenize;
namespace scan = mv::tokenize::scan;

constexpr size_t kUnknown = StrListBuilder::kUnknown;

// The tokenizers hold no state; an instance is an empty record. Each names its scanner and,
// where it is cheap to know, how many pieces it will visit.
struct SpaceTokenizer {
  static size_t count(std::string_view t) { return scan::count_byte(t, ' ') + 1; }
  template <class E>
  static void visit(std::string_view t, E e) {
    scan::split_at_byte(t, ' ', e);
  }
};
struct TabTokenizer {
  static size_t count(std::string_view t) { return scan::count_byte(t, '\t') + 1; }
  template <class E>
  static void visit(std::string_view t, E e) {
    scan::split_at_byte(t, '\t', e);
  }
};
struct LineTokenizer {
  static size_t count(std::string_view) { return kUnknown; }
  template <class E>
  static void visit(std::string_view t, E e) {
    scan::nonblank_lines(t, e);
  }
};
struct CharTokenizer {
  static size_t count(std::string_view t) { return scan::char_count(t); }
  template <class E>
  static void visit(std::string_view t, E e) {
    scan::chars(t, e);
  }
};
struct WhitespaceTokenizer {
  static size_t count(std::string_view) { return kUnknown; }
  template <class E>
  static void visit(std::string_view t, E e) {
    scan::whitespace_runs(t, e);
  }
};
struct BlanklineTokenizer {
  static size_t count(std::string_view) { return kUnknown; }
  template <class E>
  static void visit(std::string_view t, E e) {
    scan::paragraphs(t, e);
  }
};
struct WordPunctTokenizer {
  static size_t count(std::string_view) { return kUnknown; }
  template <class E>
  static void visit(std::string_view t, E e) {
    scan::word_punct_runs(t, e);
  }
};

constexpr const char* kTokenizeDoc = "Return the tokens of `text` as a list of str.";
constexpr const char* kSpansDoc =
    "Return the (start, end) byte offsets of the tokens in the UTF-8 encoding of `text`.";

template <class C>
StrList tokenize_method(const C&, std::string_view text) {
  StrListBuilder out(text, C::count(text));
  if (!out.ok()) return {nullptr};
  bool ok = true;
  C::visit(text, [&](size_t a, size_t b) {
    if (ok) ok = out.add(text.substr(a, b - a));
  });
  return {ok ? out.finish() : nullptr};
}

template <class C, tk::Spans (*SpanFn)(std::string_view)>
tk::Spans span_method(const C&, std::string_view text) {
  return SpanFn(text);
}

// Declares the stateless class C with tokenize and span_tokenize.
template <class C, tk::Spans (*SpanFn)(std::string_view)>
PyObject* simple_type(const char* name, const char* doc) {
  return Class<C>(name, doc)
      .init_default()
      .template method<&tokenize_method<C>>("tokenize", {{"text"}}, kTokenizeDoc)
      .template method<&span_method<C, SpanFn>>("span_tokenize", {{"text"}}, kSpansDoc)
      .type();
}

}  // namespace

PyObject* space_tokenizer_type() {
  return simple_type<SpaceTokenizer, tk::space_spans>(
      "SpaceTokenizer",
      "Tokenize a string by splitting on ASCII space (`0x20`).\n\n"
      "Only the single space U+0020 splits; tabs, newlines and other whitespace stay inside "
      "tokens, and every piece is kept, empty ones included.");
}

PyObject* tab_tokenizer_type() {
  return simple_type<TabTokenizer, tk::tab_spans>(
      "TabTokenizer", "Tokenize a string by splitting on tab characters.");
}

PyObject* line_tokenizer_type() {
  return simple_type<LineTokenizer, tk::line_spans>("LineTokenizer",
                                                    "Tokenize a string into lines.");
}

PyObject* char_tokenizer_type() {
  return simple_type<CharTokenizer, tk::char_spans>(
      "CharTokenizer", "Tokenize a string into individual characters.");
}

PyObject* whitespace_tokenizer_type() {
  return simple_type<WhitespaceTokenizer, tk::whitespace_spans>("WhitespaceTokenizer",
                                                                "Tokenize on whitespace.");
}

PyObject* word_punct_tokenizer_type() {
  return simple_type<WordPunctTokenizer, tk::word_punct_spans>(
      "WordPunctTokenizer",
      "Tokenize into sequences of alphabetic and non-alphabetic characters.\n"
      "Uses a char scanner instead of regex for ~2-3x faster tokenization.");
}

PyObject* blankline_tokenizer_type() {
  // Paragraph splitting has no span form.
  return Class<BlanklineTokenizer>(
             "BlanklineTokenizer",
             "Tokenize on blank lines (empty lines or lines with only whitespace).")
      .init_default()
      .method<&tokenize_method<BlanklineTokenizer>>("tokenize", {{"text"}}, kTokenizeDoc)
      .type();
}

}  // namespace mv::py
