#include "tokenize/token_table.hpp"

#include <algorithm>
#include <utility>

namespace mv::tokenize {

// A first table size: distinct words grow much more slowly than tokens (roughly with the
// square root), so a sixteenth of the expected token count (within bounds) avoids most
// rehashing without zeroing a large table for a short text.
TokenInterner::TokenInterner(size_t expected_tokens) {
  tokens_.reserve(std::min<size_t>(expected_tokens / 32, size_t{1} << 19));
  index_.reserve(expected_tokens);
}

TokenTable TokenInterner::finish() {
  TokenTable out;
  auto [distinct, bytes] = tokens_.release();
  out.distinct = std::move(distinct);
  out.bytes = std::move(bytes);
  out.count = std::move(count_);
  out.index = std::move(index_);
  count_.clear();
  index_.clear();
  return out;
}

}  // namespace mv::tokenize
