// Light language models that score a word from its unigram count in the padded training text:
// Kneser-Ney with a fixed discount, Witten-Bell and stupid backoff. The context a caller passes
// is not used; these are not full back-off models.
//
//   UnigramModel kn(UnigramModel::Kind::kKneserNey, 2, 0.75);
//   kn.fit_sentence({"a", "b"});               // counts <s> a b </s>
//   kn.score("a")                              // => 0.25
//   kn.score("zz")                             // => 0.1875
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "base/interrupt.hpp"
#include "base/result.hpp"
#include "lm/idseq.hpp"

namespace mv::lm {

class UnigramModel {
 public:
  enum class Kind { kKneserNey, kWittenBell, kStupidBackoff };

  // param is the discount (Kneser-Ney) or alpha (stupid backoff); unused for Witten-Bell.
  UnigramModel(Kind kind, uint64_t order, double param = 0.0)
      : kind_(kind), order_(order), param_(param) {}

  Kind kind() const { return kind_; }
  uint64_t order() const { return order_; }
  double param() const { return param_; }
  bool fitted() const { return fitted_; }
  // Returns B, the number of distinct counted tokens (padding included).
  size_t vocab_size() const { return words_.size(); }

  // Starts a fit whose counts are kept aside until end_fit(true) adds them to the model.
  void begin_fit();
  // Counts the padded sentence: (order - 1) "<s>" (none for orders 0 and 1), the tokens, "</s>".
  // Fails when the vocabulary is full or a signal handler raised; the caller then ends the fit
  // with end_fit(false).
  Result<void> fit_sentence(const std::string_view* tokens, size_t n);
  Result<void> fit_sentence(const std::vector<std::string_view>& tokens) {
    return fit_sentence(tokens.data(), tokens.size());
  }
  // Ends the fit begun last: keep adds its counts and marks the model fitted; otherwise the
  // model is left exactly as it was before begin_fit. Does nothing when no fit is open.
  void end_fit(bool keep);

  // Returns the score of word from its count; 0.0 before the first fit.
  double score(std::string_view word) const;
  // Returns ln(score), or -infinity when the score is not greater than 0.
  double logscore(std::string_view word) const;

  // Returns the cross-entropy of the sentences in bits: the mean of -log2 of the scores of
  // the words of each padded sentence that follow the left padding (its tokens and "</s>"),
  // each term computed as -logscore / ln 2 and summed in sentence order. Sentence r is
  // items[ends[r - 1], ends[r]). A zero score makes it infinite. Fails for no sentences.
  Result<double> entropy(std::span<const std::string_view> items,
                         std::span<const size_t> ends) const;

  // Returns an error unless other has this model's kind, order and parameter.
  Result<void> check_merge(const UnigramModel& other) const;
  // Adds other's counts to this model: the result equals fitting this model's sentences, then
  // other's. Fails (and changes nothing) for a model of another kind, order or parameter.
  Result<void> merge(const UnigramModel& other);

  std::string state() const;
  Result<void> restore(std::string_view bytes);

 private:
  Result<void> count(std::string_view token, double times = 1.0);
  // The score of a word counted c times (0 for an unseen word) of a fitted model.
  double score_count(double c) const;

  Kind kind_;
  uint64_t order_;
  double param_;
  bool fitted_ = false;
  Interner words_;
  std::vector<double> counts_;  // by word id
  double total_ = 0.0;          // N
  double types_ = 0.0;          // distinct tokens, counted as they first appear
  // The fit in progress: the vocabulary size to go back to and its counts, kept aside.
  struct Batch : FitBatch<uint32_t> {
    size_t words = 0;
    double total = 0.0;
  };
  Batch batch_;
};

}  // namespace mv::lm
