// The one interface every part-of-speech tagger implements, and the operations written once
// on top of it: tagging a batch of sentences (in parallel or in order) and counting accuracy.
//
// A tagger maps a sentence of words to one tag per word. Tags are views into the tagger's own
// storage (its tag table, model or constants), valid while the tagger is alive and unchanged:
//
//   DefaultTagger t("NN");
//   std::vector<std::string_view> tags;
//   t.tag_words(words, tags);          // ["the", "dog"] => ["NN", "NN"]
//
// Model families (default, regexp, n-gram and affix, perceptron, HMM, TnT) live one per file
// and supply only tag_words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace mv::tag {

using Words = std::span<const std::string_view>;
using Tags = std::vector<std::string_view>;
// A gold (word, tag) pair and a gold sentence, as views into the caller's strings.
using TaggedWord = std::pair<std::string_view, std::string_view>;
using TaggedSentence = std::vector<TaggedWord>;

class Tagger {
 public:
  virtual ~Tagger() = default;

  // Sets tags to one tag per word, in order. Returns an error only when the model cannot tag
  // (an untrained HMM, a regex that hit its match limit).
  virtual Result<void> tag_words(Words words, Tags& tags) const = 0;
};

// Returns the tags of each sentence, in input order, computed on the shared thread pool; the
// first error by position is returned instead. Equal to tagging the sentences one by one.
Result<std::vector<Tags>> tag_sents_parallel(const Tagger& tagger,
                                             std::span<const std::vector<std::string_view>> sents);

// Returns the tags of each sentence, tagged one after another on the calling thread; Ctrl-C
// stops the batch between sentences (and inside one, for taggers whose tagging can be long).
Result<std::vector<Tags>> tag_sents_sequential(
    const Tagger& tagger, std::span<const std::vector<std::string_view>> sents);

// Correct and total counts of an accuracy measurement.
struct Score {
  uint64_t correct = 0;
  uint64_t total = 0;
  // Returns correct / total, or 0.0 when nothing was counted.
  double accuracy() const {
    return total == 0 ? 0.0 : static_cast<double>(correct) / static_cast<double>(total);
  }
};

// Tags the words of one gold sentence and adds its counts to score (byte-wise tag equality).
//   gold [(a, NN), (b, VB)] tagged NN, NN => correct += 1, total += 2
Result<void> score_sentence(const Tagger& tagger, const TaggedSentence& gold, Score& score);

// The fixed-seed 64-bit hash of a word, the same in every process: models keyed by it agree
// between training, tagging and saved state.
uint64_t word_hash(std::string_view word);

// Sorts strings ascending by the bytes of their UTF-8 encoding.
void sort_bytewise(std::vector<std::string>& v);

// Adds one to the count of id in a short list of (id, count) pairs, appending the pair when
// id is new. [(3, 1)] + 3 => [(3, 2)]; + 5 => [(3, 2), (5, 1)]
template <class Pairs, class Id>
void count_id(Pairs& counts, Id id) {
  for (auto& [seen, n] : counts) {
    if (seen == id) {
      ++n;
      return;
    }
  }
  counts.emplace_back(id, 1);
}

// Writes the best path of a Viterbi lattice over tags.size() words and names.size() tags. The
// path ends in the tag j with the highest last[j] + end[j] (the lowest such j), and
// back[i * T + j] is the tag before tag j at word i.
template <class Back>
void viterbi_path(const std::vector<double>& last, const std::vector<double>& end,
                  const std::vector<Back>& back, const std::vector<std::string>& names,
                  Tags& tags) {
  const size_t t = names.size();
  double best = -std::numeric_limits<double>::infinity();
  size_t at = 0;
  for (size_t j = 0; j < t; ++j) {
    const double cand = last[j] + end[j];
    if (cand > best) {
      best = cand;
      at = j;
    }
  }
  for (size_t i = tags.size(); i-- > 0;) {
    tags[i] = names[at];
    if (i > 0) at = back[i * t + at];
  }
}

}  // namespace mv::tag
