// Distinct tokens of a long token list. Real text repeats its words (a 10 MB English text has
// about three million tokens but fewer than a hundred thousand distinct ones), so a result list
// is built from one string per distinct token instead of one per token. The table is built
// without touching Python, so the work runs with the interpreter lock released.
//
//   TokenInterner in;  in.add("a"); in.add("b"); in.add("a");
//   in.finish()  => distinct ["a", "b"], index [0, 1, 0]
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace mv::tokenize {

struct TokenTable {
  std::vector<std::string_view> distinct;  // in order of first appearance (into `bytes`)
  std::vector<char> bytes;                 // the distinct tokens, one after another
  std::vector<uint64_t> count;             // per distinct token, its number of occurrences
  std::vector<uint32_t> index;             // per token, its position in `distinct`
};

// Texts shorter than this are tokenized into plain views: for a few tokens a table costs
// more than it saves.
inline constexpr size_t kInternMinBytes = 16384;

// Collects tokens into a TokenTable, one token at a time. The views must stay valid until the
// table is no longer used.
class TokenInterner {
 public:
  // expected_tokens pre-sizes the index.
  explicit TokenInterner(size_t expected_tokens = 0);

  // Appends one token.
  void add(std::string_view token) { add(token, token.data() + token.size()); }
  // Appends one token that lies in readable memory ending at limit (the end of its text); the
  // key is then read with whole-word loads even for short tokens.
  void add(std::string_view token, const char* limit);
  // Returns the number of tokens added so far.
  size_t size() const { return table_.index.size(); }
  // Returns the table, its distinct tokens copied together into one buffer (so the strings can
  // be made later from contiguous memory instead of from all over the text); the interner is
  // left empty.
  TokenTable finish();

 private:
  // A token's first 16 bytes, zero-padded, are held in (head, tail): a token of up to 16 bytes
  // is found again without reading the text; longer ones are compared with their first
  // occurrence.
  struct Slot {
    uint64_t head = 0;
    uint64_t tail = 0;
    uint32_t size = 0;  // saturated at UINT32_MAX
    uint32_t id = 0;    // position in distinct + 1; 0 marks an empty slot
  };
  void grow();

  TokenTable table_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

}  // namespace mv::tokenize
