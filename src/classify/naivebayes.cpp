// Multinomial Naive Bayes: counting from interned ids, the log tables, scoring and the saved
// state.
#include "classify/naivebayes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <tuple>

#include "absl/container/flat_hash_map.h"
#include "absl/container/inlined_vector.h"
#include "base/interrupt.hpp"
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
    m.log_priors[l] = std::log(static_cast<double>(m.label_counts[l]) / static_cast<double>(n));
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

// The records of show_most_informative_features, best first, without scoring each one.
//
// A record (t, l1, l2) scores |ln P(t | l1) - ln P(t | l2)|, and the records are listed by score,
// ties in (t, l1, l2) order. Every record of one token and one score names the same token, and
// such records come out together, so the result is fixed by how many records each (score,
// token) level holds. A token's row ln P(t | .) is the labels' unseen values except at the few
// labels seen with the token, so its distinct values are the unseen values (shared by all rows)
// with a few changes. The scores of a row are differences of its distinct values: each token
// walks them from the largest down (a frontier over the sorted values from both ends), and a
// heap over the tokens takes the levels best first, the lower token first on equal scores. The
// cost is that of the levels listed, not of every record:
//   3,000 labels and 3,000 tokens hold 13.5 billion records; the best 5 need a few thousand
//   steps.
class InformativeRanker {
 public:
  explicit InformativeRanker(const NaiveBayesModel& m) : m_(m) {
    const size_t num_labels = m.labels.size();
    std::vector<uint32_t> order(num_labels);
    for (size_t l = 0; l < num_labels; ++l) order[l] = static_cast<uint32_t>(l);
    // Unseen values are finite or -inf (alpha / D with alpha >= 0, D > 0): never NaN.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return m.log_unseen[a] < m.log_unseen[b]; });
    group_of_.resize(num_labels);
    for (uint32_t l : order) {
      const double v = m.log_unseen[l];
      if (group_value_.empty() || group_value_.back() != v) {
        group_value_.push_back(v);
        group_size_.push_back(0);
      }
      ++group_size_.back();
      group_of_[l] = static_cast<uint32_t>(group_value_.size() - 1);
    }
    for (uint64_t size : group_size_) zero_base_ += pairs_of(size);
  }

  // Calls emit(token, copies) for the best `keep` records (at most the number there are),
  // level by level. Fails only when a signal handler raised.
  template <class Emit>
  Result<void> run(uint64_t keep, InterruptCheck& interrupt, Emit&& emit) {
    const size_t num_tokens = m_.vocabulary.size();
    std::vector<Level> heap;
    heap.reserve(num_tokens);
    Row scratch;
    for (size_t t = 0; t < num_tokens; ++t) {
      if (interrupt.stop()) return interrupted();
      fill(t, scratch);
      const Distinct* low = at_low(scratch, 0);
      const Distinct* high = at_high(scratch, 0);
      // A row of one value has only records of score 0.
      const double top = low->value < high->value ? high->value - low->value : 0.0;
      heap.push_back({top, static_cast<uint32_t>(t)});
    }
    std::make_heap(heap.begin(), heap.end(), later);
    absl::flat_hash_map<uint32_t, std::unique_ptr<Row>> rows;
    uint64_t need = keep;
    while (need > 0 && !heap.empty()) {
      if (interrupt.stop()) return interrupted();
      std::pop_heap(heap.begin(), heap.end(), later);
      const Level level = heap.back();
      heap.pop_back();
      std::unique_ptr<Row>& row = rows[level.token];
      if (!row) {
        row = std::make_unique<Row>();
        fill(level.token, *row);
        push(*row, 0, 0);
      }
      uint64_t count = 0;
      if (level.score > 0) {
        count = take_level(*row, level.score, need);
      } else {
        count = zero_level(*row);
      }
      const uint64_t copies = std::min(count, need);
      emit(level.token, copies);
      need -= copies;
      if (need == 0) break;
      if (level.score > 0 && !row->frontier.empty()) {
        heap.push_back({row->frontier.front().score, level.token});
      } else if (level.score > 0 && zero_level(*row) > 0) {
        heap.push_back({0.0, level.token});
      } else {
        rows.erase(level.token);
        continue;
      }
      std::push_heap(heap.begin(), heap.end(), later);
    }
    return {};
  }

 private:
  // A distinct value of a row and how many labels hold it.
  struct Distinct {
    double value;
    uint64_t size;
  };
  // A pair of distinct values: the i-th smallest and the j-th largest, and their difference.
  struct Pair {
    double score;
    uint32_t i, j;
  };
  // The next level of a token: its best score not yet listed.
  struct Level {
    double score;
    uint32_t token;
  };
  // What one token's row needs: its seen labels and the distinct values found from both ends.
  struct Row {
    std::vector<std::pair<double, uint32_t>> seen;     // (value, label) by value, then label
    std::vector<std::pair<uint32_t, uint32_t>> taken;  // (group, its labels in seen), by group
    std::vector<Distinct> low, high;
    size_t up_group = 0, up_seen = 0;      // next candidates from below
    size_t down_group = 0, down_seen = 0;  // one past the next candidates from above
    std::vector<Pair> frontier;            // heap, largest score on top
  };

