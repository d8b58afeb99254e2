// The chat responder and its per-thread random generator.
#include "chat/chat.hpp"

#include <sys/random.h>

#include <random>

namespace mv::chat {

namespace {

// Uses getrandom only when it fills all 8 bytes; any error or short read falls back to
// std::random_device, with the first of two draws shifted into the high 32 bits.
uint64_t entropy_seed() {
  uint64_t seed = 0;
  if (getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed)) return seed;
  std::random_device rd;
  return (static_cast<uint64_t>(rd()) << 32) ^ rd();
}

}  // namespace

size_t random_index(size_t n) {
  // thread_local gives each thread its own generator, seeded once on its first call.
  thread_local std::mt19937_64 gen(entropy_seed());
  // The bounds are inclusive, so n = 3 yields 0, 1 or 2.
  return std::uniform_int_distribution<size_t>(0, n - 1)(gen);
}

Result<Chat> Chat::make(
    const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& pairs) {
  Chat chat;
  chat.pairs_.reserve(pairs.size());
  // Pairs are compiled in input order, and the first refused pattern ends the build; responses are
  // copied into owned strings.
  for (const auto& [pattern, responses] : pairs) {
    Result<text::Regex> re = text::Regex::compile(pattern);
    if (!re) return value_error("Invalid regex: " + re.error().message);
    std::vector<std::string> owned(responses.begin(), responses.end());
    chat.pairs_.push_back(Pair{std::move(re).value(), std::move(owned)});
  }
  return chat;
}

Result<std::pair<std::string, int64_t>> Chat::converse(std::string_view text) const {
  // One budget pays for every pattern's search of the input.
  text::MatchBudget budget(
      text::MatchBudget::times(text::MatchBudget::positions(text.size()), pairs_.size()));
  // The first pattern found wins, and later pairs are not searched.
  for (size_t i = 0; i < pairs_.size(); ++i) {
    MV_ASSIGN_OR_RETURN(bool found, pairs_[i].pattern.contains(text, budget));
    if (!found) continue;
    const auto& responses = pairs_[i].responses;
    // Checked before random_index, which needs a non-empty list to draw from.
    if (responses.empty()) {
      return value_error("pattern " + std::to_string(i) + " (" + pairs_[i].pattern.pattern() +
                         ") matched but has no responses");
    }
    return std::pair<std::string, int64_t>{responses[random_index(responses.size())],
                                           static_cast<int64_t>(i)};
  }
  return std::pair<std::string, int64_t>{std::string(kNoMatch), -1};
}

}  // namespace mv::chat
