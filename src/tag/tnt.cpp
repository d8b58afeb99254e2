// TntTagger: counting, smoothing and the Viterbi search.
#include "tag/tnt.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/interrupt.hpp"
#include "base/serial.hpp"
#include "text/unicode.hpp"

namespace mv::tag {

namespace {

using mv::SmallString;

constexpr std::string_view kStartTag = "<S>";
constexpr std::string_view kEndTag = "<E>";
constexpr std::string_view kUntrained = "NN";
constexpr size_t kMaxTags = size_t{1} << 16;
constexpr double kNegInf = -std::numeric_limits<double>::infinity();

uint32_t pair_id(size_t x, size_t y) { return static_cast<uint32_t>((x << 16) | y); }
uint64_t triple_id(size_t x, size_t y, size_t z) {
  return (static_cast<uint64_t>(x) << 32) | (static_cast<uint64_t>(y) << 16) | z;
}

mv::SeededHash fresh_hash() { return mv::SeededHash{mv::HashKey::from_seed(mv::fresh_seed())}; }

}  // namespace

TntTagger::TntTagger() : word_counts_(0, fresh_hash()), known_words_(0, fresh_hash()) {}

Result<void> TntTagger::train(const std::vector<TaggedSentence>& sents) {
  // Everything is counted aside and replaces the model only at the end, so a call that fails
  // (too many tags, Ctrl-C) changes nothing.
  InterruptCheck interrupt;
  // The tag set first, so that a model that cannot be indexed is refused before counting.
  absl::flat_hash_set<std::string_view, mv::SeededHash, mv::BytesEqual> seen;
  bool any = false;
  for (const TaggedSentence& sent : sents) {
    if (interrupt.stop()) return interrupted();
    if (sent.empty()) continue;
    any = true;
    for (const auto& pair : sent) seen.insert(pair.second);
  }
  if (any) {
    seen.insert(kStartTag);
    seen.insert(kEndTag);
  }
  if (seen.size() > kMaxTags) {
    return value_error("too many distinct tags: " + std::to_string(seen.size()) +
                       " with \"<S>\" and \"<E>\", but tag indices are 16-bit (at most 65,536)");
  }
  WordSet fresh_known(0, fresh_hash());  // lowercased words not known before this call
  for (const TaggedSentence& sent : sents) {
    for (const auto& pair : sent) {
      if (interrupt.stop()) return interrupted();
      std::string lower = text::to_lower(pair.first);
      if (!known_words_.contains(lower)) fresh_known.insert(SmallString(lower));
    }
  }

  std::vector<std::string> tags(seen.begin(), seen.end());
  sort_bytewise(tags);
  absl::flat_hash_map<std::string_view, uint16_t, mv::SeededHash, mv::BytesEqual> index;
  for (size_t i = 0; i < tags.size(); ++i) index.emplace(tags[i], static_cast<uint16_t>(i));
  const size_t t = tags.size();
  std::vector<uint64_t> unigrams(t, 0);
  absl::flat_hash_map<uint32_t, uint64_t> bigrams;
  absl::flat_hash_map<uint64_t, uint64_t> trigrams;
  decltype(word_counts_) word_counts(0, fresh_hash());

  std::vector<uint16_t> seq;
  for (const TaggedSentence& sent : sents) {
    if (sent.empty()) continue;
    const uint16_t start = index.find(kStartTag)->second;
    seq.assign(2, start);
    for (const auto& [word, tag] : sent) {
      if (interrupt.stop()) return interrupted();
      const uint16_t id = index.find(tag)->second;
      seq.push_back(id);
      count_id(word_counts[word], id);
    }
    seq.push_back(index.find(kEndTag)->second);
    for (size_t i = 2; i < seq.size(); ++i) {
      const size_t a = seq[i - 2], b = seq[i - 1], c = seq[i];
      ++unigrams[c];
      ++bigrams[pair_id(b, c)];
      ++trigrams[triple_id(a, b, c)];
    }
  }
  tags_ = std::move(tags);
  unigrams_ = std::move(unigrams);
  bigrams_ = std::move(bigrams);
  trigrams_ = std::move(trigrams);
  word_counts_ = std::move(word_counts);
  for (const SmallString& word : fresh_known) known_words_.insert(word);
  rebuild();
  return {};
}

void TntTagger::rebuild() {
  const size_t t = tags_.size();
  total_ = 0;
  for (uint64_t c : unigrams_) total_ += c;
  row_totals_.assign(t, 0);
  for (const auto& [id, c] : bigrams_) row_totals_[id >> 16] += c;
  start_p_.assign(t, 0.0);
  end_log_p_.assign(t, 0.0);
  unseen_log_p_.assign(t, 0.0);
  rowless_log_p_.assign(t, 0.0);
  incoming_.assign(t, {});
  for (int known = 0; known < 2; ++known) {
    unseen_emit_[known].clear();
    unseen_log_emit_[known].clear();
  }
  if (t == 0) return;
  const size_t start =
      static_cast<size_t>(std::lower_bound(tags_.begin(), tags_.end(), kStartTag) - tags_.begin());
  const size_t end =
      static_cast<size_t>(std::lower_bound(tags_.begin(), tags_.end(), kEndTag) - tags_.begin());
  const double tf = static_cast<double>(t);
  start_index_ = start < t && tags_[start] == kStartTag ? start : t;
  end_index_ = end < t && tags_[end] == kEndTag ? end : t;
  for (int known = 0; known < 2; ++known) {
    const double unseen = known ? 0.0001 : 0.001;
    unseen_emit_[known].assign(t, 0.0);
    unseen_log_emit_[known].assign(t, kNegInf);
    for (size_t k = 0; k < t; ++k) {
      // The start and end symbols are never the tag of a word.
      if (unigrams_[k] == 0 || k == start_index_ || k == end_index_) continue;
      unseen_emit_[known][k] = unseen / static_cast<double>(unigrams_[k]);
      unseen_log_emit_[known][k] = std::log(unseen_emit_[known][k]);
    }
  }
  for (size_t k = 0; k < t; ++k) {
    start_p_[k] = transition(start, k);
    end_log_p_[k] = std::log(transition(k, end));
    // The same expressions as transition() for a pair with C(l, k) = 0, so that the values
    // are identical to the bit.
    if (row_totals_[k] > 0) {
      unseen_log_p_[k] = std::log(0.5 / std::fma(0.5, tf, static_cast<double>(row_totals_[k])));
    }
    rowless_log_p_[k] =
        std::log((static_cast<double>(unigrams_[k]) + 1.0) / (static_cast<double>(total_) + tf));
  }
  for (const auto& [id, c] : bigrams_) {
    const size_t x = id >> 16, y = id & 0xFFFF;
    const double p = transition(x, y);
    incoming_[y].push_back(Seen{static_cast<uint16_t>(x), c, p, std::log(p), 0, 0});
  }
  for (auto& in : incoming_) {
    std::sort(in.begin(), in.end(), [](const Seen& a, const Seen& b) { return a.from < b.from; });
  }
  // Triples grouped by their last two tags, in the order of incoming_.
  std::vector<std::pair<uint64_t, uint64_t>> sorted(trigrams_.begin(), trigrams_.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    const uint64_t ka = (a.first & 0xFFFF) << 32 | ((a.first >> 16) & 0xFFFF) << 16 | a.first >> 32;
    const uint64_t kb = (b.first & 0xFFFF) << 32 | ((b.first >> 16) & 0xFFFF) << 16 | b.first >> 32;
    return ka < kb;  // by z, then y, then x
  });
  triples_.clear();
  triples_.reserve(sorted.size());
  size_t j = 0;
  for (size_t z = 0; z < t; ++z) {
    for (Seen& e : incoming_[z]) {
      // Triples (x, y, z) whose pair (y, z) is not seen in a forged state are never read.
      while (j < sorted.size() &&
             ((sorted[j].first & 0xFFFF) < z ||
              ((sorted[j].first & 0xFFFF) == z && ((sorted[j].first >> 16) & 0xFFFF) < e.from))) {
        ++j;
      }
      e.triples_begin = triples_.size();
      while (j < sorted.size() && (sorted[j].first & 0xFFFF) == z &&
             ((sorted[j].first >> 16) & 0xFFFF) == e.from) {
        triples_.emplace_back(static_cast<uint16_t>(sorted[j].first >> 32), sorted[j].second);
        ++j;
      }
      e.triples_end = triples_.size();
    }
  }
}

