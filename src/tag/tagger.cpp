// Batch tagging and accuracy over any Tagger.
#include "tag/tagger.hpp"

#include <algorithm>

#include "base/interrupt.hpp"
#include "base/parallel.hpp"
#include "base/small_string.hpp"

namespace mv::tag {

Result<std::vector<Tags>> tag_sents_parallel(const Tagger& tagger,
                                             std::span<const std::vector<std::string_view>> sents) {
  // Each sentence is tagged into its own Tags value, so the workers share only the tagger, which
  // they reach through the const tag_words.
  return parallel_map(sents, [&tagger](const std::vector<std::string_view>& words) -> Result<Tags> {
    Tags tags;
    MV_RETURN_IF_ERROR(tagger.tag_words(words, tags));
    return tags;
  });
}

Result<std::vector<Tags>> tag_sents_sequential(
    const Tagger& tagger, std::span<const std::vector<std::string_view>> sents) {
  // Sized up front so each sentence's tags land at its input index; on an error or interrupt, the
  // partly filled vector is discarded.
  std::vector<Tags> out(sents.size());
  InterruptCheck interrupt;
  for (size_t i = 0; i < sents.size(); ++i) {
    // Polled before each sentence; a stop returns the interrupted error rather than partial
    // results.
    if (interrupt.stop()) return interrupted();
    MV_RETURN_IF_ERROR(tagger.tag_words(sents[i], out[i]));
  }
  return out;
}

Result<void> score_sentence(const Tagger& tagger, const TaggedSentence& gold, Score& score) {
  std::vector<std::string_view> words(gold.size());
  for (size_t i = 0; i < gold.size(); ++i) words[i] = gold[i].first;
  Tags tags;
  // A failing tagger returns here, before score is touched, so a failed sentence adds nothing to
  // either count.
  MV_RETURN_IF_ERROR(tagger.tag_words(words, tags));
  // Each comparison adds 0 or 1 and relies on tag_words giving one tag per gold word.
  for (size_t i = 0; i < gold.size(); ++i) score.correct += tags[i] == gold[i].second;
  score.total += gold.size();
  return {};
}

uint64_t word_hash(std::string_view word) {
  // Fixed key material: the same hash in every process and instance.
  static const mv::HashKey kKey = mv::HashKey::from_seed(0x7A6B5C4D3E2F1A09ull);
  return mv::hash_bytes(word, kKey);
}

void sort_bytewise(std::vector<std::string>& v) {
  // std::string compares through char_traits<char>, which orders bytes as unsigned char.
  std::sort(v.begin(), v.end());
}

}  // namespace mv::tag
