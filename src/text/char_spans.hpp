// Byte spans to character spans: the (start, end) UTF-8 byte offsets that span results give,
// turned into indices of the characters of the same text.
//
//   char_spans("日本 語", {{0, 6}, {7, 10}}) => {{0, 2}, {3, 4}}
//
// One pass over the text when the offsets come in ascending order (as span results do); any
// other order sorts the distinct offsets first. Pure-ASCII text maps every offset to itself.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace mv::text {

using ByteSpan = std::pair<int64_t, int64_t>;

// Fails with a ValueError for a span that ends before it starts (the first such span), an
// offset outside the text, or an offset inside the encoding of a character (the smallest one).
Result<std::vector<std::pair<size_t, size_t>>> char_spans(std::string_view utf8,
                                                          const std::vector<ByteSpan>& spans);

}  // namespace mv::text
