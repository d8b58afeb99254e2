// The TextTiling segmenter.
#include "tokenize/texttiling.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"
#include "tokenize/simple.hpp"
#include "base/string_hash.hpp"

namespace mv::tokenize {

namespace {

bool ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Returns the word ids of the text: every run of ASCII letters, lowercased, in order (the
// matches of "[A-Za-z]+"), with the number of distinct words.
std::vector<uint32_t> word_ids(std::string_view text, uint32_t& vocab) {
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
    size_t start = i;
    while (i < n && ascii_letter(static_cast<unsigned char>(text[i]))) ++i;
    lower.assign(text.substr(start, i - start));
    for (char& c : lower) c = static_cast<char>(c | 0x20);
    auto [it, fresh] = ids.try_emplace(lower, static_cast<uint32_t>(ids.size()));
    out.push_back(it->second);
  }
  vocab = static_cast<uint32_t>(ids.size());
  return out;
}


std::string join(std::string_view text, const std::vector<Span>& tokens, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out.append(text.substr(tokens[i].first, tokens[i].second - tokens[i].first));
  }
  return out;
}

// Word counts over a block of pseudo-sentences, reset by walking the words it touched.
struct Block {
  std::vector<uint32_t> count;
  std::vector<uint32_t> touched;
  explicit Block(uint32_t vocab) : count(vocab, 0) {}
  void add(const uint32_t* words, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (count[words[i]]++ == 0) touched.push_back(words[i]);
    }
  }
  void clear() {
    for (uint32_t w : touched) count[w] = 0;
    touched.clear();
  }
};

double weight(uint32_t c) { return c > 0 ? 1.0 + std::log2(static_cast<double>(c)) : 0.0; }

}  // namespace

TextTiling texttiling(const TextTilingTokenizer& t, std::string_view text) {
  TextTiling out;
  uint32_t vocab = 0;
  const std::vector<uint32_t> words = word_ids(text, vocab);
  const size_t m = words.size();
  if (t.w == 0 || m < t.w + t.k) {
    out.segments.emplace_back(text);
    return out;
  }
  const size_t w = t.w;
  const size_t k = t.k;
  const size_t n = (m + w - 1) / w;  // pseudo-sentences; the last may be shorter
  const std::vector<Span> tokens = whitespace_spans(text);
  if (n <= 2) {
    // No gap to compare: one segment of all tokens, and no curves.
    out.segments.push_back(join(text, tokens, 0, tokens.size()));
    return out;
  }
  // Words [sentence_begin(j), sentence_begin(j + 1)) form pseudo-sentence j.
  auto sentence_begin = [&](size_t j) { return std::min(m, j * w); };

  std::vector<double>& g = out.gap_scores;
  g.assign(n, 0.0);
  if (n > 2 * k) {
    Block left(vocab), right(vocab);
    for (size_t j = std::max<size_t>(1, k); j < n && j + k <= n; ++j) {
      left.clear();
      right.clear();
      const size_t l0 = sentence_begin(j - k), mid = sentence_begin(j),
                   r1 = sentence_begin(j + k);
      left.add(words.data() + l0, mid - l0);
      right.add(words.data() + mid, r1 - mid);
      double dot = 0.0, aa = 0.0, bb = 0.0;
      for (uint32_t word : left.touched) {
        const double a = weight(left.count[word]);
        aa += a * a;
        dot += a * weight(right.count[word]);
      }
      for (uint32_t word : right.touched) {
        const double b = weight(right.count[word]);
        bb += b * b;
      }
      g[j] = (aa == 0.0 || bb == 0.0) ? 0.0 : dot / (std::sqrt(aa) * std::sqrt(bb));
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
      out.segments.push_back(join(text, tokens, p, b));
      p = b;
    }
  }
  if (p < N) out.segments.push_back(join(text, tokens, p, N));
  if (out.segments.empty()) out.segments.emplace_back(text);
  return out;
}

}  // namespace mv::tokenize
