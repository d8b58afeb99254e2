// The TextTiling segmenter.
#include "tokenize/texttiling.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "base/interrupt.hpp"
#include "base/string_hash.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"
#include "tokenize/simple.hpp"
#include "tokenize/simple_scan.hpp"

namespace mv::tokenize {

namespace {

bool ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Word ids are 32-bit; the last value is never handed out.
constexpr size_t kMaxVocab = UINT32_MAX;

// Returns the word ids of the text: every run of ASCII letters, lowercased, in order (the
// matches of "[A-Za-z]+"), and sets `vocab` to the number of distinct words.
Result<std::vector<uint32_t>> word_ids(std::string_view text, uint32_t& vocab,
                                       InterruptCheck& interrupt) {
  absl::flat_hash_map<std::string, uint32_t, StringHash, StringEq> ids;
  std::vector<uint32_t> out;
  std::string lower;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (!ascii_letter(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    if (interrupt.stop()) return interrupted();
    size_t start = i;
    while (i < n && ascii_letter(static_cast<unsigned char>(text[i]))) ++i;
    lower.assign(text.substr(start, i - start));
    for (char& c : lower) c = static_cast<char>(c | 0x20);
    if (ids.size() == kMaxVocab && !ids.contains(lower)) {
      return value_error("text must have at most " + std::to_string(kMaxVocab) +
                         " distinct words, got more");
    }
    auto [it, fresh] = ids.try_emplace(lower, static_cast<uint32_t>(ids.size()));
    out.push_back(it->second);
  }
  vocab = static_cast<uint32_t>(ids.size());
  return out;
}

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The spans of the whitespace-separated tokens (Unicode White_Space). The text is scanned in
// pieces of about a megabyte, each ending at an ASCII whitespace byte (never inside a token),
// with a check for a signal between pieces.
Result<std::vector<Span>> token_spans(std::string_view text) {
  constexpr size_t kPiece = size_t{1} << 20;
  InterruptCheck interrupt(1);
  std::vector<Span> spans;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = std::min(text.size(), pos + kPiece);
    while (end < text.size() && !ascii_space(text[end])) ++end;
    scan::whitespace_runs(text.substr(pos, end - pos),
                          [&](size_t a, size_t b) { spans.emplace_back(pos + a, pos + b); });
    if (interrupt.stop()) return interrupted();
    pos = end;
  }
  return spans;
}

// Tokens [from, to) joined with single spaces; false when a signal handler raised.
bool join(std::string_view text, const std::vector<Span>& tokens, size_t from, size_t to,
          InterruptCheck& interrupt, std::vector<std::string>& out) {
  std::string& joined = out.emplace_back();
  for (size_t i = from; i < to; ++i) {
    if (interrupt.stop()) return false;
    if (i > from) joined += ' ';
    joined.append(text.substr(tokens[i].first, tokens[i].second - tokens[i].first));
  }
  return true;
}

double weight(uint64_t c) { return c > 0 ? 1.0 + std::log2(static_cast<double>(c)) : 0.0; }

// The log-scaled cosine of two blocks of words whose counts change one word at a time.
//
// Every term of the three sums (a*a, b*b, a*b with a, b = 1 + log2(count) >= 1) is a double in
// [1, 2^13): a multiple of 2^-52 below 2^65 units of it. The sums are kept as exact integers in
// those units, so removing a term takes back exactly what adding it put in, the order of the
// updates does not matter, and each sum is rounded once when it is read: the gap score is the
// same as a fresh count of both blocks would give with exactly summed terms.
class SlidingCosine {
 public:
  // `max_count` bounds the count of a word in one block.
  SlidingCosine(uint32_t vocab, uint64_t max_count)
      : weights_(std::min<uint64_t>(max_count, kTable - 1) + 1),
        squares_(weights_.size()),
        left_(vocab, 0),
        right_(vocab, 0) {
    for (size_t c = 0; c < weights_.size(); ++c) {
      weights_[c] = weight(c);
      squares_[c] = c == 0 ? 0 : to_fixed(weights_[c] * weights_[c]);
    }
  }

  void add_left(uint32_t word) { change(left_[word], right_[word], aa_, +1); }
  void remove_left(uint32_t word) { change(left_[word], right_[word], aa_, -1); }
  void add_right(uint32_t word) { change(right_[word], left_[word], bb_, +1); }
  void remove_right(uint32_t word) { change(right_[word], left_[word], bb_, -1); }

  // 0.0 when either block is empty.
  double score() const {
    if (aa_ == 0 || bb_ == 0) return 0.0;
    return to_double(dot_) / (std::sqrt(to_double(aa_)) * std::sqrt(to_double(bb_)));
  }

 private:
  using Fixed = unsigned __int128;  // units of 2^-52; wraps only in between, never in a total

  // term * 2^52, exactly: the significand shifted by the exponent (0 to 12 for a term in
  // [1, 2^13)).
  static Fixed to_fixed(double term) {
    const auto bits = std::bit_cast<uint64_t>(term);
    const uint64_t significand = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    return static_cast<Fixed>(significand) << exponent;
  }
  static double to_double(Fixed sum) { return std::ldexp(static_cast<double>(sum), -52); }

  // Counts up to kTable - 1 are looked up; a word met more often in one block is computed.
  static constexpr uint64_t kTable = uint64_t{1} << 16;

  double weight_of(uint64_t c) const { return c < weights_.size() ? weights_[c] : weight(c); }
  Fixed square(uint64_t c) const {
    if (c < squares_.size()) return squares_[c];
    const double a = weight(c);
    return to_fixed(a * a);
  }
  Fixed product(uint64_t c, uint64_t other) const {
    if (c == 0 || other == 0) return 0;
    return to_fixed(weight_of(c) * weight_of(other));
  }