uint64_t TntTagger::seen_bigram(size_t x, size_t y) const {
  const auto& in = incoming_[y];
  auto it = std::lower_bound(in.begin(), in.end(), x,
                             [](const Seen& e, size_t from) { return e.from < from; });
  return it != in.end() && it->from == x ? it->count : 0;
}

uint64_t TntTagger::seen_trigram(const Seen& yz, size_t x) const {
  const auto begin = triples_.begin() + static_cast<ptrdiff_t>(yz.triples_begin);
  const auto end = triples_.begin() + static_cast<ptrdiff_t>(yz.triples_end);
  auto it = std::lower_bound(begin, end, x, [](const auto& e, size_t w) { return e.first < w; });
  return it != end && it->first == x ? it->second : 0;
}

uint64_t TntTagger::bigram(size_t x, size_t y) const {
  auto it = bigrams_.find(pair_id(x, y));
  return it == bigrams_.end() ? 0 : it->second;
}

double TntTagger::transition(size_t x, size_t y) const {
  const double t = static_cast<double>(tags_.size());
  if (row_totals_[x] > 0) {
    return (static_cast<double>(bigram(x, y)) + 0.5) /
           std::fma(0.5, t, static_cast<double>(row_totals_[x]));
  }
  return (static_cast<double>(unigrams_[y]) + 1.0) / (static_cast<double>(total_) + t);
}

