// Chunking tagged sentences with a grammar of tag patterns, returning IOB tags.
//
//   auto p = RegexpParser::make("NP: {<DT>?<JJ>*<NN>}");   // patterns DT, JJ, NN
//   p->chunk({"DT", "JJ", "NN"})   // => codes of B-NP, I-NP, I-NP
//
// Each tag pattern is compiled once, when the grammar is read, as the anchored expression
// "^" + pattern + "$" in which ".", "*", "?" and "|" keep their meaning and everything else is
// literal: <NN.*> matches NN, NNS and NNP.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "text/regex.hpp"

namespace mv::chunk {

struct ChunkRule {
  std::string label;
  std::vector<text::Regex> patterns;  // one per token position
};

class RegexpParser {
 public:
  // Returns the parser of a chunk grammar: one "LABEL: {<tag><tag>...}" rule per line, "#"
  // comments and blank lines skipped. Errors quote the offending line.
  //   make("NP: {<DT><NN>*}") => ValueError
  //     "Expected '<' in pattern, got: * in rule: NP: {<DT><NN>*}"
  static Result<RegexpParser> make(std::string_view grammar);

  const std::string& grammar() const { return grammar_; }
  const std::vector<ChunkRule>& rules() const { return rules_; }

  // Returns one code per token: 0 for "O", 2r + 1 for "B-" and 2r + 2 for "I-" with the label
  // of rule r. Rules apply in grammar order; a later chunk overwrites an earlier one. Every
  // match of the call is paid from one budget (the "match limit" ValueError when spent).
  //   tags ["DT", "JJ", "NN"] with NP: {<DT>?<JJ>*<NN>} => [1, 2, 2]
  Result<std::vector<uint32_t>> chunk(const std::vector<std::string_view>& tags) const;

 private:
  struct TagCache;
  // The match answers of every pattern for every tag seen so far, shared by copies (they hold
  // the same patterns) and guarded by its own mutex.
  std::shared_ptr<TagCache> cache_;
  std::string grammar_;
  std::vector<ChunkRule> rules_;
  size_t pattern_count_ = 0;
};

}  // namespace mv::chunk
