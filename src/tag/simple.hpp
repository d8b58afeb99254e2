// The two taggers that need no training: one tag for every word, or the tag of the first
// regular expression that matches the word.
//
//   DefaultTagger("NN"):                ["a", "b"] => ["NN", "NN"]
//   RegexpTagger({{"ing$", "VBG"}}):    ["sing", "cat"] => ["VBG", ""]
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "tag/tagger.hpp"
#include "text/regex.hpp"

namespace mv::tag {

class DefaultTagger final : public Tagger {
 public:
  explicit DefaultTagger(std::string_view tag) : tag_(tag) {}

  Result<void> tag_words(Words words, Tags& tags) const override;

  // Returns the share of gold pairs whose tag is this tagger's tag; no tagging pass needed.
  //   tag "NN", gold [[(a, NN), (b, VB)]] => 0.5
  double evaluate(const std::vector<TaggedSentence>& gold) const;

  const std::string& tag() const { return tag_; }

 private:
  std::string tag_;
};

class RegexpTagger final : public Tagger {
 public:
  // Returns the tagger with each pattern compiled in order, or the engine's ValueError for the
  // first pattern that does not compile.
  //   create({{"(", "X"}}) => ValueError "missing closing parenthesis at offset 1"
  static Result<RegexpTagger> create(
      const std::vector<std::pair<std::string_view, std::string_view>>& patterns);

  // Each word gets the tag of the first pattern found anywhere in it, or "". Every match of the
  // call is paid from one budget sized by the whole sentence, so a pattern that backtracks
  // badly on many words fails once the call has spent it (the "match limit" ValueError).
  Result<void> tag_words(Words words, Tags& tags) const override;
  // The same, paid from the caller's budget.
  Result<void> tag_words(Words words, Tags& tags, text::MatchBudget& budget) const;

  // Returns the tags of each sentence, in input order, computed on the shared thread pool with
  // one budget, shared by the workers, for the whole batch; the first error by position
  // otherwise. Equal to tagging the sentences one by one, unless the batch as a whole needs
  // more than its budget.
  Result<std::vector<Tags>> tag_sents(std::span<const std::vector<std::string_view>> sents) const;

  // Returns the share of gold pairs tagged right, tagging every sentence with one budget for
  // all of them; 0.0 when there are none.
  Result<double> evaluate(const std::vector<TaggedSentence>& gold) const;

  // The budget positions of tagging these words: every pattern may search every word.
  uint64_t positions(Words words) const;

  // Returns the (pattern, tag) pairs as given to create.
  std::vector<std::pair<std::string, std::string>> patterns() const;

 private:
  std::vector<std::pair<text::Regex, std::string>> patterns_;
};

}  // namespace mv::tag
