// The simple splitting tokenizers: fixed character rules over UTF-8 bytes, no regular
// expressions. Tokens are views into the input; spans are byte offsets. The scanners themselves
// are visitors in simple_scan.hpp.
//
//   space_tokenize(" a ")          => ["", "a", ""]
//   whitespace_spans("日本 語")      => [(0, 6), (7, 10)]
//   word_punct_tokenize("can't")   => ["can", "'", "t"]
#pragma once

#include <string_view>
#include <vector>

#include "text/utf8.hpp"

namespace mv::tokenize {

using Tokens = std::vector<std::string_view>;
using Spans = std::vector<Span>;

// Splits at every U+0020, keeping empty pieces: n spaces give n + 1 tokens, "" gives [""].
Tokens space_tokenize(std::string_view text);
// One span per piece of the same split; "" gives [(0, 0)].
Spans space_spans(std::string_view text);

// Splits at every tab, keeping empty pieces; "" gives [""].
Tokens tab_tokenize(std::string_view text);
// Spans of the maximal runs without a tab (empty pieces get none): "a\t\tb" => [(0,1), (3,4)].
Spans tab_spans(std::string_view text);

// Lines without their "\n" (and a "\r" right before it), dropping blank lines.
Tokens line_tokenize(std::string_view text);
// Spans of the maximal runs without "\n"; "\r" stays inside, whitespace lines get spans.
Spans line_spans(std::string_view text);

// One token per Unicode scalar value.
Tokens char_tokenize(std::string_view text);
Spans char_spans(std::string_view text);

// Maximal runs of non-whitespace (Unicode White_Space).
Tokens whitespace_tokenize(std::string_view text);
Spans whitespace_spans(std::string_view text);

// Paragraphs split at "\n\n", trimmed, blank ones dropped: "p1\n\n\n\np2" => ["p1", "p2"].
Tokens blankline_tokenize(std::string_view text);

// Runs of word characters and runs of other non-space characters: "Pay $3.88" =>
// ["Pay", "$", "3", ".", "88"].
Tokens word_punct_tokenize(std::string_view text);
Spans word_punct_spans(std::string_view text);

}  // namespace mv::tokenize
