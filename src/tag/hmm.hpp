// A first-order hidden Markov model tagger: add-one smoothed log transition and emission
// probabilities estimated from gold sentences, decoded with the Viterbi algorithm.
//
//   HmmTagger t;  t.train({{{"a", "X"}, {"b", "Y"}}});
//   ["a", "b"] => ["X", "Y"];   ["b", "a"] => ["X", "X"]  (the first word is impossible for
//                                                          every tag: index 0 from there on)
//   ["a", "zz"] => ["X", "Y"]  (a word never seen scores alike under every tag: the
//                               transitions decide)
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/small_string.hpp"
#include "tag/tagger.hpp"

namespace mv::tag {

class HmmTagger final : public Tagger {
 public:
  HmmTagger();

  // Estimates ln((C(s, t) + 1) / (Out(s) + T)) for every observed transition (with the states
  // "<s>" and "</s>" around each sentence) and ln((E(t, w) + 1) / (Out(t) + T)) for every
  // observed emission, T being the number of distinct tags of this call. Estimates of pairs
  // not seen in this call stay from earlier calls. ValueError "No training data" for []. A
  // call stopped by Ctrl-C changes nothing.
  Result<void> train(const std::vector<TaggedSentence>& sents);

  // The most probable tag sequence. A word never seen in training gets the same emission score
  // (0) under every tag. ValueError "Model not trained" before training, "No tags
  // in model" for a non-empty sentence when training saw no tag. A word costs T plus the
  // transitions seen between the model's tags; Ctrl-C stops a long sentence.
  Result<void> tag_words(Words words, Tags& tags) const override;

  bool trained() const { return trained_; }
  const std::vector<std::string>& tags() const { return tags_; }
  std::string state() const;
  // Reads the state of version 2 (each pair as two strings) or 1 (each pair as one key).
  static constexpr int kStateVersion = 2;
  Result<void> restore(std::string_view state, int version = kStateVersion);

 private:
  using Map = absl::flat_hash_map<std::string, double, mv::SeededHash, mv::BytesEqual>;
  void rebuild();

  std::vector<std::string> tags_;  // sorted by bytes
  Map transitions_;                // pair_key(from, to) -> log probability
  Map emissions_;                  // pair_key(tag, word) -> log probability
  bool trained_ = false;

  // Derived from the maps for the current tags, rebuilt after training.
  std::vector<double> start_;                                       // A("<s>", j)
  std::vector<double> end_;                                         // A(j, "</s>")
  std::vector<std::vector<std::pair<uint32_t, double>>> incoming_;  // j: (k, A(k, j)), k ascending
  absl::flat_hash_map<std::string, std::vector<std::pair<uint32_t, double>>, mv::SeededHash,
                      mv::BytesEqual>
      word_emissions_;  // word: (j, B(j, word))
};

}  // namespace mv::tag