uint64_t TntTagger::decode_steps() const {
  const uint64_t t = tags_.size();
  return t * (static_cast<uint64_t>(std::bit_width(t)) + 1) + bigrams_.size() + 1;
}

namespace {

// Candidates (score, tag index) sorted by score descending, then index ascending, with the
// lowest index among the first j + 1 entries at min_index[j].
//
// The Viterbi step scores a previous tag l for the next tag k as f_k(score[l]) with f_k
// monotone (adding the same constants in the same order, each sum rounded), and keeps the
// highest value, the lowest l on ties. Rounding is monotone, so the l whose f_k ties with the
// best one are exactly a leading run of this order: one binary search finds that run and
// min_index gives its lowest tag, exactly the one a scan over every l would keep.
class RankedScores {
 public:
  void build(std::vector<std::pair<double, uint32_t>>& entries) {
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    scores_.resize(entries.size());
    min_index_.resize(entries.size());
    uint32_t lowest = std::numeric_limits<uint32_t>::max();
    for (size_t j = 0; j < entries.size(); ++j) {
      scores_[j] = entries[j].first;
      lowest = std::min(lowest, entries[j].second);
      min_index_[j] = lowest;
    }
  }
  bool empty() const { return scores_.empty(); }

  // Returns the best f(score) and the lowest index that reaches it. Runs of ties are short
  // as a rule, so the search gallops from the front before it bisects.
  template <class F>
  std::pair<double, uint32_t> best(F f) const {
    const double top = f(scores_[0]);
    size_t lo = 1, hi = scores_.size();  // the run of ties is [0, lo) once lo == hi
    for (size_t step = 1; lo < hi; step *= 2) {
      const size_t probe = std::min(hi - 1, lo + step - 1);
      if (f(scores_[probe]) != top) {
        hi = probe;
        break;
      }
      lo = probe + 1;
    }
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (f(scores_[mid]) == top) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return {top, min_index_[lo - 1]};
  }

 private:
  std::vector<double> scores_;
  std::vector<uint32_t> min_index_;
};

}  // namespace

