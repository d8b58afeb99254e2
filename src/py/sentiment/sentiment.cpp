// Python class of the sentiment analyzer, and private diagnostics for its word segmentation.
#include "sentiment/sentiment.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "py/frame/frame.hpp"
#include "sentiment/words.hpp"

namespace mv::py {

namespace {

namespace sn = mv::sentiment;

// {"neg": ..., "neu": ..., "pos": ..., "compound": ...}, in that order.
Result<Dict<std::string_view, double>> polarity_scores(const sn::SentimentIntensityAnalyzer&,
                                                       std::string_view text) {
  // The analyzer argument is never read, so the scores depend on text alone; a failing Result from
  // the core scorer is returned before any dict is built.
  MV_ASSIGN_OR_RETURN(sn::Scores r, sn::polarity_scores(text));
  // Each key is paired with the Scores field of the same name; the keys are string literals, so
  // the views stay valid after the function returns.
  return Dict<std::string_view, double>{
      {{"neg", r.neg}, {"neu", r.neu}, {"pos", r.pos}, {"compound", r.compound}}};
}

}  // namespace

// Builds the Python type with a constructor that takes no arguments and a single method,
// polarity_scores(text), bound to the free function above, which receives the instance as its
// first argument.
PyObject* sentiment_intensity_analyzer_type() {
  using T = sn::SentimentIntensityAnalyzer;
  return Class<T>("SentimentIntensityAnalyzer",
                  "Score the sentiment of a short text with a compact rule-based method.\n\n"
                  "An embedded valence lexicon, booster and negation words, capitalisation "
                  "and exclamation emphasis and contrast on \"but\" give a compound score in "
                  "[-1, 1] and the positive, negative and neutral proportions.")
      .init_default()
      .method<&polarity_scores>("polarity_scores", {{"text"}},
                                "Return a dict with the keys \"compound\", \"pos\", \"neg\" "
                                "and \"neu\".")
      .type();
}

}  // namespace mv::py
