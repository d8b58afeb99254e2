// Multinomial Naive Bayes: counting from interned ids, the log tables, scoring and the saved
// state.
#include "classify/naivebayes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <tuple>

#include "absl/container/flat_hash_map.h"
#include "base/serial.hpp"

namespace mv::classify {

namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// Dense (token x label) counting is used while the table stays this small (entries); larger
// vocabularies with many labels count sparsely instead.
constexpr size_t kDenseCountLimit = size_t{1} << 25;

// Fills the derived tables (priors, unseen values, posting logarithms) from the counts.
void finish(NaiveBayesModel& m) {
  const size_t num_labels = m.labels.size();
  const double vocabulary_size = static_cast<double>(m.vocabulary.size());
  uint64_t n = 0;
  for (uint64_t c : m.label_counts) n += c;
  std::vector<uint64_t> totals(num_labels, 0);
  for (size_t p = 0; p < m.post_label.size(); ++p) totals[m.post_label[p]] += m.post_count[p];

  m.log_priors.resize(num_labels);
  m.log_unseen.resize(num_labels);
  std::vector<double> denominators(num_labels);
  for (size_t l = 0; l < num_labels; ++l) {
    m.log_priors[l] =
        std::log(static_cast<double>(m.label_counts[l]) / static_cast<double>(n));
    denominators[l] = std::fma(m.alpha, vocabulary_size, static_cast<double>(totals[l]));
    // With alpha 0 a label whose examples had no feature at all has D = 0; 0/0 would make every
    // score of that label NaN, so it counts as having seen no token (-inf), like any other
    // unseen token without smoothing.
    m.log_unseen[l] = denominators[l] > 0 ? std::log(m.alpha / denominators[l]) : kMinusInf;
  }
  m.post_log.resize(m.post_label.size());
  for (size_t p = 0; p < m.post_label.size(); ++p) {
    const double d = denominators[m.post_label[p]];
    m.post_log[p] = std::log((static_cast<double>(m.post_count[p]) + m.alpha) / d);
  }
}

// The whole row ln P(t | l) for every label l of token t.
void likelihood_row(const NaiveBayesModel& m, size_t t, std::vector<double>& row) {
  row.assign(m.log_unseen.begin(), m.log_unseen.end());
  for (size_t p = m.post_begin[t]; p < m.post_begin[t + 1]; ++p) row[m.post_label[p]] = m.post_log[p];
}

}  // namespace

double NaiveBayesModel::log_likelihood(size_t t, size_t l) const {
  for (size_t p = post_begin[t]; p < post_begin[t + 1]; ++p) {
    if (post_label[p] == l) return post_log[p];
  }
  return log_unseen[l];
}

void NaiveBayesTrainingSet::begin_example(std::string_view label) {
  example_labels_.push_back(labels_.intern(label));
  offsets_.push_back(pairs_.size());
}

void NaiveBayesTrainingSet::add_example(std::string_view label, std::span<const Feature> features) {
  begin_example(label);
  for (const auto& [name, value] : features) add_feature(name, value);
}

