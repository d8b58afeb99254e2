// Distinct tokens of a long token list. Real text repeats its words (a 10 MB English text has
// about three million tokens but fewer than a hundred thousand distinct ones), so a result list
// is built from one string per distinct token instead of one per token. The table is built
// without touching Python, so the work runs with the interpreter lock released.
//
//   TokenInterner in;  in.add("a"); in.add("b"); in.add("a");
//   in.finish()  => distinct ["a", "b"], index [0, 1, 0]
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/interner.hpp"

namespace mv::tokenize {

struct TokenTable {
  std::vector<std::string_view> distinct;  // in order of first appearance (into `bytes`)
  StringArena bytes;                       // the distinct tokens' bytes
  std::vector<uint64_t> count;             // per distinct token, its number of occurrences
  std::vector<uint32_t> index;             // per token, its position in `distinct`
};

// Texts shorter than this are tokenized into plain views: for a few tokens a table costs
// more than it saves.
inline constexpr size_t kInternMinBytes = 16384;

// Collects tokens into a TokenTable, one token at a time; each distinct token's bytes are
// copied once, so the table does not depend on the text.
class TokenInterner {
 public:
  // expected_tokens pre-sizes the index.
  explicit TokenInterner(size_t expected_tokens = 0);

  // Appends one token.
  void add(std::string_view token) { add(token, token.data() + token.size()); }
  // Appends one token that lies in readable memory ending at limit (the end of its text); the
  // key is then read with whole-word loads even for short tokens.
  void add(std::string_view token, const char* limit) {
    const uint32_t id = tokens_.intern(token, limit);
    if (id == kNoId) throw std::length_error("too many tokens");
    if (id == count_.size()) {
      count_.push_back(1);
    } else {
      ++count_[id];
    }
    index_.push_back(id);
  }
  // Returns the number of tokens added so far.
  size_t size() const { return index_.size(); }
  // Returns the table; the interner is left empty.
  TokenTable finish();

 private:
  Interner tokens_;
  std::vector<uint64_t> count_;
  std::vector<uint32_t> index_;
};

}  // namespace mv::tokenize
