/*
 * Implements the association measures and the Finder's ranking, merging and serialization.
 * score_of turns a window into a number: its raw count for any name other than "pmi", "chi_sq" and
 * "likelihood_ratio", and for those three, on windows of two words, a measure computed from the
 * window count and its two word counts; longer windows score 0 under them. rank gathers the
 * windows whose count is nonzero, scores them and orders them with better; score_ngrams and nbest
 * then turn window numbers into words. merge and restore build a new Finder aside and move it into
 * *this only after every check passes. state writes one of two layouts, chosen by whether the
 * window table packs keys, and restore with read_windows reads them back in the same order.
 */
#include "collocations/assoc.hpp"

#include <algorithm>
#include <cmath>

#include "base/serial.hpp"

namespace mv::collocations {

// The expectation is the pair count under independence, n_ix * n_xi / n. For n = 100, n_ii = 10,
// n_ix = 20, n_xi = 10 it is 2, giving log2(5). The early returns keep log2 away from a zero or
// negative argument.
double pmi(double n, double n_ii, double n_ix, double n_xi) {
  if (n_ii <= 0.0) return 0.0;
  const double e = n_ix * n_xi / n;
  if (e <= 0.0) return 0.0;
  return std::log2(n_ii / e);
}

// The other three cells come from the marginals, and a negative cell means the counts are
// inconsistent. The closed form n (n_ii n_oo - n_io n_oi)^2 / (n_ix n_xi (n - n_ix)(n - n_xi)) is
// used. Its denominator is 0 when a word occurs in no position or in every position. For n = 4,
// n_ii = n_ix = n_xi = 2: n_io = n_oi = 0, n_oo = 2, diff = 4, d = 16, giving 4.
double chi_sq(double n, double n_ii, double n_ix, double n_xi) {
  const double n_io = n_ix - n_ii;
  const double n_oi = n_xi - n_ii;
  const double n_oo = n - n_ii - n_io - n_oi;
  if (n_io < 0.0 || n_oi < 0.0 || n_oo < 0.0) return 0.0;
  const double d = (n - n_xi) * (n_ix * n_xi * (n - n_ix));
  if (d == 0.0) return 0.0;
  // fma forms n_ii * n_oo - n_io * n_oi with a single rounding.
  const double diff = std::fma(n_ii, n_oo, -(n_io * n_oi));
  return n * (diff * diff) / d;
}

// G^2 = 2 * sum of o ln(o / e) over the four cells, with each e taken from the marginals as in
// chi_sq.
double likelihood_ratio(double n, double n_ii, double n_ix, double n_xi) {
  const double n_io = n_ix - n_ii;
  const double n_oi = n_xi - n_ii;
  const double n_oo = n - n_ii - n_io - n_oi;
  if (n_io < 0.0 || n_oi < 0.0 || n_oo < 0.0) return 0.0;
  const double observed[4] = {n_ii, n_io, n_oi, n_oo};
  const double expected[4] = {n_ix * n_xi / n, n_ix * (n - n_xi) / n, n_xi * (n - n_ix) / n,
                              (n - n_ix) * (n - n_xi) / n};
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    const double o = observed[i];
    // A cell with o = 0 adds nothing (the limit of o ln o), and skipping it avoids 0 * log(0).
    if (o > 0.0) sum = std::fma(o, std::log(o / expected[i]), sum);
  }
  return 2.0 * sum;
}

double dice(double n_ii, double n_ix, double n_xi) {
  const double s = n_ix + n_xi;
  return s == 0.0 ? 0.0 : 2.0 * n_ii / s;
}