  // Moves one word's count in a block by `delta`, with its terms in that block's sum of
  // squares and in the dot product.
  void change(uint64_t& count, uint64_t other, Fixed& squares, int delta) {
    squares -= square(count);
    dot_ -= product(count, other);
    count += static_cast<uint64_t>(static_cast<int64_t>(delta));
    squares += square(count);
    dot_ += product(count, other);
  }

  std::vector<double> weights_;         // weight(c) for the counts below kTable a block can hold
  std::vector<Fixed> squares_;          // weight(c)^2, as added to a sum of squares
  std::vector<uint64_t> left_, right_;  // word counts of each block
  Fixed aa_ = 0, bb_ = 0, dot_ = 0;
};

}  // namespace

Result<TextTiling> texttiling(const TextTilingTokenizer& t, std::string_view text) {
  TextTiling out;
  InterruptCheck interrupt;
  uint32_t vocab = 0;
  MV_ASSIGN_OR_RETURN(const std::vector<uint32_t> words, word_ids(text, vocab, interrupt));
  const size_t m = words.size();
  // m < w + k, compared without forming the sum (w and k are any 64-bit values).
  if (t.w == 0 || m < t.w || m - t.w < t.k) {
    out.segments.emplace_back(text);
    return out;
  }
  // From here w <= m and k <= m, so products and sums below stay within 2m.
  const size_t w = t.w;
  const size_t k = t.k;
  const size_t n = (m + w - 1) / w;  // pseudo-sentences; the last may be shorter
  MV_ASSIGN_OR_RETURN(const std::vector<Span> tokens, token_spans(text));
  if (n <= 2) {
    // No gap to compare: one segment of all tokens, and no curves.
    if (!join(text, tokens, 0, tokens.size(), interrupt, out.segments)) return interrupted();
    return out;
  }
  // Words [sentence_begin(j), sentence_begin(j + 1)) form pseudo-sentence j.
  auto sentence_begin = [&](size_t j) { return std::min(m, j * w); };

  std::vector<double>& g = out.gap_scores;
  g.assign(n, 0.0);
  // Gap j compares pseudo-sentences [j - k, j) with [j, j + k), for k <= j <= n - k; with
  // k = 0 both blocks are empty and every score stays 0.0. Moving to the next gap takes one
  // pseudo-sentence out of each block and puts one in, so every word enters and leaves each
  // block once.
  if (k > 0 && k < n && n - k > k) {
    // A block holds at most k * w <= m words (the product taken only when it fits).
    SlidingCosine blocks(vocab, k <= m / w ? k * w : m);
    for (size_t i = 0; i < sentence_begin(k); ++i) blocks.add_left(words[i]);
    for (size_t i = sentence_begin(k); i < sentence_begin(2 * k); ++i) {
      blocks.add_right(words[i]);
    }
    g[k] = blocks.score();
    for (size_t j = k; j + k < n; ++j) {
      for (size_t i = sentence_begin(j - k); i < sentence_begin(j - k + 1); ++i) {
        if (interrupt.stop()) return interrupted();
        blocks.remove_left(words[i]);
      }
      for (size_t i = sentence_begin(j); i < sentence_begin(j + 1); ++i) {
        if (interrupt.stop()) return interrupted();
        blocks.remove_right(words[i]);
        blocks.add_left(words[i]);
      }
      for (size_t i = sentence_begin(j + k); i < sentence_begin(j + k + 1); ++i) {
        if (interrupt.stop()) return interrupted();
        blocks.add_right(words[i]);
      }
      g[j + 1] = blocks.score();
    }
  }

  std::vector<double> s(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t lo = i >= 2 ? i - 2 : 0;
    const size_t hi = std::min(n - 1, i + 2);
    double sum = 0.0;
    for (size_t j = lo; j <= hi; ++j) sum += g[j];
    s[i] = sum / static_cast<double>(hi - lo + 1);
  }

  std::vector<double>& d = out.depth_scores;
  d.assign(n, 0.0);
  for (size_t i = 1; i + 1 < n; ++i) {
    if (s[i - 1] > s[i] && s[i] < s[i + 1]) d[i] = std::min(s[i - 1] - s[i], s[i + 1] - s[i]);
  }
  double max_d = 0.0;
  bool any = false;
  for (double x : d) {
    if (std::isnan(x)) continue;
    max_d = any ? std::max(max_d, x) : x;
    any = true;
  }
  const double cutoff = (t.demo_mode ? 0.3 : 0.5) * max_d;
  out.boundaries.assign(n, '\0');
  for (size_t i = 1; i + 1 < n; ++i) {
    if (d[i] >= cutoff && d[i] > d[i - 1] && d[i] >= d[i + 1]) out.boundaries[i] = '\1';
  }

  const size_t N = tokens.size();
  size_t p = 0;
  for (size_t i = 1; i + 1 < n; ++i) {
    if (!out.boundaries[i]) continue;
    const auto b = static_cast<size_t>(
        std::min<unsigned __int128>(N, static_cast<unsigned __int128>(i) * N / n));
    if (b > p) {
      if (!join(text, tokens, p, b, interrupt, out.segments)) return interrupted();
      p = b;
    }
  }
  if (p < N && !join(text, tokens, p, N, interrupt, out.segments)) return interrupted();
  if (out.segments.empty()) out.segments.emplace_back(text);
  return out;
}

}  // namespace mv::tokenize