Result<void> TntTagger::tag_words(Words words, Tags& tags) const {
  const size_t n = words.size();
  tags.resize(n);
  if (n == 0) return {};
  const size_t t = tags_.size();
  if (t == 0) {
    std::fill(tags.begin(), tags.end(), kUntrained);
    return {};
  }
  // The bound on steps also bounds the lattice: a word takes more steps than there are tags.
  const uint64_t steps = decode_steps();
  if (static_cast<uint64_t>(n) > kMaxDecodeSteps / steps) {
    return value_error("sentence too long for this model: decoding " + std::to_string(n) +
                       " words over " + std::to_string(t) + " tags (" +
                       std::to_string(bigrams_.size()) + " tag pairs seen) takes " +
                       std::to_string(steps) + " steps a word, more than the limit of " +
                       std::to_string(kMaxDecodeSteps) + " steps a sentence");
  }
  const double tf = static_cast<double>(t);
  std::vector<double> emit(t), log_emit(t), prev(t, kNegInf), cur(t);
  // E(k, w) and its logarithm for every tag k: the estimates for words not seen with k come
  // precomputed, the counts of w are filled in over them.
  auto fill_emissions = [&](std::string_view word) {
    const int known = known_words_.contains(text::to_lower(word)) ? 1 : 0;
    emit = unseen_emit_[known];
    log_emit = unseen_log_emit_[known];
    auto it = word_counts_.find(word);
    if (it == word_counts_.end()) return;
    for (const auto& [k, c] : it->second) {
      if (k == start_index_ || k == end_index_) continue;
      emit[k] = static_cast<double>(c) / static_cast<double>(unigrams_[k]);
      log_emit[k] = std::log(emit[k]);
    }
  };

  // Back pointers fit 16 bits (at most 65,536 tags). A cell without any candidate, read as
  // tag 0 when backtracking, is stored as 0.
  std::vector<uint16_t> back(n * t, 0);
  fill_emissions(words[0]);
  for (size_t k = 0; k < t; ++k) {
    const double p = start_p_[k];
    if (emit[k] > 0 && p > 0) prev[k] = std::log(p) + log_emit[k];
  }
  // For each word, every previous tag l with a score falls in one of three groups for the
  // next tag k: (l, k) seen in training, scored one by one; l with a row (R(l) > 0) and (l, k)
  // not seen, whose transition ln P(k | l) does not depend on k; and l without a row, whose
  // transition ln P(k | l) does not depend on l. The seen pairs also stand in the second
  // group with the unseen estimate 0.5 / D, which is always below their own ((C + 0.5) / D
  // with C >= 1, or at least half of it once blended with the trigram term), so they can tie
  // there only where they truly tie: the best value and its lowest tag are those of a scan
  // over every l.
  std::vector<std::pair<double, uint32_t>> entries;
  RankedScores with_row, without_row;
  std::vector<double> history(t);  // 0.5·T + C(x, l) for l's best predecessor x
  InterruptCheck interrupt(64);
  for (size_t i = 1; i < n; ++i) {
    fill_emissions(words[i]);
    const uint16_t* prev_bp = &back[(i - 1) * t];
    entries.clear();
    for (size_t l = 0; l < t; ++l) {
      if (prev[l] > kNegInf && row_totals_[l] > 0) {
        entries.emplace_back(prev[l] + unseen_log_p_[l], static_cast<uint32_t>(l));
      }
    }
    with_row.build(entries);
    entries.clear();
    for (size_t l = 0; l < t; ++l) {
      if (prev[l] > kNegInf && row_totals_[l] == 0) {
        entries.emplace_back(prev[l], static_cast<uint32_t>(l));
      }
    }
    without_row.build(entries);
    if (i >= 2) {
      for (size_t l = 0; l < t; ++l) {
        if (prev[l] > kNegInf) {
          history[l] = std::fma(0.5, tf, static_cast<double>(seen_bigram(prev_bp[l], l)));
        }
      }
    }
    uint16_t* bp = &back[i * t];
    for (size_t k = 0; k < t; ++k) {
      if (interrupt.stop()) return interrupted();
      cur[k] = kNegInf;
      if (!(emit[k] > 0)) continue;
      const double log_e = log_emit[k];
      double best = kNegInf;
      int64_t kept = -1;
      auto consider = [&](double value, int64_t l) {
        if (value > best || (value == best && l < kept)) {
          best = value;
          kept = l;
        }
      };
      if (!with_row.empty()) {
        auto [value, l] = with_row.best([log_e](double s) { return s + log_e; });
        consider(value, l);
      }
      if (!without_row.empty()) {
        const double trans = rowless_log_p_[k];
        auto [value, l] = without_row.best([trans, log_e](double s) { return s + trans + log_e; });
        consider(value, l);
      }
      for (const Seen& e : incoming_[k]) {
        const size_t l = e.from;
        if (!(prev[l] > kNegInf)) continue;
        double trans = e.log_p;
        if (i >= 2) {
          // K(k | x, l) = 0.5·P(k | l) + 0.5·G, G the trigram estimate over its history C(x, l).
          const double g = (static_cast<double>(seen_trigram(e, prev_bp[l])) + 0.5) / history[l];
          trans = std::log(std::fma(e.p, 0.5, 0.5 * g));
        }
        consider(prev[l] + trans + log_e, static_cast<int64_t>(l));
      }
      cur[k] = best;
      bp[k] = kept < 0 ? 0 : static_cast<uint16_t>(kept);
    }
    prev.swap(cur);
  }
  viterbi_path(prev, end_log_p_, back, tags_, tags);
  return {};
}