namespace {

enum Measure { kRaw = 0, kPmi, kChiSq, kLikelihood };

// Every other name, including "freq", falls back to the raw window count.
int measure_of(std::string_view name) {
  if (name == "pmi") return kPmi;
  if (name == "chi_sq") return kChiSq;
  if (name == "likelihood_ratio") return kLikelihood;
  return kRaw;
}

// k ln x + (m - k) ln(1 - x) as one fused multiply-add; a product whose count factor is 0 is 0
// even when its logarithm is -infinity.
double log_l(double k, double m, double x) {
  // With k = 0 the head is set to 0 rather than computing 0 * log(0) = NaN when x = 0.
  const double head = k == 0.0 ? 0.0 : k * std::log(x);
  const double rest = m - k;
  // The same holds for x = 1: log(1 - x) is -infinity, so a zero remainder must skip it.
  if (rest == 0.0) return head;
  return std::fma(rest, std::log(1.0 - x), head);
}

// Pearson's chi-square from the word counts of a pair.
double pair_chi_sq(double n, double c1, double c2, double c12) {
  // The cells are w1 w2, w1 without w2, w2 without w1, and neither. Cells with zero expectation
  // are skipped, so nothing divides by 0. For n = 4, c1 = c2 = c12 = 2: observed {2, 0, 0, 2},
  // expected {1, 1, 1, 1}, sum 4.
  const double observed[4] = {c12, c1 - c12, c2 - c12, n - c1 - c2 + c12};
  const double expected[4] = {c1 * c2 / n, c1 * (n - c2) / n, c2 * (n - c1) / n,
                              (n - c1) * (n - c2) / n};
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    const double e = expected[i];
    if (e > 0.0) {
      const double d = observed[i] - e;
      sum += d * d / e;
    }
  }
  return sum;
}

// Dunning's log-likelihood ratio from the word counts of a pair.
double pair_likelihood(double n, double c1, double c2, double c12) {
  // The likelihood of w2 following w1 (p1 = c12 / c1) and following other words (p2) is compared
  // against one shared rate p = c2 / n. The first_ok and second_ok flags keep the divisions by c1
  // and rest_m off zero.
  const double p = c2 / n;
  const double rest_k = c2 - c12;  // w2 without w1 before it
  const double rest_m = n - c1;    // positions whose first word is not w1
  const bool first_ok = c12 != 0.0 && c1 > 0.0;
  const bool second_ok = rest_m > 0.0 && rest_k > 0.0;
  double l1 = 0.0, l2 = 0.0, l3 = 0.0, l4 = 0.0;
  if (first_ok) {
    const double p1 = c12 / c1;
    if (p1 > 0.0) l1 = log_l(c12, c1, p1);
    if (p > 0.0) l3 = log_l(c12, c1, p);
  }
  if (second_ok) {
    const double p2 = rest_k / rest_m;
    if (p2 > 0.0) l2 = log_l(rest_k, rest_m, p2);
    if (p > 0.0) l4 = log_l(rest_k, rest_m, p);
  }
  return 2.0 * (l1 + l2 - l3 - l4);
}

// Best first; NaN after every number; ties by the window seen first.
bool better(double a_score, uint32_t a, double b_score, uint32_t b) {
  const bool a_nan = std::isnan(a_score), b_nan = std::isnan(b_score);
  // When exactly one score is NaN, a is better only if b is the NaN one.
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a_score != b_score) return a_score > b_score;
  // Window numbers are unique and follow first-seen order, so this is a strict total order with no
  // true ties.
  return a < b;
}

}  // namespace

Result<Finder> Finder::from_words(const std::vector<std::string_view>& words,
                                  uint64_t window_size) {
  return from_source(words.size(), window_size, [&](size_t i) { return words[i]; });
}

// Filtered windows keep their slot with count 0, so only nonzero counts are counted.
size_t Finder::window_types() const {
  size_t n = 0;
  for (uint64_t c : window_counts_) n += c > 0;
  return n;
}

// The measure id comes from measure_of. Any value other than kRaw, kPmi and kChiSq lands in the
// likelihood branch.
double Finder::score_of(int measure, uint32_t window) const {
  const auto c = static_cast<double>(window_counts_[window]);
  if (measure == kRaw) return c;
  if (window_size_ != 2) return 0.0;
  const auto n = static_cast<double>(total_);
  const auto c1 = static_cast<double>(word_counts_[windows_.id(window, 0)]);
  const auto c2 = static_cast<double>(word_counts_[windows_.id(window, 1)]);
  switch (measure) {
    case kPmi:
      return pmi(n, c, c1, c2);
    case kChiSq:
      // The argument order differs from pmi: the pair count comes last here.
      return pair_chi_sq(n, c1, c2, c);
    default:
      return pair_likelihood(n, c1, c2, c);
  }
}