Result<void> NaiveBayesClassifier::train(const NaiveBayesTrainingSet& set, double alpha) {
  if (set.size() == 0) return value_error("Empty training set");
  if (!std::isfinite(alpha) || alpha < 0) {
    return value_error("alpha must be a finite number >= 0");
  }
  const size_t num_labels = set.labels_.size();
  const size_t num_pairs = set.pairs_.size();

  // Every distinct (name, value) pair gets the token of its text; pairs whose texts coincide
  // ("a=b" = "c" and "a" = "b=c") share one token.
  Interner tokens;
  absl::flat_hash_map<uint64_t, uint32_t> pair_tokens;
  std::vector<uint32_t> occurrence(num_pairs);
  std::string text;
  for (size_t i = 0; i < num_pairs; ++i) {
    const uint64_t pair = set.pairs_[i];
    auto [it, fresh] = pair_tokens.try_emplace(pair, 0);
    if (fresh) {
      text.assign(set.names_.view(static_cast<uint32_t>(pair >> 32)));
      text.push_back('=');
      text.append(set.values_.view(static_cast<uint32_t>(pair & 0xffffffffu)));
      it->second = tokens.intern(text);
    }
    occurrence[i] = it->second;
  }
  pair_tokens = {};
  const size_t num_tokens = tokens.size();

  // Sorted positions of labels and tokens.
  const std::vector<uint32_t> label_order = set.labels_.sorted_ids();
  std::vector<uint32_t> label_rank(num_labels);
  for (size_t r = 0; r < num_labels; ++r) label_rank[label_order[r]] = static_cast<uint32_t>(r);
  const std::vector<uint32_t> token_order = tokens.sorted_ids();

  auto model = std::make_shared<NaiveBayesModel>();
  model->alpha = alpha;
  model->label_counts.assign(num_labels, 0);
  for (uint32_t id : set.example_labels_) ++model->label_counts[label_rank[id]];

  // Counts per (token, label rank), then postings in sorted token order.
  model->post_begin.assign(num_tokens + 1, 0);
  const size_t num_examples = set.size();
  if (num_tokens * num_labels <= kDenseCountLimit) {
    std::vector<uint64_t> counts(num_tokens * num_labels, 0);
    for (size_t e = 0; e < num_examples; ++e) {
      const size_t l = label_rank[set.example_labels_[e]];
      for (size_t p = set.offsets_[e]; p < set.offsets_[e + 1]; ++p) {
        ++counts[occurrence[p] * num_labels + l];
      }
    }
    for (size_t r = 0; r < num_tokens; ++r) {
      const uint64_t* row = &counts[token_order[r] * num_labels];
      for (size_t l = 0; l < num_labels; ++l) {
        if (row[l] == 0) continue;
        model->post_label.push_back(static_cast<uint32_t>(l));
        model->post_count.push_back(row[l]);
      }
      model->post_begin[r + 1] = model->post_label.size();
    }
  } else {
    absl::flat_hash_map<uint64_t, uint64_t> counts;
    for (size_t e = 0; e < num_examples; ++e) {
      const uint64_t l = label_rank[set.example_labels_[e]];
      for (size_t p = set.offsets_[e]; p < set.offsets_[e + 1]; ++p) {
        ++counts[static_cast<uint64_t>(occurrence[p]) << 32 | l];
      }
    }
    std::vector<uint32_t> token_rank(num_tokens);
    for (size_t r = 0; r < num_tokens; ++r) token_rank[token_order[r]] = static_cast<uint32_t>(r);
    std::vector<std::tuple<uint32_t, uint32_t, uint64_t>> entries;
    entries.reserve(counts.size());
    for (const auto& [key, c] : counts) {
      entries.emplace_back(token_rank[key >> 32], static_cast<uint32_t>(key & 0xffffffffu), c);
    }
    counts = {};
    std::sort(entries.begin(), entries.end());
    for (const auto& [t, l, c] : entries) {
      model->post_label.push_back(l);
      model->post_count.push_back(c);
      ++model->post_begin[t + 1];
    }
    for (size_t r = 0; r < num_tokens; ++r) model->post_begin[r + 1] += model->post_begin[r];
  }
  occurrence = {};

  std::vector<std::string_view> sorted;
  sorted.reserve(std::max(num_labels, num_tokens));
  for (uint32_t id : label_order) sorted.push_back(set.labels_.view(id));
  model->labels.assign(sorted);
  sorted.clear();
  for (uint32_t id : token_order) sorted.push_back(tokens.view(id));
  model->vocabulary.assign(sorted);
  finish(*model);
  model_ = std::move(model);
  return {};
}

