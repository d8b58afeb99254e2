// N-grams are never joined into strings: tokens get integer ids from one hashed vocabulary,
// and an n-gram of order k is the pair (id of its (k-1)-gram prefix, id of its last token),
// packed into one integer. Sorting those keys for candidate and reference together counts
// the clipped matches and hands out the ids of the next order in one pass.
#include "translate/bleu.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace mv::translate {
namespace {

class Vocabulary {
 public:
  void ids(const Tokens& tokens, std::vector<uint32_t>& out) {
    out.resize(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
      out[i] = map_.try_emplace(tokens[i], static_cast<uint32_t>(map_.size())).first->second;
    }
  }

 private:
  absl::flat_hash_map<std::string_view, uint32_t> map_;
};

// Clipped matches of orders 1 … orders for one pair, added into matches[k - 1].
class PairCounter {
 public:
  void count(const std::vector<uint32_t>& cand, const std::vector<uint32_t>& ref, size_t orders,
             std::vector<uint64_t>& matches) {
    prev_c_.assign(cand.begin(), cand.end());
    prev_r_.assign(ref.begin(), ref.end());
    for (size_t k = 1; k <= orders; ++k) {
      fill(keys_c_, prev_c_, cand, k);
      fill(keys_r_, prev_r_, ref, k);
      std::sort(keys_c_.begin(), keys_c_.end());
      std::sort(keys_r_.begin(), keys_r_.end());
      // Walk both sorted lists: equal keys are the same n-gram; each distinct n-gram gets the
      // next dense id, written back at its positions for the next order.
      prev_c_.resize(keys_c_.size());
      prev_r_.resize(keys_r_.size());
      uint64_t hits = 0;
      uint32_t next_id = 0;
      size_t i = 0, j = 0;
      while (i < keys_c_.size() || j < keys_r_.size()) {
        const uint64_t key = j == keys_r_.size() || (i < keys_c_.size() &&
                                                     keys_c_[i].first < keys_r_[j].first)
                                 ? keys_c_[i].first
                                 : keys_r_[j].first;
        size_t nc = 0, nr = 0;
        for (; i < keys_c_.size() && keys_c_[i].first == key; ++i, ++nc) {
          prev_c_[keys_c_[i].second] = next_id;
        }
        for (; j < keys_r_.size() && keys_r_[j].first == key; ++j, ++nr) {
          prev_r_[keys_r_[j].second] = next_id;
        }
        hits += std::min(nc, nr);
        ++next_id;
      }
      matches[k - 1] += hits;
    }
  }

 private:
  // The keys of order k: position p holds (id of the (k-1)-gram at p, token p + k - 1).
  static void fill(std::vector<std::pair<uint64_t, uint32_t>>& keys,
                   const std::vector<uint32_t>& prev, const std::vector<uint32_t>& tokens,
                   size_t k) {
    const size_t n = tokens.size() - k + 1;
    keys.resize(n);
    for (size_t p = 0; p < n; ++p) {
      const uint64_t key = k == 1 ? tokens[p] : (uint64_t{prev[p]} << 32) | tokens[p + k - 1];
      keys[p] = {key, static_cast<uint32_t>(p)};
    }
  }

  std::vector<uint32_t> prev_c_, prev_r_;
  std::vector<std::pair<uint64_t, uint32_t>> keys_c_, keys_r_;
};

double combine(uint64_t c, uint64_t r, const std::vector<uint64_t>& matches,
               const std::vector<uint64_t>& totals) {
  if (c == 0) return 0.0;
  double sum = 0.0;
  size_t orders = 0;
  for (size_t k = 0; k < matches.size(); ++k) {
    if (matches[k] == 0 || totals[k] == 0) continue;
    sum += std::log(static_cast<double>(matches[k]) / static_cast<double>(totals[k]));
    ++orders;
  }
  if (orders == 0) return 0.0;
  const double bp =
      c >= r ? 1.0 : std::exp(1.0 - static_cast<double>(r) / static_cast<double>(c));
  return bp * std::exp(sum / static_cast<double>(orders));
}

}  // namespace

double bleu_score(const Tokens& candidate, const Tokens& reference, uint64_t max_n) {
  return corpus_bleu({candidate}, {reference}, max_n);
}

double corpus_bleu(const std::vector<Tokens>& candidates, const std::vector<Tokens>& references,
                   uint64_t max_n) {
  if (candidates.empty() || candidates.size() != references.size()) return 0.0;
  // Orders beyond the longest pair never count anything, so a huge max_n costs nothing.
  size_t orders = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    orders = std::max(orders, std::min(candidates[i].size(), references[i].size()));
  }
  orders = static_cast<size_t>(std::min<uint64_t>(orders, max_n));
  std::vector<uint64_t> matches(orders, 0), totals(orders, 0);
  uint64_t c = 0, r = 0;
  Vocabulary vocabulary;
  PairCounter counter;
  std::vector<uint32_t> cand, ref;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const size_t cn = candidates[i].size(), rn = references[i].size();
    c += cn;
    r += rn;
    const size_t n = std::min({cn, rn, orders});
    if (n == 0) continue;
    vocabulary.ids(candidates[i], cand);
    vocabulary.ids(references[i], ref);
    counter.count(cand, ref, n, matches);
    for (size_t k = 1; k <= n; ++k) totals[k - 1] += cn - k + 1;
  }
  return combine(c, r, matches, totals);
}

}  // namespace mv::translate