std::vector<Finder::Ranked> Finder::rank(std::string_view measure,
                                         std::optional<uint64_t> limit) const {
  const int m = measure_of(measure);
  std::vector<Ranked> out;
  out.reserve(window_counts_.size());
  for (uint32_t w = 0; w < window_counts_.size(); ++w) {
    if (window_counts_[w] == 0) continue;  // filtered out
    out.push_back({score_of(m, w), w});
  }
  auto cmp = [](const Ranked& a, const Ranked& b) {
    return better(a.score, a.window, b.score, b.window);
  };
  // Because better is a total order, the partial sort's first `limit` entries match a full sort's.
  // For a limit of at least the number of windows, everything is sorted.
  if (limit && *limit < out.size()) {
    const auto cut = static_cast<std::ptrdiff_t>(*limit);
    std::partial_sort(out.begin(), out.begin() + cut, out.end(), cmp);
    out.resize(static_cast<size_t>(*limit));
  } else {
    std::sort(out.begin(), out.end(), cmp);
  }
  return out;
}

std::vector<std::string_view> Finder::words_of(uint32_t window) const {
  std::vector<std::string_view> out;
  out.reserve(window_size_);
  for (size_t j = 0; j < window_size_; ++j) out.push_back(words_.view(windows_.id(window, j)));
  return out;
}

std::vector<Finder::Scored> Finder::score_ngrams(std::string_view measure) const {
  std::vector<Scored> out;
  for (const Ranked& r : rank(measure, std::nullopt)) out.push_back({words_of(r.window), r.score});
  return out;
}

std::vector<std::vector<std::string_view>> Finder::nbest(std::string_view measure,
                                                         uint64_t n) const {
  std::vector<std::vector<std::string_view>> out;
  // This returns before any window is scored.
  if (n == 0) return out;
  for (const Ranked& r : rank(measure, n)) out.push_back(words_of(r.window));
  return out;
}

// Counts below the threshold are zeroed for good. min_freq_ records the last threshold so that
// merge can refuse a filtered finder.
void Finder::apply_freq_filter(uint64_t min_freq) {
  min_freq_ = min_freq;
  for (uint64_t& c : window_counts_) {
    if (c < min_freq) c = 0;
  }
}

// State, two layouts. Windows of at most two words are written as their word ids:
//   window_size, min_freq, words (text, count), windows (ids, count).
// Longer windows are written as the text they come from and their first positions, after a 0
// where the first layout has the window size (which is never 0):
//   0, window_size, min_freq, words (text, count), text (ids), windows (position, count).
Result<void> Finder::merge(const Finder& other) {
  // Window keys have a fixed length, so finders of different sizes cannot share a table.
  if (other.window_size_ != window_size_) {
    return value_error("cannot merge a finder of window size " +
                       std::to_string(other.window_size_) + " into one of window size " +
                       std::to_string(window_size_));
  }
  if (min_freq_ > 1 || other.min_freq_ > 1) {
    return value_error("cannot merge a finder after apply_freq_filter: merge first, then filter");
  }
  // Built aside and swapped in at the end, so a failure changes nothing.
  Finder f(*this);
  // This maps each of other's word ids to the id of the same word in f.
  std::vector<uint32_t> words(other.words_.size());
  for (uint32_t i = 0; i < words.size(); ++i) {
    words[i] = f.words_.intern(other.words_.view(i));
    if (words[i] == kNoId) return value_error("too many distinct words");
    // An id equal to the current count size is a newly interned word, which needs a count slot.
    if (words[i] == f.word_counts_.size()) f.word_counts_.push_back(0);
    f.word_counts_[words[i]] += other.word_counts_[i];
  }
  f.total_ += other.total_;
  const size_t w = window_size_;
  std::vector<uint32_t> key(w);
  // The stride is 8192 / w clamped to 1..256: 256 for pairs, 128 for w = 64, 8 for w = 1024.
  InterruptCheck interrupt(static_cast<uint32_t>(std::clamp<uint64_t>(8192 / w, 1, 256)));
  for (uint32_t win = 0; win < other.window_counts_.size(); ++win) {
    if (interrupt.stop()) return interrupted();
    if (other.window_counts_[win] == 0) continue;
    // The window key is rebuilt in f's word ids before lookup.
    for (size_t j = 0; j < w; ++j) key[j] = words[other.windows_.id(win, j)];
    auto [number, inserted] = f.windows_.insert(key.data());
    if (number == kNoId) return value_error("too many distinct windows");
    // New windows get numbers after all of this finder's, so they rank after them on equal scores.
    if (inserted) f.window_counts_.push_back(0);
    f.window_counts_[number] += other.window_counts_[win];
  }
  *this = std::move(f);
  return {};
}