  static uint64_t pairs_of(uint64_t size) { return size < 2 ? 0 : size * (size - 1) / 2; }
  // Heap orders: the largest score on top; for levels, the lower token first on ties.
  static bool later(const Level& a, const Level& b) {
    return a.score < b.score || (a.score == b.score && a.token > b.token);
  }
  static bool smaller(const Pair& a, const Pair& b) { return a.score < b.score; }

  void fill(size_t t, Row& row) const {
    row.seen.clear();
    row.taken.clear();
    row.low.clear();
    row.high.clear();
    row.frontier.clear();
    for (size_t p = m_.post_begin[t]; p < m_.post_begin[t + 1]; ++p) {
      row.seen.emplace_back(m_.post_log[p], m_.post_label[p]);
      row.taken.emplace_back(group_of_[m_.post_label[p]], 1);
    }
    std::sort(row.seen.begin(), row.seen.end());
    std::sort(row.taken.begin(), row.taken.end());
    size_t w = 0;
    for (size_t r = 0; r < row.taken.size(); ++r) {
      if (w > 0 && row.taken[w - 1].first == row.taken[r].first) {
        ++row.taken[w - 1].second;
      } else {
        row.taken[w++] = row.taken[r];
      }
    }
    row.taken.resize(w);
    row.up_group = row.up_seen = 0;
    row.down_group = group_value_.size();
    row.down_seen = row.seen.size();
  }

