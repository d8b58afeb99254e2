// Unicode word segmentation (UAX #29 word boundaries) for the sentiment analyzer.
//
//   word_spans("Don't stop, 3.5 times!")  // => "Don't", "stop", "3.5", "times"
//   word_breaks("a b")                    // => [0, 1, 2, 3]
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "text/utf8.hpp"

namespace mv::sentiment {

// Returns the spans of the word segments that hold at least one letter or digit, in order.
// Pure-ASCII text takes a scanner of its own (the word-boundary rules restricted to ASCII);
// other text goes through ICU's word break iterator, one per thread.
Result<std::vector<Span>> word_spans(std::string_view text);

// The same, always through ICU (for cross-checking the ASCII scanner).
Result<std::vector<Span>> word_spans_icu(std::string_view text);

// Returns every word boundary of text (byte offsets, 0 and the end included) from ICU.
Result<std::vector<size_t>> word_breaks(std::string_view text);

}  // namespace mv::sentiment