void NaiveBayesClassifier::score(std::span<const Feature> features,
                                 std::vector<double>& scores) const {
  const NaiveBayesModel& m = *model_;
  const size_t num_labels = m.labels.size();
  scores.assign(m.log_priors.begin(), m.log_priors.end());
  std::string token;
  for (const auto& [name, value] : features) {
    token.assign(name);
    token.push_back('=');
    token.append(value);
    const int64_t t = m.vocabulary.find(token);
    if (t < 0) continue;  // outside the vocabulary: adds nothing
    // Each label's sum runs over the input tokens in order; the postings are merged with the
    // label loop so that no label is looked up twice.
    size_t p = m.post_begin[static_cast<size_t>(t)];
    const size_t end = m.post_begin[static_cast<size_t>(t) + 1];
    for (size_t l = 0; l < num_labels; ++l) {
      if (p < end && m.post_label[p] == l) {
        scores[l] += m.post_log[p++];
      } else {
        scores[l] += m.log_unseen[l];
      }
    }
  }
}

std::string_view NaiveBayesClassifier::classify(std::span<const Feature> features) const {
  if (!model_) return {};
  std::vector<double> scores;
  score(features, scores);
  size_t best = 0;
  double best_score = kMinusInf;
  for (size_t l = 0; l < scores.size(); ++l) {
    // >= lets the later-sorting label win a tie; NaN never compares true.
    if (scores[l] >= best_score && scores[l] != kMinusInf) {
      best = l;
      best_score = scores[l];
    }
  }
  return model_->labels.at(best);
}

std::vector<std::pair<std::string_view, double>> NaiveBayesClassifier::prob_classify(
    std::span<const Feature> features) const {
  std::vector<std::pair<std::string_view, double>> out;
  if (!model_) return out;
  std::vector<double> scores;
  score(features, scores);
  const size_t num_labels = scores.size();
  double m = kMinusInf;
  for (double s : scores) m = std::max(m, s);
  out.reserve(num_labels);
  if (m == kMinusInf) {
    for (size_t l = 0; l < num_labels; ++l) {
      out.emplace_back(model_->labels.at(l), 1.0 / static_cast<double>(num_labels));
    }
    return out;
  }
  double sum = 0;
  for (double& s : scores) {
    s = std::exp(s - m);
    sum += s;
  }
  for (size_t l = 0; l < num_labels; ++l) out.emplace_back(model_->labels.at(l), scores[l] / sum);
  return out;
}

std::vector<std::string_view> NaiveBayesClassifier::labels() const {
  std::vector<std::string_view> out;
  if (!model_) return out;
  out.reserve(model_->labels.size());
  for (size_t l = 0; l < model_->labels.size(); ++l) out.push_back(model_->labels.at(l));
  return out;
}

std::vector<std::string_view> NaiveBayesClassifier::most_informative_features(uint64_t n) const {
  std::vector<std::string_view> out;
  if (!model_ || n == 0) return out;
  const NaiveBayesModel& m = *model_;
  const uint64_t num_labels = m.labels.size();
  const uint64_t pairs = num_labels * (num_labels - 1) / 2;
  const uint64_t records = m.vocabulary.size() * pairs;
  const uint64_t keep = std::min<uint64_t>(n, records);
  if (keep == 0) return out;

  // A record is (score, index in token/l1/l2 order, token). Better = larger score, then the
  // earlier index, which is what a stable sort by descending score gives.
  struct Record {
    double score;
    uint64_t index;
    uint32_t token;
  };
  auto better = [](const Record& a, const Record& b) {
    return a.score > b.score || (a.score == b.score && a.index < b.index);
  };
  // The n best are kept in a heap whose top is the worst of them, so memory stays O(n) even
  // when the vocabulary times the label pairs is huge.
  std::priority_queue<Record, std::vector<Record>, decltype(better)> heap(better);
  std::vector<double> row;
  uint64_t index = 0;
  for (size_t t = 0; t < m.vocabulary.size(); ++t) {
    likelihood_row(m, t, row);
    for (size_t a = 0; a < num_labels; ++a) {
      for (size_t b = a + 1; b < num_labels; ++b, ++index) {
        // Equal values (both -inf included) carry no information; -inf against a finite value
        // is infinitely informative. Neither gives NaN.
        const double score = row[a] == row[b] ? 0.0 : std::fabs(row[a] - row[b]);
        Record r{score, index, static_cast<uint32_t>(t)};
        if (heap.size() < keep) {
          heap.push(r);
        } else if (better(r, heap.top())) {
          heap.pop();
          heap.push(r);
        }
      }
    }
  }
  std::vector<Record> best;
  best.reserve(heap.size());
  while (!heap.empty()) {
    best.push_back(heap.top());
    heap.pop();
  }
  out.reserve(best.size());
  for (auto it = best.rbegin(); it != best.rend(); ++it) out.push_back(m.vocabulary.at(it->token));
  return out;
}

