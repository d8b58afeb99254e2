// The simple splitting tokenizers: fixed character rules over UTF-8 bytes, no regular
// expressions. Each is a stateless record naming its scanners (simple_scan.hpp): scan(text,
// sink) hands every token to a sink (sink.hpp), span_scan(text, sink) the pieces its spans
// cover, and count(text) says how many tokens scan gives when that is cheap to know
// (kUnknownCount otherwise, the same value as the list builder's "unknown").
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

enum class Split {
  kSpace,       // at every U+0020, keeping empty pieces: n spaces give n + 1 tokens, "" gives [""]
  kTab,         // at every tab, keeping empty pieces; spans cover the maximal runs without a
                // tab (empty pieces get none): "a\t\tb" => [(0, 1), (3, 4)]
  kLine,        // lines without their "\n" (and a "\r" right before it), blank lines dropped;
                // spans cover the maximal runs without "\n" ("\r" stays, whitespace lines count)
  kChar,        // one token per Unicode scalar value
  kWhitespace,  // maximal runs of non-whitespace (Unicode White_Space)
  kBlankline,   // paragraphs split at "\n\n", trimmed, blank ones dropped; no span form
  kWordPunct,   // runs of word characters and runs of other non-space characters:
                // "Pay $3.88" => ["Pay", "$", "3", ".", "88"]
};

template <Split K>
struct SimpleTokenizer {
  static size_t count(std::string_view t) {
    if constexpr (K == Split::kSpace || K == Split::kTab) {
      return scan::count_byte(t, K == Split::kSpace ? ' ' : '\t') + 1;
    } else if constexpr (K == Split::kChar) {
      return scan::char_count(t);
    } else {
      return kUnknownCount;
    }
  }

  template <class Sink>
  static void scan(std::string_view t, Sink& sink) {
    if constexpr (K == Split::kSpace || K == Split::kTab) {
      scan::split_at_byte(t, K == Split::kSpace ? ' ' : '\t', sink);
    } else if constexpr (K == Split::kLine) {
      scan::nonblank_lines(t, sink);
    } else if constexpr (K == Split::kChar) {
      scan::chars(t, sink);
    } else if constexpr (K == Split::kWhitespace) {
      scan::whitespace_runs(t, sink);
    } else if constexpr (K == Split::kBlankline) {
      scan::paragraphs(t, sink);
    } else {
      scan::word_punct_runs(t, sink);
    }
  }

  template <class Sink>
  static void span_scan(std::string_view t, Sink& sink) {
    static_assert(K != Split::kBlankline, "paragraph splitting has no span form");
    if constexpr (K == Split::kTab || K == Split::kLine) {
      scan::runs_without_byte(t, K == Split::kTab ? '\t' : '\n', sink);
    } else {
      scan(t, sink);
    }
  }
};

using SpaceTokenizer = SimpleTokenizer<Split::kSpace>;
using TabTokenizer = SimpleTokenizer<Split::kTab>;
using LineTokenizer = SimpleTokenizer<Split::kLine>;
using CharTokenizer = SimpleTokenizer<Split::kChar>;
using WhitespaceTokenizer = SimpleTokenizer<Split::kWhitespace>;
using BlanklineTokenizer = SimpleTokenizer<Split::kBlankline>;
using WordPunctTokenizer = SimpleTokenizer<Split::kWordPunct>;

// The spans of tokenizer T over text.
template <class T>
Spans simple_spans(std::string_view text) {
  Spans out;
  const size_t n = T::count(text);
  out.reserve(n != kUnknownCount ? n : text.size() / 6 + 1);
  SpanSink sink{out};
  T::span_scan(text, sink);
  return out;
}

}  // namespace mv::tokenize