  // The labels of group g whose value the token did not change.
  uint64_t remaining(const Row& row, size_t g) const {
    auto it = std::lower_bound(row.taken.begin(), row.taken.end(),
                               std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(g), 0});
    const uint64_t taken = it != row.taken.end() && it->first == g ? it->second : 0;
    return group_size_[g] - taken;
  }

  // The next distinct value from below, or false when there is none.
  bool next_up(Row& row, Distinct& out) const {
    while (row.up_group < group_value_.size() && remaining(row, row.up_group) == 0) {
      ++row.up_group;
    }
    const bool has_group = row.up_group < group_value_.size();
    const bool has_seen = row.up_seen < row.seen.size();
    if (!has_group && !has_seen) return false;
    const bool group_first =
        !has_seen || (has_group && group_value_[row.up_group] <= row.seen[row.up_seen].first);
    const double v = group_first ? group_value_[row.up_group] : row.seen[row.up_seen].first;
    out = {v, 0};
    if (has_group && group_value_[row.up_group] == v) out.size += remaining(row, row.up_group++);
    while (row.up_seen < row.seen.size() && row.seen[row.up_seen].first == v) {
      ++out.size;
      ++row.up_seen;
    }
    return true;
  }

  // The next distinct value from above, or false when there is none.
  bool next_down(Row& row, Distinct& out) const {
    while (row.down_group > 0 && remaining(row, row.down_group - 1) == 0) --row.down_group;
    const bool has_group = row.down_group > 0;
    const bool has_seen = row.down_seen > 0;
    if (!has_group && !has_seen) return false;
    const bool group_first = !has_seen || (has_group && group_value_[row.down_group - 1] >=
                                                            row.seen[row.down_seen - 1].first);
    const double v =
        group_first ? group_value_[row.down_group - 1] : row.seen[row.down_seen - 1].first;
    out = {v, 0};
    if (has_group && group_value_[row.down_group - 1] == v) {
      out.size += remaining(row, --row.down_group);
    }
    while (row.down_seen > 0 && row.seen[row.down_seen - 1].first == v) {
      ++out.size;
      --row.down_seen;
    }
    return true;
  }

  // The i-th smallest (up) or largest distinct value, or nullptr past the last.
  const Distinct* at(Row& row, size_t i, bool up) const {
    std::vector<Distinct>& found = up ? row.low : row.high;
    Distinct d;
    while (found.size() <= i) {
      if (!(up ? next_up(row, d) : next_down(row, d))) return nullptr;
      found.push_back(d);
    }
    return &found[i];
  }
  const Distinct* at_low(Row& row, size_t i) const { return at(row, i, true); }
  const Distinct* at_high(Row& row, size_t j) const { return at(row, j, false); }

  // Adds the pair (i-th smallest, j-th largest) to the frontier when the first is smaller.
  // Every pair of distinct values is reached once: (i, j) leads to (i, j + 1), and (i, 0) also
  // to (i + 1, 0). A pair's score is at most its parent's, and a pair that is not below holds
  // none below it either.
  void push(Row& row, size_t i, size_t j) const {
    const Distinct* low = at_low(row, i);
    const Distinct* high = at_high(row, j);
    if (!low || !high || !(low->value < high->value)) return;
    row.frontier.push_back(
        {high->value - low->value, static_cast<uint32_t>(i), static_cast<uint32_t>(j)});
    std::push_heap(row.frontier.begin(), row.frontier.end(), smaller);
  }

  // Counts the records of score `score` (the frontier's top), taking their pairs off the
  // frontier; stops early once `need` are counted.
  uint64_t take_level(Row& row, double score, uint64_t need) const {
    uint64_t count = 0;
    while (!row.frontier.empty() && row.frontier.front().score == score && count < need) {
      std::pop_heap(row.frontier.begin(), row.frontier.end(), smaller);
      const Pair p = row.frontier.back();
      row.frontier.pop_back();
      // Both sizes are at most 2^32, so the sum stays below 2^64 while count < need.
      count += row.low[p.i].size * row.high[p.j].size;
      push(row, p.i, p.j + 1);
      if (p.j == 0) push(row, p.i + 1, 0);
    }
    return count;
  }

  // Counts the records of score 0: the pairs of labels that share a value.
  uint64_t zero_level(const Row& row) const {
    uint64_t count = zero_base_;
    // Groups whose size the token changed, and the values only its seen labels hold.
    absl::InlinedVector<uint32_t, 8> changed;
    for (const auto& [g, taken] : row.taken) changed.push_back(g);
    for (size_t r = 0; r < row.seen.size();) {
      const double v = row.seen[r].first;
      uint64_t size = 0;
      for (; r < row.seen.size() && row.seen[r].first == v; ++r) ++size;
      auto it = std::lower_bound(group_value_.begin(), group_value_.end(), v);
      if (it != group_value_.end() && *it == v) {
        const auto g = static_cast<uint32_t>(it - group_value_.begin());
        size += remaining(row, g);
        changed.push_back(g);
        count += pairs_of(size);
        count -= pairs_of(remaining(row, g));  // counted with the group below
      } else {
        count += pairs_of(size);
      }
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (uint32_t g : changed) {
      count -= pairs_of(group_size_[g]);
      count += pairs_of(remaining(row, g));
    }
    return count;
  }

  const NaiveBayesModel& m_;
  std::vector<double> group_value_;  // the distinct unseen values, ascending
  std::vector<uint64_t> group_size_;
  std::vector<uint32_t> group_of_;  // label => group
  uint64_t zero_base_ = 0;          // pairs of labels with equal unseen values
};

}  // namespace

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
  InterruptCheck interrupt;
  Interner tokens;
  absl::flat_hash_map<uint64_t, uint32_t> pair_tokens;
  std::vector<uint32_t> occurrence(num_pairs);
  std::string text;
  for (size_t i = 0; i < num_pairs; ++i) {
    if (interrupt.stop()) return interrupted();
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
      if (interrupt.stop()) return interrupted();
      const size_t l = label_rank[set.example_labels_[e]];
      for (size_t p = set.offsets_[e]; p < set.offsets_[e + 1]; ++p) {
        ++counts[occurrence[p] * num_labels + l];
      }
    }
    for (size_t r = 0; r < num_tokens; ++r) {
      if (interrupt.stop()) return interrupted();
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
      if (interrupt.stop()) return interrupted();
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

Result<std::vector<std::string_view>> NaiveBayesClassifier::most_informative_features(
    uint64_t n) const {
  std::vector<std::string_view> out;
  if (!model_ || n == 0) return out;
  const NaiveBayesModel& m = *model_;
  const uint64_t num_labels = m.labels.size();
  const uint64_t num_tokens = m.vocabulary.size();
  if (num_labels < 2 || num_tokens == 0) return out;
  // There are V * L (L - 1) / 2 records; the product can pass 64 bits.
  const unsigned __int128 records =
      static_cast<unsigned __int128>(num_tokens) * num_labels * (num_labels - 1) / 2;
  const uint64_t keep =
      records < n ? static_cast<uint64_t>(records) : n;  // records < n fits 64 bits
  if (keep > kMaxInformative) {
    return value_error("show_most_informative_features lists at most " +
                       std::to_string(kMaxInformative) + " records; n = " + std::to_string(n) +
                       " asks for more");
  }
  InterruptCheck interrupt;
  InformativeRanker ranker(m);
  out.reserve(static_cast<size_t>(keep));
  MV_RETURN_IF_ERROR(ranker.run(keep, interrupt, [&](size_t t, uint64_t copies) {
    out.insert(out.end(), static_cast<size_t>(copies), m.vocabulary.at(t));
  }));
  return out;
}

// State: flag trained; alpha; labels (text, count); tokens (text, postings (label, count)).
std::string NaiveBayesClassifier::state() const {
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

Result<void> NaiveBayesClassifier::restore(std::string_view state) {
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
  // Each label's token total T must fit 64 bits, as it does for any trained model.
  std::vector<uint64_t> totals(num_labels, 0);
  for (uint64_t t = 0; t < num_tokens; ++t) {
    uint64_t postings = 0;
    if (!r.str(texts[t]) || !r.count(postings, 2)) return r.error();
    if (postings == 0 || postings > num_labels) return r.error("invalid postings in state");
    for (uint64_t p = 0; p < postings; ++p) {
      uint64_t label = 0, count = 0;
      if (!r.u64(label) || !r.u64(count)) return r.error();
      const bool ascending = p == 0 || label > model->post_label.back();
      if (label >= num_labels || count == 0 || !ascending ||
          __builtin_add_overflow(totals[label], count, &totals[label])) {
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
