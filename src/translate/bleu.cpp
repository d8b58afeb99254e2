// N-grams are never joined into strings: tokens get integer ids from one hashed vocabulary,
// and an n-gram of order k is the pair (id of its (k-1)-gram prefix, id of its last token),
// packed into one integer. Sorting those keys for candidate and reference together counts
// the clipped matches and hands out the ids of the next order in one pass.
#include "translate/bleu.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/interner.hpp"
#include "base/interrupt.hpp"

namespace mv::translate {
namespace {

// The positions sorted so far, against a budget that grows with the input: every order of
// every pair costs its live positions. The first orders of any input fit; only long shared
// passages compared at many orders run out.
class Work {
 public:
  explicit Work(uint64_t tokens) : budget_(kBleuWorkBase + kBleuWorkPerToken * tokens) {}
  Result<void> charge(uint64_t positions) {
    if (interrupt_.stop()) return interrupted();
    used_ += positions;
    if (used_ > budget_) {
      return value_error("BLEU work limit: more than " + std::to_string(budget_) +
                         " n-gram positions to compare (" + std::to_string(kBleuWorkBase) + " + " +
                         std::to_string(kBleuWorkPerToken) +
                         " per token); long shared passages need a smaller max_n");
    }
    return {};
  }

 private:
  uint64_t budget_;
  uint64_t used_ = 0;
  InterruptCheck interrupt_{16};
};

// Clipped matches of orders 1 … orders for one pair, added into matches[k - 1].
//
// Only an n-gram found on both sides can match, and only such an n-gram extends to a matching
// (n+1)-gram, so each order keeps just the positions whose n-gram both sides hold: the work
// follows the shared n-grams, and counting stops at the first order without one. Long shared
// passages with a large max_n still cost their length squared, which `work` counts.
class PairCounter {
 public:
  Result<void> count(const std::vector<uint32_t>& cand, const std::vector<uint32_t>& ref,
                     size_t orders, std::vector<uint64_t>& matches, Work& work) {
    live_c_.resize(cand.size());
    live_r_.resize(ref.size());
    for (size_t p = 0; p < cand.size(); ++p) live_c_[p] = static_cast<uint32_t>(p);
    for (size_t p = 0; p < ref.size(); ++p) live_r_[p] = static_cast<uint32_t>(p);
    prev_c_.assign(cand.size(), 0);
    prev_r_.assign(ref.size(), 0);
    for (size_t k = 1; k <= orders && !live_c_.empty() && !live_r_.empty(); ++k) {
      fill(keys_c_, live_c_, prev_c_, cand, k);
      fill(keys_r_, live_r_, prev_r_, ref, k);
      MV_RETURN_IF_ERROR(work.charge(keys_c_.size() + keys_r_.size()));
      std::sort(keys_c_.begin(), keys_c_.end());
      std::sort(keys_r_.begin(), keys_r_.end());
      // Walk both sorted lists: equal keys are the same n-gram. An n-gram both sides hold gets
      // the next dense id, written back at its positions, which stay for the next order.
      live_c_.clear();
      live_r_.clear();
      uint64_t hits = 0;
      uint32_t next_id = 0;
      size_t i = 0, j = 0;
      while (i < keys_c_.size() && j < keys_r_.size()) {
        const uint64_t a = keys_c_[i].first, b = keys_r_[j].first;
        if (a < b) {
          ++i;
          continue;
        }
        if (b < a) {
          ++j;
          continue;
        }
        size_t nc = 0, nr = 0;
        for (; i < keys_c_.size() && keys_c_[i].first == a; ++i, ++nc) {
          prev_c_[keys_c_[i].second] = next_id;
          live_c_.push_back(keys_c_[i].second);
        }
        for (; j < keys_r_.size() && keys_r_[j].first == a; ++j, ++nr) {
          prev_r_[keys_r_[j].second] = next_id;
          live_r_.push_back(keys_r_[j].second);
        }
        hits += std::min(nc, nr);
        ++next_id;
      }
      matches[k - 1] += hits;
    }
    return {};
  }

 private:
  // The keys of order k at the live positions that still have k tokens: position p holds (id
  // of the (k-1)-gram at p, token p + k - 1), or the token itself for k = 1.
  static void fill(std::vector<std::pair<uint64_t, uint32_t>>& keys,
                   const std::vector<uint32_t>& live, const std::vector<uint32_t>& prev,
                   const std::vector<uint32_t>& tokens, size_t k) {
    keys.clear();
    for (uint32_t p : live) {
      if (p + k > tokens.size()) continue;
      const uint64_t key = k == 1 ? tokens[p] : (uint64_t{prev[p]} << 32) | tokens[p + k - 1];
      keys.emplace_back(key, p);
    }
  }

  std::vector<uint32_t> live_c_, live_r_;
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
  const double bp = c >= r ? 1.0 : std::exp(1.0 - static_cast<double>(r) / static_cast<double>(c));
  return bp * std::exp(sum / static_cast<double>(orders));
}

}  // namespace

Result<double> bleu_score(const Tokens& candidate, const Tokens& reference, uint64_t max_n) {
  return corpus_bleu({candidate}, {reference}, max_n);
}

Result<double> corpus_bleu(const std::vector<Tokens>& candidates,
                           const std::vector<Tokens>& references, uint64_t max_n) {
  if (candidates.empty() || candidates.size() != references.size()) return 0.0;
  uint64_t tokens = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    tokens += candidates[i].size() + references[i].size();
  }
  Work work(tokens);
  // Orders beyond the longest pair never count anything, so a huge max_n costs nothing.
  size_t orders = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    orders = std::max(orders, std::min(candidates[i].size(), references[i].size()));
  }
  orders = static_cast<size_t>(std::min<uint64_t>(orders, max_n));
  std::vector<uint64_t> matches(orders, 0), totals(orders, 0);
  uint64_t c = 0, r = 0;
  // Every token becomes an id before the counting, which checks for signals: a signal handler
  // may change the caller's strings that the tokens view, so none is looked at after it ran.
  std::vector<uint32_t> ids;
  std::vector<size_t> starts{0};
  {
    Interner vocabulary;
    for (size_t i = 0; i < candidates.size(); ++i) {
      for (const Tokens* side : {&candidates[i], &references[i]}) {
        for (const auto& token : *side) ids.push_back(vocabulary.intern(token));
        starts.push_back(ids.size());
      }
    }
  }
  PairCounter counter;
  std::vector<uint32_t> cand, ref;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const size_t cn = candidates[i].size(), rn = references[i].size();
    c += cn;
    r += rn;
    const size_t n = std::min({cn, rn, orders});
    if (n == 0) continue;
    cand.assign(ids.begin() + starts[2 * i], ids.begin() + starts[2 * i + 1]);
    ref.assign(ids.begin() + starts[2 * i + 1], ids.begin() + starts[2 * i + 2]);
    MV_RETURN_IF_ERROR(counter.count(cand, ref, n, matches, work));
    for (size_t k = 1; k <= n; ++k) totals[k - 1] += cn - k + 1;
  }
  return combine(c, r, matches, totals);
}

}  // namespace mv::translate
