// Maximum-entropy classifier: GIS training, scoring and the saved state.
#include "classify/maxent.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "absl/container/inlined_vector.h"
#include "base/interrupt.hpp"
#include "base/serial.hpp"

namespace mv::classify {

namespace {

// Probabilities at or below this add nothing to the model expectations, and expectations
// below it are not updated.
constexpr double kTiny = 1e-15;
// Training stops once no weight moves by this much in an iteration.
constexpr double kConverged = 1e-5;
// Weights at or below this magnitude are not listed as informative.
constexpr double kNegligible = 1e-10;

// Turns scores into probabilities in place: exp(s - max), divided by their sum when it is
// positive.
void softmax(std::vector<double>& s) {
  if (s.empty()) return;
  const double m = *std::max_element(s.begin(), s.end());
  double sum = 0;
  for (double& x : s) {
    x = std::exp(x - m);
    sum += x;
  }
  if (sum > 0) {
    for (double& x : s) x /= sum;
  }
}

}  // namespace

Result<void> MaxentClassifier::train(const MaxentTrainingSet& set, uint64_t max_iter,
                                     double sigma) {
  const size_t n = set.size();
  if (n == 0) return value_error("Label must be in feature set");
  if (std::isnan(sigma)) return value_error("gaussian_prior_sigma must not be NaN");
  const bool prior = sigma > 0;
  // The prior pulls each weight back by w / (sigma^2 N) per iteration; from twice the weight
  // on, every step overshoots further than the last and the weights run off to infinity.
  const double spread = sigma * sigma * static_cast<double>(n);
  if (prior && !(spread > 0.5)) {
    return value_error(
        "gaussian_prior_sigma is too small for the number of examples (the "
        "prior needs sigma^2 * N > 0.5)");
  }

  const size_t num_labels = set.labels_.size();
  const size_t num_features = set.names_.size();
  // Both counts are below 2^32, so the product fits 64 bits.
  const uint64_t cells_wanted = static_cast<uint64_t>(num_labels) * num_features;
  if (cells_wanted > kMaxWeights) {
    return value_error("model too large: " + std::to_string(num_labels) + " labels × " +
                       std::to_string(num_features) +
                       " features = " + std::to_string(cells_wanted) +
                       " weights exceeds the limit of " + std::to_string(kMaxWeights));
  }
  InterruptCheck interrupt;
  const std::vector<uint32_t> label_order = set.labels_.sorted_ids();
  const std::vector<uint32_t> feature_order = set.names_.sorted_ids();
  std::vector<uint32_t> label_rank(num_labels), feature_rank(num_features);
  for (size_t r = 0; r < num_labels; ++r) label_rank[label_order[r]] = static_cast<uint32_t>(r);
  for (size_t r = 0; r < num_features; ++r) {
    feature_rank[feature_order[r]] = static_cast<uint32_t>(r);
  }

  // Examples as sorted feature positions; y their label positions.
  std::vector<uint32_t> x(set.features_.size());
  std::vector<uint32_t> y(n);
  size_t most_present = 0;
  for (size_t i = 0; i < n; ++i) {
    y[i] = label_rank[set.example_labels_[i]];
    const size_t begin = set.offsets_[i], end = set.offsets_[i + 1];
    for (size_t p = begin; p < end; ++p) x[p] = feature_rank[set.features_[p]];
    std::sort(x.begin() + static_cast<ptrdiff_t>(begin), x.begin() + static_cast<ptrdiff_t>(end));
    most_present = std::max(most_present, end - begin);
  }
  const auto& offsets = set.offsets_;
  const double c_gis = static_cast<double>(std::max<size_t>(most_present, 1));
  // An example costs about labels x (present features + 1) steps: look at the clock every
  // 64K steps or so.
  const uint64_t example_cost = static_cast<uint64_t>(num_labels) * (set.features_.size() / n + 1);
  InterruptCheck per_example(
      static_cast<uint32_t>(std::clamp<uint64_t>(65536 / example_cost, 1, 256)));
  const double total = static_cast<double>(n);

  const size_t cells = num_features * num_labels;
  std::vector<double> empirical(cells, 0.0);
  for (size_t i = 0; i < n; ++i) {
    for (size_t p = offsets[i]; p < offsets[i + 1]; ++p) empirical[x[p] * num_labels + y[i]] += 1;
  }
  for (double& e : empirical) e /= total;

  std::vector<double> w(cells, 0.0);
  std::vector<double> model(cells);
  std::vector<double> p(num_labels);
  for (uint64_t iteration = 0; iteration < max_iter; ++iteration) {
    std::fill(model.begin(), model.end(), 0.0);
    for (size_t i = 0; i < n; ++i) {
      if (per_example.stop()) return interrupted();
      const uint32_t* f = x.data() + offsets[i];
      const size_t present = offsets[i + 1] - offsets[i];
      std::fill(p.begin(), p.end(), 0.0);
      for (size_t j = 0; j < present; ++j) {
        const double* row = &w[f[j] * num_labels];
        for (size_t k = 0; k < num_labels; ++k) p[k] += row[k];
      }
      softmax(p);
      for (double& q : p) q = q > kTiny ? q : 0.0;  // adding 0.0 leaves a sum as it was
      for (size_t j = 0; j < present; ++j) {
        double* row = &model[f[j] * num_labels];
        for (size_t k = 0; k < num_labels; ++k) row[k] += p[k];
      }
    }
    for (double& m : model) m /= total;
    if (num_features == 0) break;

    double largest = 0;
    for (size_t c = 0; c < cells; ++c) {
      if (interrupt.stop()) return interrupted();
      // A (feature, label) pair never seen together has empirical expectation 0 and would
      // drive its weight to -inf; -inf scores then meet as -inf - -inf = NaN in the
      // probabilities. Such pairs keep their weight: the labels seen with the feature are
      // raised instead, which is the same direction without leaving the finite numbers.
      if (model[c] < kTiny || empirical[c] <= 0) continue;
      const double u = std::log(empirical[c] / model[c]) / c_gis;
      w[c] = prior ? w[c] + u - w[c] / spread : w[c] + u;
      largest = std::max(largest, std::fabs(u));
    }
    if (largest < kConverged) break;
  }

  auto trained = std::make_shared<MaxentModel>();
  std::vector<std::string_view> names;
  names.reserve(std::max(num_labels, num_features));
  for (uint32_t id : label_order) names.push_back(set.labels_.view(id));
  trained->labels.assign(names);
  names.clear();
  for (uint32_t id : feature_order) names.push_back(set.names_.view(id));
  trained->features.assign(names);
  trained->weights = std::move(w);
  model_ = std::move(trained);
  max_iter_ = max_iter;
  return {};
}

void MaxentClassifier::scores(std::span<const std::string_view> present,
                              std::vector<double>& out) const {
  const MaxentModel& m = *model_;
  const size_t num_labels = m.labels.size();
  // Known features in position order, as in training; unknown names are ignored.
  absl::InlinedVector<uint32_t, 32> known;
  for (std::string_view name : present) {
    const int64_t f = m.features.find(name);
    if (f >= 0) known.push_back(static_cast<uint32_t>(f));
  }
  std::sort(known.begin(), known.end());
  out.assign(num_labels, 0.0);
  for (uint32_t f : known) {
    const double* row = &m.weights[f * num_labels];
    for (size_t k = 0; k < num_labels; ++k) out[k] += row[k];
  }
}

Result<std::string_view> MaxentClassifier::classify(
    std::span<const std::string_view> present) const {
  if (!model_) return value_error("MaxentClassifier is not trained");
  std::vector<double> s;
  scores(present, s);
  size_t best = 0;
  for (size_t k = 1; k < s.size(); ++k) {
    if (s[k] >= s[best]) best = k;  // ties go to the later-sorting label
  }
  return model_->labels.at(best);
}

std::vector<std::pair<std::string_view, double>> MaxentClassifier::prob_classify(
    std::span<const std::string_view> present) const {
  std::vector<std::pair<std::string_view, double>> out;
  if (!model_) return out;
  std::vector<double> s;
  scores(present, s);
  softmax(s);
  out.reserve(s.size());
  for (size_t k = 0; k < s.size(); ++k) out.emplace_back(model_->labels.at(k), s[k]);
  return out;
}

std::vector<std::string_view> MaxentClassifier::labels() const {
  std::vector<std::string_view> out;
  if (!model_) return out;
  for (size_t k = 0; k < model_->labels.size(); ++k) out.push_back(model_->labels.at(k));
  return out;
}

std::vector<std::string> MaxentClassifier::most_informative_features(uint64_t n) const {
  std::vector<std::string> out;
  if (!model_ || n == 0) return out;
  const MaxentModel& m = *model_;
  const size_t num_labels = m.labels.size();
  const size_t num_features = m.features.size();
  // (weight, label-major position) of every weight worth listing.
  std::vector<std::pair<double, size_t>> records;
  for (size_t k = 0; k < num_labels; ++k) {
    for (size_t f = 0; f < num_features; ++f) {
      const double w = m.weights[f * num_labels + k];
      if (std::fabs(w) > kNegligible) records.emplace_back(w, k * num_features + f);
    }
  }
  const size_t keep = static_cast<size_t>(std::min<uint64_t>(n, records.size()));
  // Largest weight first, then list order: what a stable descending sort gives.
  std::partial_sort(records.begin(), records.begin() + static_cast<ptrdiff_t>(keep), records.end(),
                    [](const auto& a, const auto& b) {
                      return a.first > b.first || (a.first == b.first && a.second < b.second);
                    });
  out.reserve(keep);
  for (size_t r = 0; r < keep; ++r) {
    const auto [w, at] = records[r];
    char number[64];
    // Fixed three decimals without the process locale ("1.500", never "1,500").
    const auto res = std::to_chars(number, number + sizeof number, w, std::chars_format::fixed, 3);
    std::string line(number, res.ptr);
    line += ' ';
    line += m.labels.at(at / num_features);
    line += ' ';
    line += m.features.at(at % num_features);
    out.push_back(std::move(line));
  }
  return out;
}

// State: flag trained; max_iter; labels; features; weights (features x labels).
std::string MaxentClassifier::state() const {
  ByteWriter w;
  w.u64(max_iter_);
  w.boolean(model_ != nullptr);
  if (!model_) return std::move(w).take();
  const MaxentModel& m = *model_;
  w.u64(m.labels.size());
  for (size_t k = 0; k < m.labels.size(); ++k) w.str(m.labels.at(k));
  w.u64(m.features.size());
  for (size_t f = 0; f < m.features.size(); ++f) w.str(m.features.at(f));
  for (double x : m.weights) w.f64(x);
  return std::move(w).take();
}

Result<void> MaxentClassifier::restore(std::string_view state) {
  ByteReader r(state);
  uint64_t max_iter = 0;
  bool trained = false;
  if (!r.u64(max_iter) || !r.boolean(trained)) return r.error();
  std::shared_ptr<MaxentModel> model;
  if (trained) {
    model = std::make_shared<MaxentModel>();
    uint64_t num_labels = 0, num_features = 0;
    if (!r.count(num_labels, 1)) return r.error();
    if (num_labels == 0) return r.error("invalid label count in state");
    std::vector<std::string_view> texts(num_labels);
    for (auto& t : texts) {
      if (!r.str(t)) return r.error();
    }
    if (!strictly_ascending(texts)) return r.error("labels in state are not sorted");
    model->labels.assign(texts);
    if (!r.count(num_features, 1)) return r.error();
    texts.assign(num_features, {});
    for (auto& t : texts) {
      if (!r.str(t)) return r.error();
    }
    if (!strictly_ascending(texts)) return r.error("features in state are not sorted");
    model->features.assign(texts);
    if (r.remaining() / 8 / num_labels < num_features) return r.error("truncated state");
    model->weights.resize(num_labels * num_features);
    for (double& x : model->weights) {
      if (!r.f64(x)) return r.error();
      if (!std::isfinite(x)) return r.error("weight in state is not finite");
    }
  }
  if (!r.at_end()) return r.error("trailing bytes in state");
  model_ = std::move(model);
  max_iter_ = max_iter;
  return {};
}

}  // namespace mv::classify