std::string Finder::state() const {
  ByteWriter w;
  // A table that does not pack keys is written as text plus positions, flagged by a leading 0.
  const bool from_text = !windows_.packed_keys();
  if (from_text) w.u64(0);
  w.u64(window_size_);
  w.u64(min_freq_);
  lm::write_words(w, words_, [&](uint32_t id) { w.u64(word_counts_[id]); });
  if (from_text) {
    const std::vector<uint32_t>& text = windows_.text();
    w.u64(text.size());
    for (uint32_t id : text) w.u64(id);
  }
  // Only windows with a nonzero count are written, and window_types() counts exactly those.
  w.u64(window_types());
  for (uint32_t win = 0; win < window_counts_.size(); ++win) {
    if (window_counts_[win] == 0) continue;
    if (from_text) {
      w.u64(windows_.start(win));
    } else {
      for (size_t j = 0; j < window_size_; ++j) w.u64(windows_.id(win, j));
    }
    w.u64(window_counts_[win]);
  }
  return std::move(w).take();
}

Result<void> Finder::restore(std::string_view bytes) {
  ByteReader r(bytes);
  uint64_t window_size, min_freq, nwords;
  if (!r.u64(window_size)) return r.error();
  // A leading 0 marks the text layout, and the real window size follows it.
  const bool from_text = window_size == 0;
  if (from_text && !r.u64(window_size)) return r.error();
  if (!r.u64(min_freq)) return r.error();
  if (window_size != window_size_) return value_error("state is for another window size");
  Finder f(window_size);
  // The layout must be the one a fresh table of this size would use.
  if (from_text && f.windows_.packed_keys()) return value_error("invalid state layout");
  f.min_freq_ = min_freq;
  if (!r.count(nwords, 2)) return r.error();
  for (uint64_t i = 0; i < nwords; ++i) {
    std::string_view word;
    uint64_t c;
    if (!r.str(word) || !r.u64(c)) return r.error();
    // Interning must yield ids 0, 1, 2, ... in order. A repeated word returns an earlier id and is
    // refused.
    if (f.words_.intern(word) != i) return value_error("duplicate word in state");
    // A zero count is refused, and so is a count that would wrap total_ around.
    if (c == 0 || f.total_ + c < f.total_) return value_error("invalid count in state");
    f.word_counts_.push_back(c);
    f.total_ += c;
  }
  MV_RETURN_IF_ERROR(f.read_windows(r, nwords, from_text));
  if (!r.at_end()) return r.error("trailing bytes in state");
  *this = std::move(f);
  return {};
}

Result<void> Finder::read_windows(ByteReader& r, uint64_t nwords, bool from_text) {
  const uint64_t w = window_size_;
  // In the text layout the word ids are read straight into the arena, bounded by nwords.
  if (from_text && !r.ids(windows_.arena(), nwords)) return r.error();
  uint64_t nwindows;
  if (!r.count(nwindows, from_text ? 2 : w + 1)) return r.error();
  // Only the id layout needs a key buffer.
  std::vector<uint32_t> key(from_text || nwindows == 0 ? 0 : w);
  // A window costs about w steps to hash and compare.
  InterruptCheck interrupt(static_cast<uint32_t>(std::clamp<uint64_t>(8192 / w, 1, 256)));
  for (uint64_t i = 0; i < nwindows; ++i) {
    if (interrupt.stop()) return interrupted();
    std::pair<uint32_t, bool> inserted;
    if (from_text) {
      uint64_t start;
      if (!r.u64(start)) return r.error();
      const size_t length = windows_.arena().size();
      // This is written as w > length - start so that start + w cannot overflow. With length 10
      // and w = 3, start 7 passes and start 8 is refused.
      if (start > length || w > length - start) {
        return value_error("window out of range in state");
      }
      inserted = windows_.insert_at(static_cast<size_t>(start));
    } else {
      for (auto& id : key) {
        uint64_t v;
        if (!r.u64(v)) return r.error();
        // Each id must name a word read above.
        if (v >= nwords) return value_error("word id out of range in state");
        id = static_cast<uint32_t>(v);
      }
      inserted = windows_.insert(key.data());
    }
    uint64_t c;
    if (!r.u64(c)) return r.error();
    if (c == 0) return value_error("invalid count in state");
    if (!inserted.second) return value_error("duplicate window in state");
    // Counts are appended in read order, so window numbers, and with them the tie order, follow
    // the state.
    window_counts_.push_back(c);
  }
  return {};
}

}  // namespace mv::collocations
