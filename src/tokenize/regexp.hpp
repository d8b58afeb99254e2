// The regular-expression tokenizer: tokens are the matches of a pattern, or with `gaps` the
// pieces of text between matches. Whitespace patterns take a byte scanner instead of the
// engine.
//
//   regexp_tokenize({"\\w+"}, "Hello, world!")                   => ["Hello", "world"]
//   regexp_tokenize(make_regexp_tokenizer(",", true, 0), ",a,,b,") => ["a", "b"]
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/result.hpp"
#include "tokenize/simple.hpp"

namespace mv::tokenize {

struct RegexpTokenizer {
  std::string pattern = "\\w+";
  uint32_t flags = 0;
  bool gaps = false;
  bool fast = false;  // flags == 0 and a whitespace pattern of the scanner for this mode
};

// Returns a tokenizer for pattern; the pattern is compiled on first use, not here, so an
// invalid one is accepted and fails at every tokenization.
//   make_regexp_tokenizer("\\S+", false, 0).fast => true
RegexpTokenizer make_regexp_tokenizer(std::string_view pattern, bool gaps, uint32_t flags);

// Returns the token spans (byte offsets), or ValueError "bad regex '<pattern>': <message>".
//   regexp_spans({"\\w+"}, "é a") => [(0, 2), (3, 4)]
Result<Spans> regexp_spans(const RegexpTokenizer& t, std::string_view text);
// Returns the tokens of the same spans.
//   regexp_tokenize({"x*"}, "axb") => ["", "x", ""]
Result<Tokens> regexp_tokenize(const RegexpTokenizer& t, std::string_view text);

// The whitespace scanner: only SPACE, TAB and LINE FEED separate; a CR right before an LF is
// dropped from the token; TAB, LF, FF, CR and SPACE are skipped after a separator.
//   whitespace_scan_spans("a\r b") => [(0, 2), (3, 4)]
Spans whitespace_scan_spans(std::string_view text);

}  // namespace mv::tokenize
