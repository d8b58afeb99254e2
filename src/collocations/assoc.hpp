// Association measures over a 2x2 contingency table of word counts, and the collocation finder
// that counts words and fixed-length word windows and ranks the windows by a measure.
//
//   pmi(0, 100, 10, 20, 10)                    // => log2(5)
//   Finder f = *Finder::from_words({"a", "b", "a", "b"}, 2);
//   f.score_ngrams("freq")                      // => [([a, b], 2.0), ([b, a], 1.0)]
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "base/result.hpp"
#include "base/serial.hpp"
#include "lm/idseq.hpp"

namespace mv::collocations {

// Contingency notation: n tokens, n_ii pair count, n_ix count of w1, n_xi count of w2.

// Returns log2(n_ii / (n_ix * n_xi / n)); 0.0 when n_ii <= 0 or the expectation is <= 0.
// pmi(_, 100, 10, 20, 10) => log2(5)
double pmi(double n, double n_ii, double n_ix, double n_xi);
// Returns Pearson's chi-square of the table; 0.0 for an inconsistent or degenerate table.
double chi_sq(double n, double n_ii, double n_ix, double n_xi);
// Returns the G^2 log-likelihood ratio of the table; 0.0 for an inconsistent table.
double likelihood_ratio(double n, double n_ii, double n_ix, double n_xi);
// Returns 2 * n_ii / (n_ix + n_xi); 0.0 when the sum is 0.  dice(3, 4, 2) => 1.0
double dice(double n_ii, double n_ix, double n_xi);

// The largest window a finder counts.
inline constexpr uint64_t kMaxWindow = 1024;

// Word and window counts of one token list.
class Finder {
 public:
  // A finder over words with windows of window_size words.
  // Fails with "window size must be non-zero" for 0.
  static Result<Finder> from_words(const std::vector<std::string_view>& words,
                                   uint64_t window_size);
  template <class Source>
  static Result<Finder> from_source(size_t n, uint64_t window_size, Source&& word_at);

  uint64_t window_size() const { return window_size_; }
  uint64_t min_freq() const { return min_freq_; }
  uint64_t word_total() const { return total_; }
  size_t word_types() const { return words_.size(); }
  // The number of windows still counted (after filtering).
  size_t window_types() const;

  struct Scored {
    std::vector<std::string_view> words;
    double score;
  };
  // Every window with its score, best first; equal scores keep the order in which the windows
  // were first seen. NaN scores sort last. An unknown measure name scores by raw count.
  std::vector<Scored> score_ngrams(std::string_view measure) const;
  // The first n windows of score_ngrams, found with a partial sort.
  std::vector<std::vector<std::string_view>> nbest(std::string_view measure, uint64_t n) const;
  // Drops every window counted fewer than min_freq times; word counts stay.
  void apply_freq_filter(uint64_t min_freq);

  // A window by its number, with its score.
  struct Ranked {
    double score;
    uint32_t window;
  };
  // The windows of score_ngrams (the first `limit` of them when given), as numbers.
  std::vector<Ranked> rank(std::string_view measure, std::optional<uint64_t> limit) const;
  // The id of the j-th word of a window, and the word of an id.
  uint32_t window_word(uint32_t window, size_t j) const { return windows_.id(window, j); }
  std::string_view word(uint32_t id) const { return words_.view(id); }

  // The counts as bytes, and back. Windows of three words or more are saved as the text they
  // come from and their first positions, so the state grows like the input, not like the
  // windows times their size.
  std::string state() const;
  // Refuses malformed state (ValueError) and leaves the finder unchanged.
  Result<void> restore(std::string_view bytes);

  // Adds other's word and window counts to this finder's (other may be this). Windows are
  // never formed across the two: the result equals counting each source's windows on its own.
  // Windows first seen in other rank after this finder's among equal scores. Refuses finders
  // of different window sizes and filtered finders (their dropped counts are gone), and
  // changes nothing when it fails.
  Result<void> merge(const Finder& other);

  Finder(const Finder&) = default;
  Finder(Finder&&) noexcept = default;
  Finder& operator=(Finder&&) noexcept = default;

 private:
  explicit Finder(uint64_t window_size) : window_size_(window_size), windows_(window_size) {}
  double score_of(int measure, uint32_t window) const;
  std::vector<std::string_view> words_of(uint32_t window) const;
  Result<void> read_windows(ByteReader& r, uint64_t nwords, bool from_text);

  uint64_t window_size_;
  uint64_t min_freq_ = 1;
  uint64_t total_ = 0;
  Interner words_;
  std::vector<uint64_t> word_counts_;    // by word id
  lm::IdSeqTable windows_;               // arena: the text as ids; keys: first positions
  std::vector<uint64_t> window_counts_;  // by window number; 0 once filtered out
};

template <class Source>
Result<Finder> Finder::from_source(size_t n, uint64_t window_size, Source&& word_at) {
  if (window_size == 0) return value_error("window size must be non-zero");
  if (window_size > kMaxWindow) {
    return value_error("window size must be at most " + std::to_string(kMaxWindow) + ", got " +
                       std::to_string(window_size));
  }
  Finder f(window_size);
  std::vector<uint32_t>& ids = f.windows_.arena();
  ids.reserve(n);
  InterruptCheck interrupt;
  for (size_t i = 0; i < n; ++i) {
    if (interrupt.stop()) return interrupted();
    const uint32_t id = f.words_.intern(word_at(i));
    if (id == kNoId) return value_error("too many distinct words");
    if (id == f.word_counts_.size()) f.word_counts_.push_back(0);
    ++f.word_counts_[id];
    ids.push_back(id);
  }
  f.total_ = n;
  if (n >= window_size) {
    // A window costs about window_size steps to hash and compare.
    InterruptCheck per_window(
        static_cast<uint32_t>(std::clamp<uint64_t>(8192 / window_size, 1, 256)));
    for (size_t p = 0; p + window_size <= n; ++p) {
      if (per_window.stop()) return interrupted();
      auto [w, inserted] = f.windows_.insert_at(p);
      if (inserted) f.window_counts_.push_back(0);
      ++f.window_counts_[w];
    }
  }
  f.windows_.release_text();
  return f;
}

}  // namespace mv::collocations
