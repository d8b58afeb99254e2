// The regular-expression tokenizer: tokens are the matches of a pattern, or with `gaps` the
// pieces of text between matches. Whitespace patterns take a byte scanner instead of the
// engine.
//
//   regexp_tokenize(make_regexp_tokenizer("\\w+", false, 0), "Hello, world!") => ["Hello", "world"]
//   regexp_tokenize(make_regexp_tokenizer(",", true, 0), ",a,,b,") => ["a", "b"]
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "text/regex.hpp"
#include "tokenize/simple.hpp"

namespace mv::tokenize {

// Made by make_regexp_tokenizer, which compiles the pattern; a tokenizer built by hand has no
// compiled pattern and reports every tokenization as a bad regex.
struct RegexpTokenizer {
  std::string pattern = "\\w+";
  uint32_t flags = 0;
  bool gaps = false;
  bool fast = false;  // flags == 0 and a whitespace pattern of the scanner for this mode
  // The pattern compiled once, at construction, and owned by this tokenizer (nothing is kept
  // for the process once it goes); or, for a pattern that does not compile, the engine's
  // message, reported by every tokenization. Neither is set on the fast path.
  std::optional<text::Regex> compiled;
  std::string compile_error;
};

// Returns a tokenizer for pattern, compiled here; an invalid pattern is still accepted and
// fails at every tokenization.
//   make_regexp_tokenizer("\\S+", false, 0).fast => true
RegexpTokenizer make_regexp_tokenizer(std::string_view pattern, bool gaps, uint32_t flags);

// Returns the token spans (byte offsets), or ValueError "bad regex '<pattern>': <message>".
//   regexp_spans(make_regexp_tokenizer("\\w+", false, 0), "é a") => [(0, 2), (3, 4)]
Result<Spans> regexp_spans(const RegexpTokenizer& t, std::string_view text);
// Returns the tokens of the same spans.
//   regexp_tokenize(make_regexp_tokenizer("x*", false, 0), "axb") => ["", "x", ""]
Result<Tokens> regexp_tokenize(const RegexpTokenizer& t, std::string_view text);

// The whitespace scanner: only SPACE, TAB and LINE FEED separate; a CR right before an LF is
// dropped from the token; TAB, LF, FF, CR and SPACE are skipped after a separator.
//   whitespace_scan_spans("a\r b") => [(0, 2), (3, 4)]
Spans whitespace_scan_spans(std::string_view text);

namespace internal {

struct ScanTables {
  std::array<bool, 256> skip{};
  std::array<bool, 256> separator{};
  constexpr ScanTables() {
    for (unsigned char c : {'\t', '\n', '\f', '\r', ' '}) skip[c] = true;
    for (unsigned char c : {'\t', '\n', ' '}) separator[c] = true;
  }
};
inline constexpr ScanTables kScanTables;

// Calls emit(start, end) for each token of the whitespace scanner; stops when emit returns
// false. Returns false when stopped.
template <class Emit>
bool scan_whitespace(std::string_view text, Emit&& emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    while (i < n && kScanTables.skip[p[i]]) ++i;
    if (i >= n) break;
    size_t j = i + 1;  // p[i] is not a separator: separators are skipped above
    while (j < n && !kScanTables.separator[p[j]]) ++j;
    if (j >= n) return emit(i, n);
    size_t end = j;
    // A CR before the LF belongs to the line break; the token cannot become empty because a
    // CR at i would have been skipped.
    if (p[j] == '\n' && p[j - 1] == '\r') --end;
    if (!emit(i, end)) return false;
    i = j + 1;
  }
  return true;
}

Error bad_regex(const RegexpTokenizer& t);

}  // namespace internal

// Calls emit(start, end) for each token span in order, without collecting them; emit returns
// false to stop early. Returns true when every token was passed, false when emit stopped the
// walk, or the tokenizer's error.
template <class Emit>
Result<bool> for_each_token(const RegexpTokenizer& t, std::string_view text, Emit&& emit) {
  if (t.fast) return internal::scan_whitespace(text, emit);
  if (!t.compiled) return internal::bad_regex(t);
  size_t prev = 0;
  Result<bool> walked = text::for_each_match(*t.compiled, text, [&](Span s) {
    if (!t.gaps) return bool(emit(s.first, s.second));
    if (s.first > prev && !emit(prev, s.first)) return false;
    prev = s.second;
    return true;
  });
  if (!walked || !*walked) return walked;
  if (t.gaps && text.size() > prev) return emit(prev, text.size());
  return true;
}

}  // namespace mv::tokenize
