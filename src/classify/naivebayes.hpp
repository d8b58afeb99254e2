// Multinomial Naive Bayes over feature tokens "name=value", with additive smoothing and
// natural-log scoring.
//
//   NaiveBayesTrainingSet set;
//   set.add_example("x", {{"a", "1"}});
//   set.add_example("y", {{"a", "2"}});
//   NaiveBayesClassifier nb;
//   nb.train(set, 1.0);          // labels ["x", "y"], vocabulary ["a=1", "a=2"]
//   nb.classify({{"a", "1"}})    => "x"
//   nb.prob_classify({{"a", "1"}}) => [("x", 0.666...), ("y", 0.333...)]
//
// Training first interns every label, name and value (NaiveBayesTrainingSet, the cheap part the
// caller does while it still reads its own input), then counts and builds the tables from ids
// alone (train), so the caller can let other work run meanwhile. A model is immutable once
// built: copies of a classifier share it, and train swaps in a new one only when it succeeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "classify/interner.hpp"

namespace mv::classify {

// The most records show_most_informative_features lists in one call.
inline constexpr uint64_t kMaxInformative = 10'000'000;

// A (feature name, feature value) pair of a feature dictionary.
using Feature = std::pair<std::string_view, std::string_view>;

// Labelled examples as ids; the strings are copied, so the caller's buffers may go away.
class NaiveBayesTrainingSet {
 public:
  // Adds one example: its label and its (name, value) pairs in the dictionary's order.
  void add_example(std::string_view label, std::span<const Feature> features);
  // The same, one pair at a time: begin_example, then add_feature per pair.
  void begin_example(std::string_view label);
  void add_feature(std::string_view name, std::string_view value) {
    pairs_.push_back(static_cast<uint64_t>(names_.intern(name)) << 32 | values_.intern(value));
    offsets_.back() = pairs_.size();
  }

  size_t size() const { return example_labels_.size(); }

 private:
  friend class NaiveBayesClassifier;
  Interner labels_, names_, values_;
  std::vector<uint32_t> example_labels_;
  std::vector<size_t> offsets_{0};  // example i owns pairs_[offsets_[i], offsets_[i + 1])
  std::vector<uint64_t> pairs_;     // name id << 32 | value id
};

// The trained tables. Likelihoods are kept sparsely: a (token, label) pair never seen in
// training has the label's "unseen" value ln(alpha / D), the same number the full table holds.
struct NaiveBayesModel {
  double alpha = 1.0;
  SortedStrings labels;
  std::vector<uint64_t> label_counts;
  std::vector<double> log_priors;
  std::vector<double> log_unseen;
  SortedStrings vocabulary;
  // Per token t (sorted position): postings [post_begin[t], post_begin[t + 1]) of the labels
  // it was seen with, by label position ascending.
  std::vector<size_t> post_begin;
  std::vector<uint32_t> post_label;
  std::vector<uint64_t> post_count;
  std::vector<double> post_log;
};

class NaiveBayesClassifier {
 public:
  // Returns the smoothing constant of the last training, 1.0 before any.
  double alpha() const { return model_ ? model_->alpha : 1.0; }
  bool trained() const { return model_ != nullptr; }

  // Builds a new model from the examples and swaps it in; on failure the old model stays.
  // Errors: "Empty training set"; alpha negative or not finite.
  Result<void> train(const NaiveBayesTrainingSet& set, double alpha);

  // Returns the best label: the highest score, the later-sorting label on ties, never a label
  // scoring -inf unless all do (then the first). "" when untrained.
  std::string_view classify(std::span<const Feature> features) const;
  // Returns (label, probability) for every label in sorted order: the softmax of the scores,
  // uniform when every score is -inf. Empty when untrained.
  std::vector<std::pair<std::string_view, double>> prob_classify(
      std::span<const Feature> features) const;
  // Returns the labels, sorted.
  std::vector<std::string_view> labels() const;
  // Returns the tokens of the n records with the largest |ln P(f|l1) - ln P(f|l2)| over
  // every token f and label pair l1 < l2, ties in (token, l1, l2) order. The work grows with
  // the records listed and the model's size, not with the number of records there are.
  // Errors: more than kMaxInformative records asked for (and present).
  Result<std::vector<std::string_view>> most_informative_features(uint64_t n) const;

  size_t vocabulary_size() const { return model_ ? model_->vocabulary.size() : 0; }

  // The model as bytes (ByteWriter format), and back. A malformed state is refused with a
  // ValueError and leaves the classifier as it was.
  std::string state() const;
  Result<void> restore(std::string_view state);

 private:
  void score(std::span<const Feature> features, std::vector<double>& scores) const;

  std::shared_ptr<const NaiveBayesModel> model_;
};

}  // namespace mv::classify
