// TnT: a second-order hidden Markov model tagger. Decoding blends bigram and trigram
// transitions in equal shares and gives words never seen with a tag small constant emission
// estimates (a larger one for words never seen at all).
//
//   TntTagger t;  t.train({{{"a", "Y"}, {"a", "Y"}, {"b", "Y"}}});
//   ["a", "zz"] => ["Y", "<E>"]   (the end symbol is a tag like the others)
//
// Counts are kept sparse where they grow with the square or cube of the tag count, so a model
// with thousands of tags allocates only the pairs and triples it saw.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "probability/small_string.hpp"
#include "tag/tagger.hpp"

namespace mv::tag {

class TntTagger final : public Tagger {
 public:
  TntTagger();

  // Rebuilds the tag list and every count from the non-empty sentences (adding "<S>" and
  // "<E>"); the set of known lowercased words only grows. ValueError when the tags do not fit
  // 16-bit indices (more than 65,536 with "<S>" and "<E>"); nothing changes then.
  Result<void> train(const std::vector<TaggedSentence>& sents);

  // The Viterbi path; every word gets "NN" while the model has no tags.
  Result<void> tag_words(Words words, Tags& tags) const override;

  size_t tag_count() const { return tags_.size(); }
  size_t known_word_count() const { return known_words_.size(); }
  std::string state() const;
  Result<void> restore(std::string_view state);

 private:
  using WordCounts = absl::InlinedVector<std::pair<uint16_t, uint64_t>, 2>;

  uint64_t bigram(size_t x, size_t y) const;
  uint64_t trigram(size_t x, size_t y, size_t z) const;
  double transition(size_t x, size_t y) const;  // P(y | x)
  void rebuild();

  std::vector<std::string> tags_;
  std::vector<uint64_t> unigrams_;    // C(t)
  std::vector<uint64_t> row_totals_;  // R(x)
  absl::flat_hash_map<uint32_t, uint64_t> bigrams_;   // (x << 16 | y) -> C(x, y)
  absl::flat_hash_map<uint64_t, uint64_t> trigrams_;  // (x << 32 | y << 16 | z) -> C(x, y, z)
  absl::flat_hash_map<probability::SmallString, WordCounts, probability::SeededHash,
                      probability::BytesEqual>
      word_counts_;  // word -> (tag, C(tag, word))
  absl::flat_hash_set<probability::SmallString, probability::SeededHash, probability::BytesEqual>
      known_words_;  // lowercased
  uint64_t total_ = 0;

  // Derived: dense bigram counts and transitions for models of at most kDenseTags tags.
  std::vector<uint64_t> dense_bigrams_;
  std::vector<double> dense_p_;
  std::vector<double> dense_log_p_;
};

}  // namespace mv::tag
