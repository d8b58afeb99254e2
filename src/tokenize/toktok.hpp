// Toktok tokenizer: ordered regular-expression rewrites that pad punctuation, brackets, quotes,
// dashes and currency signs with spaces, then a split at whitespace. Commas between digits are
// protected while the rules run.
//
//   toktok_tokenize("It costs $1,000.")   // => ["It", "costs", "$", "1,000", "."]
//   toktok_tokenize("R& D")               // => ["R&amp;", "D"]
//   toktok_text("a b")                    // => "a b"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mv::tokenize {

struct ToktokTokenizer {};

// Returns the rewritten, trimmed text with protected commas restored. A ValueError only if a
// rule hits the engine's match limit.
Result<std::string> toktok_text(std::string_view text);

// Returns the tokens: the rewritten text split at runs of whitespace.
Result<std::vector<std::string>> toktok_tokenize(std::string_view text);

}  // namespace mv::tokenize
