// TnT: a second-order hidden Markov model tagger. Decoding blends bigram and trigram
// transitions in equal shares and gives words never seen with a tag small constant emission
// estimates (a larger one for words never seen at all).
//
//   TntTagger t;  t.train({{{"a", "Y"}, {"a", "Y"}, {"b", "Y"}}});
//   ["a", "zz"] => ["Y", "Y"]   ("<S>" and "<E>" are never the tag of a word)
//
// Counts are kept sparse where they grow with the square or cube of the tag count, so a model
// with thousands of tags allocates only the pairs and triples it saw. Decoding visits, for each
// word, the tag pairs seen in training one by one and every other pair through one sorted list
// per word, so its cost grows with T log T plus the pairs seen rather than with T².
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
#include "base/small_string.hpp"
#include "tag/tagger.hpp"

namespace mv::tag {

class TntTagger final : public Tagger {
 public:
  TntTagger();

  // Rebuilds the tag list and every count from the non-empty sentences (adding "<S>" and
  // "<E>"); the set of known lowercased words only grows. ValueError when the tags do not fit
  // 16-bit indices (more than 65,536 with "<S>" and "<E>"). A call that fails (or is stopped
  // by Ctrl-C) changes nothing.
  Result<void> train(const std::vector<TaggedSentence>& sents);

  // The Viterbi path; every word gets "NN" while the model has no tags. ValueError when the
  // sentence would take more than kMaxDecodeSteps steps with this model (see decode_steps).
  Result<void> tag_words(Words words, Tags& tags) const override;

  // The work of decoding one word: T·(bit width of T + 1) for the sorted list and the searches
  // in it, plus the tag pairs seen in training, plus one.
  uint64_t decode_steps() const;
  static constexpr uint64_t kMaxDecodeSteps = uint64_t{1} << 27;

  size_t tag_count() const { return tags_.size(); }
  size_t known_word_count() const { return known_words_.size(); }
  std::string state() const;
  Result<void> restore(std::string_view state);

 private:
  using WordCounts = absl::InlinedVector<std::pair<uint16_t, uint64_t>, 2>;
  using WordSet = absl::flat_hash_set<mv::SmallString, mv::SeededHash, mv::BytesEqual>;

  // A tag pair (x, y) seen in training, stored under y, with the triples (w, x, y) seen.
  struct Seen {
    uint16_t from;                      // x
    uint64_t count;                     // C(x, y)
    double p;                           // P(y | x)
    double log_p;                       // ln P(y | x)
    size_t triples_begin, triples_end;  // (w, C(w, x, y)) in triples_, w ascending
  };

  uint64_t bigram(size_t x, size_t y) const;
  double transition(size_t x, size_t y) const;  // P(y | x)
  void rebuild();

  std::vector<std::string> tags_;
  std::vector<uint64_t> unigrams_;                    // C(t)
  std::vector<uint64_t> row_totals_;                  // R(x)
  absl::flat_hash_map<uint32_t, uint64_t> bigrams_;   // (x << 16 | y) -> C(x, y)
  absl::flat_hash_map<uint64_t, uint64_t> trigrams_;  // (x << 32 | y << 16 | z) -> C(x, y, z)
  absl::flat_hash_map<mv::SmallString, WordCounts, mv::SeededHash,
                      mv::BytesEqual>
      word_counts_;      // word -> (tag, C(tag, word))
  WordSet known_words_;  // lowercased
  uint64_t total_ = 0;

  // Derived from the counts by rebuild(), T entries each unless said otherwise.
  // E(k, w) and ln E(k, w) for a word w never seen with k: [0] for a word not known at all,
  // [1] for a known one (0 and -infinity for a tag with C(k) = 0).
  std::vector<double> unseen_emit_[2];
  std::vector<double> unseen_log_emit_[2];
  // The indices of "<S>" and "<E>", never the tag of a word (T when absent).
  size_t start_index_ = 0, end_index_ = 0;
  std::vector<double> start_p_;        // P(k | "<S>")
  std::vector<double> end_log_p_;      // ln P("<E>" | l)
  std::vector<double> unseen_log_p_;   // ln P(k | l) for a pair (l, k) not seen, when R(l) > 0
  std::vector<double> rowless_log_p_;  // ln P(k | l) for any l with R(l) = 0
  std::vector<std::vector<Seen>> incoming_;  // k: the pairs (l, k) seen, l ascending
  std::vector<std::pair<uint16_t, uint64_t>> triples_;
  // C(x, y) and C(x, y, z) read from incoming_ and triples_ (short sorted runs, close in
  // memory) rather than from the hash maps.
  uint64_t seen_bigram(size_t x, size_t y) const;
  uint64_t seen_trigram(const Seen& yz, size_t x) const;
};

}  // namespace mv::tag