std::string TntTagger::state() const {
  ByteWriter w;
  w.u64(tags_.size());
  for (const std::string& tag : tags_) w.str(tag);
  for (uint64_t c : unigrams_) w.u64(c);
  w.u64(bigrams_.size());
  for (const auto& [id, c] : bigrams_) {
    w.u64(id);
    w.u64(c);
  }
  w.u64(trigrams_.size());
  for (const auto& [id, c] : trigrams_) {
    w.u64(id);
    w.u64(c);
  }
  w.u64(word_counts_.size());
  for (const auto& [word, counts] : word_counts_) {
    w.str(word.view());
    w.u64(counts.size());
    for (const auto& [k, c] : counts) {
      w.u64(k);
      w.u64(c);
    }
  }
  w.u64(known_words_.size());
  for (const SmallString& word : known_words_) w.str(word.view());
  return std::move(w).take();
}

Result<void> TntTagger::restore(std::string_view state) {
  ByteReader r(state);
  uint64_t t;
  if (!r.count(t, 1)) return r.error();
  if (t > kMaxTags) return r.error("invalid tag list in state");
  std::vector<std::string> tags(static_cast<size_t>(t));
  for (std::string& tag : tags) {
    if (!r.str(tag)) return r.error();
  }
  if (!std::is_sorted(tags.begin(), tags.end()) ||
      std::adjacent_find(tags.begin(), tags.end()) != tags.end() ||
      (t > 0 && (!std::binary_search(tags.begin(), tags.end(), kStartTag) ||
                 !std::binary_search(tags.begin(), tags.end(), kEndTag)))) {
    return r.error("invalid tag list in state");
  }
  std::vector<uint64_t> unigrams(static_cast<size_t>(t));
  for (uint64_t& c : unigrams) {
    if (!r.u64(c)) return r.error();
  }
  uint64_t n;
  absl::flat_hash_map<uint32_t, uint64_t> bigrams;
  if (!r.count(n, 2)) return r.error();
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t id, c;
    if (!r.u64(id) || !r.u64(c)) return r.error();
    if ((id >> 16) >= t || (id & 0xFFFF) >= t) return r.error("invalid tag index in state");
    if (c == 0) return r.error("invalid count in state");
    bigrams[static_cast<uint32_t>(id)] = c;
  }
  absl::flat_hash_map<uint64_t, uint64_t> trigrams;
  if (!r.count(n, 2)) return r.error();
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t id, c;
    if (!r.u64(id) || !r.u64(c)) return r.error();
    if ((id >> 32) >= t || ((id >> 16) & 0xFFFF) >= t || (id & 0xFFFF) >= t) {
      return r.error("invalid tag index in state");
    }
    if (c == 0) return r.error("invalid count in state");
    trigrams[id] = c;
  }
  decltype(word_counts_) word_counts(0, fresh_hash());
  if (!r.count(n, 2)) return r.error();
  for (uint64_t i = 0; i < n; ++i) {
    std::string_view word;
    uint64_t m;
    if (!r.str(word) || !r.count(m, 2)) return r.error();
    WordCounts wc;
    for (uint64_t j = 0; j < m; ++j) {
      uint64_t k, c;
      if (!r.u64(k) || !r.u64(c)) return r.error();
      if (k >= t || unigrams[k] == 0) return r.error("invalid tag index in state");
      if (c == 0) return r.error("invalid count in state");
      wc.emplace_back(static_cast<uint16_t>(k), c);
    }
    word_counts[SmallString(word)] = std::move(wc);
  }
  decltype(known_words_) known(0, fresh_hash());
  if (!r.count(n, 1)) return r.error();
  for (uint64_t i = 0; i < n; ++i) {
    std::string_view word;
    if (!r.str(word)) return r.error();
    known.insert(SmallString(word));
  }
  if (!r.at_end()) return r.error("trailing bytes in state");
  // Training never makes a total that does not fit 64 bits; estimates need N and every R(x).
  uint64_t sum = 0;
  for (uint64_t c : unigrams) {
    if (__builtin_add_overflow(sum, c, &sum)) return r.error("invalid count in state");
  }
  std::vector<uint64_t> rows(static_cast<size_t>(t), 0);
  for (const auto& [id, c] : bigrams) {
    if (__builtin_add_overflow(rows[id >> 16], c, &rows[id >> 16])) {
      return r.error("invalid count in state");
    }
  }
  tags_ = std::move(tags);
  unigrams_ = std::move(unigrams);
  bigrams_ = std::move(bigrams);
  trigrams_ = std::move(trigrams);
  word_counts_ = std::move(word_counts);
  known_words_ = std::move(known);
  rebuild();
  return {};
}

}  // namespace mv::tag
