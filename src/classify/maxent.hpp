// Conditional maximum-entropy (multinomial logistic) classification over present-or-absent
// features, trained with Generalized Iterative Scaling and an optional Gaussian prior.
//
//   MaxentTrainingSet set;
//   set.add_example("neg", {"bad"});
//   set.add_example("pos", {"good"});
//   MaxentClassifier me;
//   me.train(set, 100, 0.0);
//   me.classify({"good"})  => "pos"
//   me.most_informative_features(1) => ["4.615 neg bad"]   (weight, label, feature)
//
// Examples are sparse lists of feature indices; the weights are one row of labels per feature,
// so the score of every label and the expectation of every label over an example's features
// are short contiguous loops.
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

// The largest labels x features weight table train builds. The table and the two expectation
// tables beside it are dense (8 bytes a cell each), so this bounds training memory to about
// 400 MB; a larger model is refused before anything is allocated.
inline constexpr uint64_t kMaxWeights = uint64_t{1} << 24;

// Labelled examples, each the set of its present feature names, as ids.
class MaxentTrainingSet {
 public:
  void begin_example(std::string_view label) {
    example_labels_.push_back(labels_.intern(label));
    offsets_.push_back(features_.size());
  }
  // Adds a present feature to the example begun last.
  void add_feature(std::string_view name) {
    features_.push_back(names_.intern(name));
    offsets_.back() = features_.size();
  }
  void add_example(std::string_view label, std::span<const std::string_view> present) {
    begin_example(label);
    for (std::string_view name : present) add_feature(name);
  }
  size_t size() const { return example_labels_.size(); }

 private:
  friend class MaxentClassifier;
  Interner labels_, names_;
  std::vector<uint32_t> example_labels_;
  std::vector<size_t> offsets_{0};
  std::vector<uint32_t> features_;
};

struct MaxentModel {
  SortedStrings labels;
  SortedStrings features;
  std::vector<double> weights;  // features x labels: weights[f * labels + k]
};

class MaxentClassifier {
 public:
  bool trained() const { return model_ != nullptr; }
  uint64_t max_iter() const { return max_iter_; }
  size_t feature_count() const { return model_ ? model_->features.size() : 0; }

  // Trains a new model and swaps it in; on failure (or when a signal handler raises) the old
  // one stays. Errors: "Label must be in feature set" (no example); sigma NaN or so small that
  // the prior would diverge; more than kMaxWeights labels x features.
  Result<void> train(const MaxentTrainingSet& set, uint64_t max_iter, double gaussian_prior_sigma);

  // Returns the label with the highest score, the later-sorting one on ties. Error when
  // untrained.
  Result<std::string_view> classify(std::span<const std::string_view> present) const;
  // Returns (label, probability) for every label in sorted order; empty when untrained.
  std::vector<std::pair<std::string_view, double>> prob_classify(
      std::span<const std::string_view> present) const;
  std::vector<std::string_view> labels() const;
  // Returns "weight label feature" (weight with three decimals) for the n largest weights
  // (signed, ties in label then feature order) among those with |weight| > 1e-10.
  std::vector<std::string> most_informative_features(uint64_t n) const;

  std::string state() const;
  Result<void> restore(std::string_view state);

 private:
  void scores(std::span<const std::string_view> present, std::vector<double>& out) const;

  std::shared_ptr<const MaxentModel> model_;
  uint64_t max_iter_ = 100;
};

}  // namespace mv::classify
