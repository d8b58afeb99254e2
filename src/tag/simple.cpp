// DefaultTagger and RegexpTagger.
#include "tag/simple.hpp"

namespace mv::tag {

Result<void> DefaultTagger::tag_words(Words words, Tags& tags) const {
  tags.assign(words.size(), tag_);
  return {};
}

double DefaultTagger::evaluate(const std::vector<TaggedSentence>& gold) const {
  Score score;
  for (const TaggedSentence& sent : gold) {
    for (const TaggedWord& pair : sent) score.correct += pair.second == tag_;
    score.total += sent.size();
  }
  return score.accuracy();
}

Result<RegexpTagger> RegexpTagger::create(
    const std::vector<std::pair<std::string_view, std::string_view>>& patterns) {
  RegexpTagger t;
  t.patterns_.reserve(patterns.size());
  for (const auto& [pattern, tag] : patterns) {
    MV_ASSIGN_OR_RETURN(text::Regex re, text::Regex::compile(pattern));
    t.patterns_.emplace_back(std::move(re), std::string(tag));
  }
  return t;
}

Result<void> RegexpTagger::tag_words(Words words, Tags& tags) const {
  tags.assign(words.size(), std::string_view());
  for (size_t i = 0; i < words.size(); ++i) {
    for (const auto& [re, tag] : patterns_) {
      MV_ASSIGN_OR_RETURN(bool found, re.contains(words[i]));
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