// State: flag trained; alpha; labels (text, count); tokens (text, postings (label, count)).
std::string NaiveBayesClassifier::save_state() const {
  ByteWriter w;
  w.boolean(model_ != nullptr);
  if (!model_) return std::move(w).take();
  const NaiveBayesModel& m = *model_;
  w.f64(m.alpha);
  w.u64(m.labels.size());
  for (size_t l = 0; l < m.labels.size(); ++l) {
    w.str(m.labels.at(l));
    w.u64(m.label_counts[l]);
  }
  w.u64(m.vocabulary.size());
  for (size_t t = 0; t < m.vocabulary.size(); ++t) {
    w.str(m.vocabulary.at(t));
    w.u64(m.post_begin[t + 1] - m.post_begin[t]);
    for (size_t p = m.post_begin[t]; p < m.post_begin[t + 1]; ++p) {
      w.u64(m.post_label[p]);
      w.u64(m.post_count[p]);
    }
  }
  return std::move(w).take();
}

Result<void> NaiveBayesClassifier::load_state(std::string_view state) {
  ByteReader r(state);
  bool trained = false;
  if (!r.boolean(trained)) return r.error();
  if (!trained) {
    if (!r.at_end()) return r.error("trailing bytes in state");
    model_.reset();
    return {};
  }
  auto model = std::make_shared<NaiveBayesModel>();
  if (!r.f64(model->alpha)) return r.error();
  if (!std::isfinite(model->alpha) || model->alpha < 0) return r.error("invalid alpha in state");
  uint64_t num_labels = 0;
  if (!r.count(num_labels, 2)) return r.error();
  if (num_labels == 0 || num_labels > std::numeric_limits<uint32_t>::max()) {
    return r.error("invalid label count in state");
  }
  std::vector<std::string_view> texts(num_labels);
  model->label_counts.resize(num_labels);
  uint64_t examples = 0;
  for (uint64_t l = 0; l < num_labels; ++l) {
    uint64_t& c = model->label_counts[l];
    if (!r.str(texts[l]) || !r.u64(c)) return r.error();
    if (c == 0 || c > std::numeric_limits<uint64_t>::max() - examples) {
      return r.error("invalid label count in state");
    }
    examples += c;
  }
  if (!strictly_ascending(texts)) return r.error("labels in state are not sorted");
  model->labels.assign(texts);
  uint64_t num_tokens = 0;
  if (!r.count(num_tokens, 3)) return r.error();
  texts.assign(num_tokens, {});
  model->post_begin.assign(num_tokens + 1, 0);
  for (uint64_t t = 0; t < num_tokens; ++t) {
    uint64_t postings = 0;
    if (!r.str(texts[t]) || !r.count(postings, 2)) return r.error();
    if (postings == 0 || postings > num_labels) return r.error("invalid postings in state");
    for (uint64_t p = 0; p < postings; ++p) {
      uint64_t label = 0, count = 0;
      if (!r.u64(label) || !r.u64(count)) return r.error();
      const bool ascending = p == 0 || label > model->post_label.back();
      if (label >= num_labels || count == 0 || !ascending) {
        return r.error("invalid postings in state");
      }
      model->post_label.push_back(static_cast<uint32_t>(label));
      model->post_count.push_back(count);
    }
    model->post_begin[t + 1] = model->post_label.size();
  }
  if (!r.at_end()) return r.error("trailing bytes in state");
  if (!strictly_ascending(texts)) return r.error("vocabulary in state is not sorted");
  model->vocabulary.assign(texts);
  finish(*model);
  model_ = std::move(model);
  return {};
}

}  // namespace mv::classify
