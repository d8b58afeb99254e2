// Rule-based sentiment scoring of short texts: an embedded valence lexicon, booster and
// negation words, capitalisation and exclamation emphasis, and contrast on "but".
//
//   polarity_scores("good")      // => compound 0.4404, pos 1.0, neg 0.0, neu 0.0
//   polarity_scores("not good")  // => compound < 0
//   polarity_scores("")          // => compound 0.0, pos 0.0, neg 0.0, neu 1.0
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace mv::sentiment {

struct Scores {
  double compound = 0.0;
  double pos = 0.0;
  double neg = 0.0;
  double neu = 1.0;
};

struct SentimentIntensityAnalyzer {};

// Returns the four scores of text. Fails only if the word segmenter cannot be set up.
Result<Scores> polarity_scores(std::string_view text);

// Table lookups, exposed for the tests of the embedded tables.
//   lexicon_valence("love") => 3.2;   booster_scalar("kinda") => -0.293;   is_negation("nor")
bool lexicon_valence(std::string_view word, double& valence);
bool booster_scalar(std::string_view word, double& scalar);
bool is_negation(std::string_view word);

}  // namespace mv::sentiment
