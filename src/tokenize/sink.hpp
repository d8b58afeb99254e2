// Token sinks. Every tokenizer hands each token to a sink as the byte offsets (begin, end) of
// the token in the text it scans, in order; the sink decides what to keep: views, spans, a
// count, an interned table or (in the bindings) a Python list.
//
//   Tokens out;  scan::split_at_byte("a b", ' ', ViewSink{"a b", out});  // out = ["a", "b"]
//   collect_tokens(long_text, scan)  // a TokenTable: one string per distinct token
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "text/utf8.hpp"
#include "tokenize/token_table.hpp"

namespace mv::tokenize {

using Tokens = std::vector<std::string_view>;
using Spans = std::vector<Span>;

// Views into text. The sinks trust the offsets they are given (they lie inside text) and
// build views without a bounds check.
struct ViewSink {
  ViewSink(std::string_view text, Tokens& out) : base(text.data()), out(out) {}
  const char* base;
  Tokens& out;
  void operator()(size_t begin, size_t end) const { out.emplace_back(base + begin, end - begin); }
};

struct SpanSink {
  Spans& out;
  void operator()(size_t begin, size_t end) const { out.emplace_back(begin, end); }
};

struct CountSink {
  size_t n = 0;
  void operator()(size_t, size_t) { ++n; }
};

// Every token lies inside text, so the interner may read whole words up to the text's end.
struct InternSink {
  InternSink(std::string_view text, TokenInterner& out)
      : base(text.data()), limit(text.data() + text.size()), out(out) {}
  const char* base;
  const char* limit;
  TokenInterner& out;
  void operator()(size_t begin, size_t end) const {
    out.add(std::string_view(base + begin, end - begin), limit);
  }
};

// The tokens of one text: views for a short text, a table of distinct tokens for a long one
// (a result list then costs one string per distinct token). scan(text, sink) must call
// sink(begin, end) for every token; a long text fills the table without touching Python.
struct CollectedTokens {
  Tokens views;
  std::unique_ptr<TokenTable> table;  // set for a long text (views then stay empty)
  size_t size() const { return table ? table->index.size() : views.size(); }
};

// Scan is called with a sink factory: scan(make) where make(piece) returns a sink for a piece
// of the text (its offsets then count from the piece's start).
template <class Scan>
CollectedTokens collect_tokens(std::string_view text, Scan&& scan) {
  CollectedTokens out;
  // English averages well over four bytes per token; a first guess saves most regrowth.
  const size_t guess = text.size() / 5 + 1;
  if (text.size() < kInternMinBytes) {
    out.views.reserve(guess);
    scan([&](std::string_view piece) { return ViewSink{piece, out.views}; });
    return out;
  }
  TokenInterner interner(guess);
  scan([&](std::string_view piece) { return InternSink{piece, interner}; });
  out.table = std::make_unique<TokenTable>(interner.finish());
  return out;
}

}  // namespace mv::tokenize
