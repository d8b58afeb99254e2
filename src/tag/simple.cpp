// DefaultTagger and RegexpTagger.
#include "tag/simple.hpp"

#include "base/parallel.hpp"

namespace mv::tag {

Result<void> DefaultTagger::tag_words(Words words, Tags& tags) const {
  // The tag comes from the constructor, so the result does not depend on any word.
  tags.assign(words.size(), tag_);
  return {};
}

double DefaultTagger::evaluate(const std::vector<TaggedSentence>& gold) const {
  Score score;
  for (const TaggedSentence& sent : gold) {
    // Compares only the gold tag with tag_, because tag_words would give tag_ to every word
    // anyway.
    for (const TaggedWord& pair : sent) score.correct += pair.second == tag_;
    score.total += sent.size();
  }
  return score.accuracy();
}

Result<RegexpTagger> RegexpTagger::create(
    const std::vector<std::pair<std::string_view, std::string_view>>& patterns) {
  // Patterns compile in order. The first failure returns its error, and the partly built tagger is
  // dropped.
  RegexpTagger t;
  t.patterns_.reserve(patterns.size());
  for (const auto& [pattern, tag] : patterns) {
    MV_ASSIGN_OR_RETURN(text::Regex re, text::Regex::compile(pattern));
    t.patterns_.emplace_back(std::move(re), std::string(tag));
  }
  return t;
}

// Each word's positions are added together, then multiplied by the pattern count, because every
// pattern may search every word.
uint64_t RegexpTagger::positions(Words words) const {
  uint64_t n = 0;
  for (std::string_view w : words) {
    n = text::MatchBudget::add(n, text::MatchBudget::positions(w.size()));
  }
  return text::MatchBudget::times(n, patterns_.size());
}

Result<void> RegexpTagger::tag_words(Words words, Tags& tags) const {
  // This budget covers this call only.
  text::MatchBudget budget(positions(words));
  return tag_words(words, tags, budget);
}

Result<std::vector<Tags>> RegexpTagger::tag_sents(
    std::span<const std::vector<std::string_view>> sents) const {
  // One budget for the whole batch. Each worker's budget is built from it, so a costly sentence
  // can use up what the others would need.
  uint64_t n = 0;
  for (const auto& words : sents) n = text::MatchBudget::add(n, positions(words));
  text::MatchBudget batch(n, text::MatchBudget::Use::kShared);
  return parallel_map(sents, [&](const std::vector<std::string_view>& words) -> Result<Tags> {
    text::MatchBudget budget(batch);
    Tags tags;
    MV_RETURN_IF_ERROR(tag_words(words, tags, budget));
    return tags;
  });
}

Result<double> RegexpTagger::evaluate(const std::vector<TaggedSentence>& gold) const {
  // Sized by every gold word before any tagging, because all sentences draw on this one budget.
  uint64_t n = 0;
  for (const TaggedSentence& sent : gold) {
    for (const TaggedWord& pair : sent) {
      n = text::MatchBudget::add(n, text::MatchBudget::positions(pair.first.size()));
    }
  }
  text::MatchBudget budget(text::MatchBudget::times(n, patterns_.size()));
  Score score;
  std::vector<std::string_view> words;
  Tags tags;
  for (const TaggedSentence& sent : gold) {
    // words and tags are reused across sentences. words holds views into gold.
    words.resize(sent.size());
    for (size_t i = 0; i < sent.size(); ++i) words[i] = sent[i].first;
    MV_RETURN_IF_ERROR(tag_words(words, tags, budget));
    for (size_t i = 0; i < sent.size(); ++i) score.correct += tags[i] == sent[i].second;
    score.total += sent.size();
  }
  return score.accuracy();
}

Result<void> RegexpTagger::tag_words(Words words, Tags& tags, text::MatchBudget& budget) const {
  // assign clears tags left by an earlier sentence, so a word that no pattern matches gets "".
  tags.assign(words.size(), std::string_view());
  for (size_t i = 0; i < words.size(); ++i) {
    for (const auto& [re, tag] : patterns_) {
      // A budget error ends the whole call. Otherwise the first matching pattern wins, so pattern
      // order decides the tag.
      MV_ASSIGN_OR_RETURN(bool found, re.contains(words[i], budget));
      if (found) {
        tags[i] = tag;
        break;
      }
    }
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> RegexpTagger::patterns() const {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(patterns_.size());
  for (const auto& [re, tag] : patterns_) out.emplace_back(re.pattern(), tag);
  return out;
}

}  // namespace mv::tag
