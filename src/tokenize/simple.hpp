// The simple splitting tokenizers: fixed character rules over UTF-8 bytes, no regular
// expressions. Each is a stateless record naming its scanners (simple_scan.hpp): scan(text,
// sink) hands every token to a sink (sink.hpp), span_scan(text, sink) the pieces its spans
// cover (where they differ), and count(text) says how many tokens scan gives when that is cheap
// to know (kUnknownCount otherwise, the same value as the list builder's "unknown").
//
//   SpaceTokenizer::scan(" a ", sink)          => (0, 0), (1, 2), (3, 3)
//   WhitespaceTokenizer::scan("日本 語", sink)   => (0, 6), (7, 10)
//   WordPunctTokenizer::scan("can't", sink)    => (0, 3), (3, 4), (4, 5)
#pragma once

#include <cstddef>
#include <string_view>

#include "tokenize/simple_scan.hpp"
#include "tokenize/sink.hpp"

namespace mv::tokenize {

inline constexpr size_t kUnknownCount = static_cast<size_t>(-1);

// Splits at every U+0020, keeping empty pieces: n spaces give n + 1 tokens, "" gives [""].
struct SpaceTokenizer {
  static size_t count(std::string_view t) { return scan::count_byte(t, ' ') + 1; }
  template <class Sink>
  static void scan(std::string_view t, Sink& sink) {
    scan::split_at_byte(t, ' ', sink);
  }
};

// Splits at every tab, keeping empty pieces; "" gives [""]. Spans cover the maximal runs
// without a tab (empty pieces get none): "a\t\tb" => [(0, 1), (3, 4)].
struct TabTokenizer {
  static size_t count(std::string_view t) { return scan::count_byte(t, '\t') + 1; }
  template <class Sink>
  static void scan(std::string_view t, Sink& sink) {
    scan::split_at_byte(t, '\t', sink);
  }
  template <class Sink>
  static void span_scan(std::string_view t, Sink& sink) {
    scan::runs_without_byte(t, '\t', sink);
  }
};

// Lines without their "\n" (and a "\r" right before it), dropping blank lines. Spans cover the
// maximal runs without "\n": "\r" stays inside, whitespace lines get spans.
struct LineTokenizer {
  static size_t count(std::string_view) { return kUnknownCount; }
  template <class Sink>
  static void scan(std::string_view t, Sink& sink) {
    scan::nonblank_lines(t, sink);
  }
  template <class Sink>
  static void span_scan(std::string_view t, Sink& sink) {
    scan::runs_without_byte(t, '\n', sink);
  }
};

// One token per Unicode scalar value.
struct CharTokenizer {
  static size_t count(std::string_view t) { return scan::char_count(t); }
  template <class Sink>
  static void scan(std::string_view t, Sink& sink) {
    scan::chars(t, sink);
  }
};

// Maximal runs of non-whitespace (Unicode White_Space).
struct WhitespaceTokenizer {
  static size_t count(std::string_view) { return kUnknownCount; }
  template <class Sink>
  static void scan(std::string_view t, Sink& sink) {
    scan::whitespace_runs(t, sink);
  }
};

// Paragraphs split at "\n\n", trimmed, blank ones dropped: "p1\n\n\n\np2" => ["p1", "p2"]. No
// span form.
struct BlanklineTokenizer {
  static size_t count(std::string_view) { return kUnknownCount; }
  template <class Sink>
  static void scan(std::string_view t, Sink& sink) {
    scan::paragraphs(t, sink);
  }
};

// Runs of word characters and runs of other non-space characters: "Pay $3.88" =>
// ["Pay", "$", "3", ".", "88"].
struct WordPunctTokenizer {
  static size_t count(std::string_view) { return kUnknownCount; }
  template <class Sink>
  static void scan(std::string_view t, Sink& sink) {
    scan::word_punct_runs(t, sink);
  }
};

// The spans of tokenizer T over text.
template <class T>
Spans simple_spans(std::string_view text) {
  Spans out;
  const size_t n = T::count(text);
  out.reserve(n != kUnknownCount ? n : text.size() / 6 + 1);
  SpanSink sink{out};
  if constexpr (requires { T::span_scan(text, sink); }) {
    T::span_scan(text, sink);
  } else {
    T::scan(text, sink);
  }
  return out;
}

}  // namespace mv::tokenize
