// TntTagger: counting, smoothing and the Viterbi search.
#include "tag/tnt.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/serial.hpp"
#include "text/unicode.hpp"

namespace mv::tag {

namespace {

using probability::SmallString;

constexpr std::string_view kStartTag = "<S>";
constexpr std::string_view kEndTag = "<E>";
constexpr std::string_view kUntrained = "NN";
constexpr size_t kMaxTags = size_t{1} << 16;
constexpr size_t kDenseTags = 512;
constexpr uint64_t kMaxLattice = uint64_t{1} << 28;
constexpr double kNegInf = -std::numeric_limits<double>::infinity();

uint32_t pair_id(size_t x, size_t y) { return static_cast<uint32_t>((x << 16) | y); }
uint64_t triple_id(size_t x, size_t y, size_t z) {
  return (static_cast<uint64_t>(x) << 32) | (static_cast<uint64_t>(y) << 16) | z;
}

probability::SeededHash fresh_hash() {
  return probability::SeededHash{probability::HashKey::from_seed(probability::fresh_seed())};
}

}  // namespace

TntTagger::TntTagger() : word_counts_(0, fresh_hash()), known_words_(0, fresh_hash()) {}

Result<void> TntTagger::train(const std::vector<TaggedSentence>& sents) {
  // The tag set first, so that a model that cannot be indexed changes nothing.
  absl::flat_hash_set<std::string_view, probability::SeededHash, probability::BytesEqual> seen;
  bool any = false;
  for (const TaggedSentence& sent : sents) {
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
  for (const TaggedSentence& sent : sents) {
    for (const auto& pair : sent) known_words_.insert(SmallString(text::to_lower(pair.first)));
  }

  std::vector<std::string> tags(seen.begin(), seen.end());
  sort_bytewise(tags);
  absl::flat_hash_map<std::string_view, uint16_t, probability::SeededHash, probability::BytesEqual>
      index;
  for (size_t i = 0; i < tags.size(); ++i) index.emplace(tags[i], static_cast<uint16_t>(i));
  const size_t t = tags.size();
  tags_ = std::move(tags);
  unigrams_.assign(t, 0);
  row_totals_.assign(t, 0);
  bigrams_.clear();
  trigrams_.clear();
  word_counts_.clear();
  total_ = 0;

  std::vector<uint16_t> seq;
  for (const TaggedSentence& sent : sents) {
    if (sent.empty()) continue;
    const uint16_t start = index.find(kStartTag)->second;
    seq.assign(2, start);
    for (const auto& [word, tag] : sent) {
      const uint16_t id = index.find(tag)->second;
      seq.push_back(id);
      WordCounts& wc = word_counts_[word];
      auto it = std::find_if(wc.begin(), wc.end(), [id](const auto& p) { return p.first == id; });
      if (it == wc.end()) {
        wc.emplace_back(id, 1);
      } else {
        ++it->second;
      }
    }
    seq.push_back(index.find(kEndTag)->second);
    for (size_t i = 2; i < seq.size(); ++i) {
      const size_t a = seq[i - 2], b = seq[i - 1], c = seq[i];
      ++unigrams_[c];
      ++bigrams_[pair_id(b, c)];
      ++trigrams_[triple_id(a, b, c)];
    }
  }
  rebuild();
  return {};
}

void TntTagger::rebuild() {
  const size_t t = tags_.size();
  total_ = 0;
  for (uint64_t c : unigrams_) total_ += c;
  row_totals_.assign(t, 0);
  for (const auto& [id, c] : bigrams_) row_totals_[id >> 16] += c;
  dense_bigrams_.clear();
  dense_p_.clear();
  dense_log_p_.clear();
  if (t <= kDenseTags) {
    dense_bigrams_.assign(t * t, 0);
    for (const auto& [id, c] : bigrams_) dense_bigrams_[(id >> 16) * t + (id & 0xFFFF)] = c;
    // transition() reads dense_p_ once it is filled, so the table is built aside first.
    std::vector<double> p(t * t), log_p(t * t);
    for (size_t x = 0; x < t; ++x) {
      for (size_t y = 0; y < t; ++y) {
        p[x * t + y] = transition(x, y);
        log_p[x * t + y] = std::log(p[x * t + y]);
      }
    }
    dense_p_ = std::move(p);
    dense_log_p_ = std::move(log_p);
  }
}

uint64_t TntTagger::bigram(size_t x, size_t y) const {
  if (!dense_bigrams_.empty()) return dense_bigrams_[x * tags_.size() + y];
  auto it = bigrams_.find(pair_id(x, y));
  return it == bigrams_.end() ? 0 : it->second;
}

uint64_t TntTagger::trigram(size_t x, size_t y, size_t z) const {
  auto it = trigrams_.find(triple_id(x, y, z));
  return it == trigrams_.end() ? 0 : it->second;
}

double TntTagger::transition(size_t x, size_t y) const {
  if (!dense_p_.empty()) return dense_p_[x * tags_.size() + y];
  const double t = static_cast<double>(tags_.size());
  if (row_totals_[x] > 0) {
    return (static_cast<double>(bigram(x, y)) + 0.5) /
           std::fma(0.5, t, static_cast<double>(row_totals_[x]));
  }
  return (static_cast<double>(unigrams_[y]) + 1.0) / (static_cast<double>(total_) + t);
}

Result<void> TntTagger::tag_words(Words words, Tags& tags) const {
  const size_t n = words.size();
  tags.resize(n);
  if (n == 0) return {};
  const size_t t = tags_.size();
  if (t == 0) {
    std::fill(tags.begin(), tags.end(), kUntrained);
    return {};
  }
  if (static_cast<uint64_t>(n) * t > kMaxLattice) {
    return value_error("sentence too long for this model: " + std::to_string(n) + " words × " +
                       std::to_string(t) + " tags exceeds " + std::to_string(kMaxLattice) +
                       " lattice cells");
  }
  const double tf = static_cast<double>(t);
  std::vector<double> emit(t), prev(t, kNegInf), cur(t);
  auto fill_emissions = [&](std::string_view word) {
    const bool known = known_words_.contains(text::to_lower(word));
    const double unseen = known ? 0.0001 : 0.001;
    for (size_t k = 0; k < t; ++k) {
      emit[k] = unigrams_[k] == 0 ? 0.0 : unseen / static_cast<double>(unigrams_[k]);
    }
    auto it = word_counts_.find(word);
    if (it == word_counts_.end()) return;
    for (const auto& [k, c] : it->second) {
      emit[k] = static_cast<double>(c) / static_cast<double>(unigrams_[k]);
    }
  };
  auto log_p = [&](size_t x, size_t y) {
    return dense_log_p_.empty() ? std::log(transition(x, y)) : dense_log_p_[x * t + y];
  };
  // K(z | x, y): the bigram estimate, blended half and half with the trigram one when the
  // bigram (y, z) was seen. The trigram's history count C(x, y) is its denominator.
  auto blended = [&](size_t x, size_t y, size_t z) {
    const double p = transition(y, z);
    if (bigram(y, z) == 0) return p;
    const double g = (static_cast<double>(trigram(x, y, z)) + 0.5) /
                     std::fma(0.5, tf, static_cast<double>(bigram(x, y)));
    return std::fma(p, 0.5, 0.5 * g);
  };

  std::vector<int32_t> back(n * t, -1);
  const size_t start = static_cast<size_t>(
      std::lower_bound(tags_.begin(), tags_.end(), kStartTag) - tags_.begin());
  fill_emissions(words[0]);
  for (size_t k = 0; k < t; ++k) {
    const double p = transition(start, k);
    if (emit[k] > 0 && p > 0) prev[k] = std::log(p) + std::log(emit[k]);
  }
  for (size_t i = 1; i < n; ++i) {
    fill_emissions(words[i]);
    int32_t* bp = &back[i * t];
    const int32_t* prev_bp = &back[(i - 1) * t];
    for (size_t k = 0; k < t; ++k) {
      cur[k] = kNegInf;
      if (!(emit[k] > 0)) continue;
      const double log_e = std::log(emit[k]);
      double best = kNegInf;
      int32_t kept = -1;
      for (size_t l = 0; l < t; ++l) {
        if (!(prev[l] > kNegInf)) continue;
        const double trans =
            i == 1 ? log_p(l, k) : std::log(blended(static_cast<size_t>(prev_bp[l]), l, k));
        const double cand = prev[l] + trans + log_e;
        if (cand > best) {
          best = cand;
          kept = static_cast<int32_t>(l);
        }
      }
      cur[k] = best;
      bp[k] = kept;
    }
    prev.swap(cur);
  }
  const size_t end = static_cast<size_t>(
      std::lower_bound(tags_.begin(), tags_.end(), kEndTag) - tags_.begin());
  double best = kNegInf;
  size_t last = 0;
  for (size_t l = 0; l < t; ++l) {
    const double cand = prev[l] + log_p(l, end);
    if (cand > best) {
      best = cand;
      last = l;
    }
  }
  for (size_t i = n; i-- > 0;) {
    tags[i] = tags_[last];
    if (i > 0) {
      const int32_t b = back[i * t + last];
      last = b < 0 ? 0 : static_cast<size_t>(b);
    }
  }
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
