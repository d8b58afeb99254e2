// Multi-word expression tokenizer: merges registered token sequences into one token.
//
//   MWETokenizer t("_");
//   t.add({"New", "York"});
//   t.tokenize({"in", "New", "York"})  // => ["in", "New_York"]
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/inlined_vector.h"
#include "base/string_hash.hpp"

namespace mv::tokenize {

// The expressions live in a trie of their tokens in reverse order, which doubles as an
// Aho-Corasick automaton: one right-to-left pass over a sentence gives, at every position, the
// longest expression starting there, in time linear in the sentence whatever the expressions.
class MWETokenizer {
 public:
  explicit MWETokenizer(std::string separator = "_");

  // Registers the expression (tokens compared exactly); an empty one is ignored.
  //   add({"a", "b"}) then tokenize({"a", "b", "c"}) => ["a_b", "c"]
  // Should memory run out halfway, the nodes already added end no expression and the links are
  // rebuilt before the next tokenize, so the tokenizer behaves exactly as before the call.
  template <class Strings>
  void add(const Strings& mwe) {
    if (mwe.empty()) return;
    linked_ = false;
    uint32_t node = 0;
    for (size_t i = mwe.size(); i-- > 0;) node = child_or_insert(node, mwe[i]);
    if (!nodes_[node].end) ++count_;
    nodes_[node].end = true;
  }

  // Returns the tokens with every registered expression merged, greedy longest match from the
  // left.
  //   {"a","b"}, {"a","b","c"} registered: ["a","b","c","d"] => ["a_b_c", "d"]
  template <class Strings>
  std::vector<std::string> tokenize(const Strings& tokens) const {
    std::vector<std::string> out;
    out.reserve(tokens.size());
    merge(
        tokens.size(), [&](size_t i) -> std::string_view { return tokens[i]; },
        [&](size_t i, size_t j) {
          std::string s{std::string_view(tokens[i])};
          for (size_t k = i + 1; k < j; ++k) {
            s += separator_;
            s += std::string_view(tokens[k]);
          }
          out.push_back(std::move(s));
        });
    return out;
  }

  // Calls emit(i, j) for each output token: the input tokens [i, j) joined. get(i) returns
  // token i as a string view.
  template <class Get, class Emit>
  void merge(size_t n, Get&& get, Emit&& emit) const {
    // longest[i]: the number of tokens of the longest expression starting at i (0 for none).
    absl::InlinedVector<uint32_t, 64> longest(n, 0);
    longest_matches(n, get, longest.data());
    size_t i = 0;
    while (i < n) {
      const size_t len = longest[i] > 1 ? longest[i] : 1;
      emit(i, i + len);
      i += len;
    }
  }

  // Fills longest[0, n) with the length of the longest expression starting at each position
  // (0 for none): one right-to-left pass through the automaton.
  template <class Get>
  void longest_matches(size_t n, Get&& get, uint32_t* longest) const {
    link();
    uint32_t state = 0;
    for (size_t i = n; i-- > 0;) {
      state = step(state, get(i));
      longest[i] = nodes_[state].best;
    }
  }

  const std::string& separator() const { return separator_; }
  // Returns every registered expression (in no fixed order), walking the trie without
  // recursion.
  std::vector<std::vector<std::string>> expressions() const;
  // Returns the number of registered expressions.
  size_t size() const { return count_; }

 private:
  struct Node {
    absl::flat_hash_map<std::string, uint32_t, StringHash, StringEq> children;
    uint32_t fail = 0;   // the node of the longest proper suffix of this path in the trie
    uint32_t depth = 0;  // tokens on the path from the root
    uint32_t best = 0;   // depth of the longest expression ending this path (0 for none)
    bool end = false;    // an expression ends here
  };
  uint32_t child_or_insert(uint32_t node, std::string_view token);
  // The automaton's move from state on token: the child for token of state or of the nearest
  // node on its suffix-link chain that has one, else the root.
  uint32_t step(uint32_t state, std::string_view token) const {
    while (true) {
      auto it = nodes_[state].children.find(token);
      if (it != nodes_[state].children.end()) return it->second;
      if (state == 0) return 0;
      state = nodes_[state].fail;
    }
  }
  // Computes the suffix links and best lengths after additions (breadth first, no recursion).
  void link() const;

  std::string separator_;
  mutable std::vector<Node> nodes_;  // nodes_[0] is the root; children point by index
  size_t count_ = 0;
  mutable bool linked_ = false;
  // Linking happens on the first tokenize after an addition; the lock keeps two readers from
  // doing it at once.
  std::unique_ptr<std::mutex> link_mutex_ = std::make_unique<std::mutex>();
};

}  // namespace mv::tokenize
