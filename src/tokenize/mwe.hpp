// Multi-word expression tokenizer: merges registered token sequences into one token.
//
//   MWETokenizer t("_");
//   t.add({"New", "York"});
//   t.tokenize({"in", "New", "York"})  // => ["in", "New_York"]
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "tokenize/string_hash.hpp"

namespace mv::tokenize {

class MWETokenizer {
 public:
  explicit MWETokenizer(std::string separator = "_");

  // Registers the expression (tokens compared exactly); an empty one is ignored.
  //   add({"a", "b"}) then tokenize({"a", "b", "c"}) => ["a_b", "c"]
  template <class Strings>
  void add(const Strings& mwe) {
    if (mwe.empty()) return;
    uint32_t node = 0;
    for (const auto& token : mwe) node = child_or_insert(node, token);
    if (!nodes_[node].end) ++count_;
    nodes_[node].end = true;
  }

  // Returns the tokens with every registered expression merged, greedy longest match from the
  // left. Work is linear in the tokens times the length of the longest partial match.
  //   {"a","b"}, {"a","b","c"} registered: ["a","b","c","d"] => ["a_b_c", "d"]
  template <class Strings>
  std::vector<std::string> tokenize(const Strings& tokens) const {
    std::vector<std::string> out;
    out.reserve(tokens.size());
    merge(tokens.size(), [&](size_t i) -> std::string_view { return tokens[i]; },
          [&](size_t i, size_t j) {
            if (j == i + 1) {
              out.emplace_back(std::string_view(tokens[i]));
              return;
            }
            std::string s(std::string_view(tokens[i]));
            for (size_t k = i + 1; k < j; ++k) {
              s += separator_;
              s += std::string_view(tokens[k]);
            }
            out.push_back(std::move(s));
          });
    return out;
  }

  // Calls emit(i, j) for each output token: the input tokens [i, j) joined.
  template <class Get, class Emit>
  void merge(size_t n, Get&& get, Emit&& emit) const {
    size_t i = 0;
    while (i < n) {
      uint32_t node = 0;
      size_t best = 0;  // one past the end of the longest match, 0 for none
      for (size_t j = i; j < n; ++j) {
        auto it = nodes_[node].children.find(get(j));
        if (it == nodes_[node].children.end()) break;
        node = it->second;
        if (nodes_[node].end) best = j + 1;
      }
      if (best > i + 1) {
        emit(i, best);
        i = best;
      } else {
        emit(i, i + 1);
        ++i;
      }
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
    bool end = false;
  };
  uint32_t child_or_insert(uint32_t node, std::string_view token);

  std::string separator_;
  std::vector<Node> nodes_;  // nodes_[0] is the root; children point by index
  size_t count_ = 0;
};

}  // namespace mv::tokenize
