// Unsupervised training of Punkt parameters from raw text.
//
// Two passes over the words of the text. The first counts, for each type (the word lowercased,
// its trailing periods dropped), how often it ends in a period and how often not; a type whose
// period rate is far closer to that of an abbreviation (0.99) than to the text's period rate,
// after scaling for its length, internal periods and period-less uses, is an abbreviation type.
// The second pass marks a sentence boundary after every period that no longer looks like part
// of an abbreviation, initial or ellipsis, and after "!" and "?"; it records where each type
// starts a sentence, its capitalisation at the start of a sentence and inside one, what follows
// each period, and which word follows an initial or a number with a period. From these come
// the sentence starters (frequent ones, and those whose capital only ever opens a sentence),
// the collocations, and two more kinds of abbreviation type that the splitting rules can only
// express as types: words and numbers whose period is mostly followed by a lowercase word or a
// comma ("etc., and", "2. yüzyıl"), and letters whose period is mostly followed by a name
// ("J. Smith").
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "base/interrupt.hpp"
#include "base/string_hash.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "tokenize/punkt.hpp"

namespace mv::tokenize {

namespace {

// Score an abbreviation type must reach (likelihood ratio times the scaling factors).
constexpr double kAbbrevScore = 0.3;
// The period rate of a true abbreviation under the alternative hypothesis.
constexpr double kAbbrevPeriodRate = 0.99;
// Likelihood ratio a frequent sentence starter must reach.
constexpr double kStarterScore = 30.0;
// Likelihood ratio of a collocation (chi-square, one degree of freedom, p = 0.005).
constexpr double kCollocationScore = 7.88;

// Lowercase uses inside sentences per capitalised one that a sentence starter may have.
constexpr uint32_t kOrthoMargin = 20;

constexpr uint32_t kNoType = UINT32_MAX;

// Where a word stands with respect to the boundaries known after the abbreviation types.
enum Position : uint8_t { kStart = 0, kInside = 1, kUnknown = 2 };

struct TypeStats {
  std::string name;
  uint32_t with_period = 0;
  uint32_t without_period = 0;
  uint32_t upper[3] = {};  // first letter uppercase, by Position
  uint32_t lower[3] = {};  // first letter lowercase, by Position
  uint32_t chars = 0;      // characters without periods
  uint32_t periods = 0;    // internal periods
  bool alphabetic = false;
  bool numeric = false;  // a digit and no letter
  bool abbrev = false;
  bool starter = false;

  uint32_t before_name = 0;       // uses with a period followed by a name
  uint32_t before_same_line = 0;  // uses with a period followed by a token on the same line
  uint32_t before_lower = 0;      // of which by a lowercase word, a comma or a semicolon

  uint32_t count() const { return with_period + without_period; }
  uint32_t upper_total() const { return upper[kStart] + upper[kInside] + upper[kUnknown]; }
  uint32_t lower_total() const { return lower[kStart] + lower[kInside] + lower[kUnknown]; }
};

enum TokenFlags : uint16_t {
  kPeriod = 1,        // a word ending in "."
  kUpper = 2,         // a word starting with an uppercase letter
  kLower = 4,         // a word starting with a lowercase letter
  kManyPeriods = 8,   // a word with two or more periods ("U.S.", "e.g.", "...")
  kFinal = 16,        // "!" or "?"
  kTransparent = 32,  // a quote or bracket: the position carries over it
  kLoose = 64,        // ":" or ";": what follows may or may not start with a capital
  kNewline = 128,     // a line break comes before the token
  kContinues = 256    // "," or ";"
};

struct Token {
  uint32_t type;  // kNoType unless a word
  uint16_t flags;
};

bool is_transparent(char32_t c) {
  switch (c) {
    case '"':
    case '\'':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case 0x00AB:
    case 0x00BB:
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
      return true;
    default:
      return false;
  }
}

// k ln p + (n - k) ln(1 - p), with 0 ln 0 = 0.
double log_binomial(double k, double n, double p) {
  double r = 0;
  if (k > 0) r += k * std::log(p);
  if (n - k > 0) r += (n - k) * std::log1p(-p);
  return r;
}

// Dunning's log-likelihood ratio that k1 of n1 and k2 of n2 come from different rates.
double likelihood_ratio(double k1, double n1, double k2, double n2) {
  if (n1 <= 0 || n2 <= 0) return 0;
  const double p = (k1 + k2) / (n1 + n2);
  const double p1 = k1 / n1, p2 = k2 / n2;
  return 2 * (log_binomial(k1, n1, p1) + log_binomial(k2, n2, p2) - log_binomial(k1, n1, p) -
              log_binomial(k2, n2, p));
}

class Trainer {
 public:
  Result<PunktParams> run(std::string_view text) {
    if (!count_words(text)) return interrupted();
    if (!find_abbreviations()) return interrupted();
    if (!walk_boundaries()) return interrupted();
    return collect();
  }

 private:
  // Pass 1: the tokens, their types and the period counts of each type.
  bool count_words(std::string_view s) {
    tokens_.reserve(s.size() / 5);
    size_t i = 0, gap = 0;
    Span span;
    std::string key;
    while (punkt_next_token(s, i, span)) {
      if (interrupt_.stop()) return false;
      std::string_view tok = s.substr(span.first, span.second - span.first);
      // The gap before the token holds only whitespace: a line break there is a newline byte.
      const bool newline = s.substr(gap, span.first - gap).find('\n') != std::string_view::npos;
      gap = span.second;
      size_t j = 0;
      const char32_t first = text::decode(tok, j);
      if (!is_punkt_word_char(first)) {
        uint16_t flags = newline ? kNewline : 0;
        if (first == '!' || first == '?') flags |= kFinal;
        if (first == ':' || first == ';') flags |= kLoose;
        if (first == ',' || first == ';') flags |= kContinues;
        if (is_transparent(first)) flags |= kTransparent;
        tokens_.push_back({kNoType, flags});
        continue;
      }
      std::string_view bare = tok;
      while (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
      uint16_t flags = newline ? kNewline : 0;
      if (bare.size() < tok.size()) flags |= kPeriod;
      if (first < 0x80 ? (first >= 'A' && first <= 'Z') : text::is_uppercase(first)) {
        flags |= kUpper;
      } else if (first < 0x80 ? (first >= 'a' && first <= 'z') : text::is_lowercase(first)) {
        flags |= kLower;
      }
      size_t dots = 0;
      for (char c : tok) dots += c == '.';
      if (dots >= 2) flags |= kManyPeriods;
      if (bare.empty()) {  // an ellipsis or a lone period: no type
        tokens_.push_back({kNoType, flags});
        continue;
      }
      if (text::is_ascii(bare)) {
        key.assign(bare);
        text::lower_ascii(key);
      } else {
        key = text::to_lower(bare);
      }
      auto [it, fresh] = ids_.try_emplace(key, static_cast<uint32_t>(types_.size()));
      if (fresh) types_.push_back(describe(key));
      TypeStats& t = types_[it->second];
      if (flags & kPeriod) {
        ++t.with_period;
        ++periods_;
      } else {
        ++t.without_period;
      }
      ++words_;
      tokens_.push_back({it->second, flags});
    }
    return true;
  }

  static TypeStats describe(const std::string& name) {
    TypeStats t;
    t.name = name;
    bool digit = false;
    for (size_t i = 0; i < name.size();) {
      const char32_t c = text::decode(name, i);
      if (c == '.') {
        ++t.periods;
        continue;
      }
      ++t.chars;
      if (c < 0x80 ? text::is_ascii_letter(c) : text::is_alphabetic(c)) t.alphabetic = true;
      if (c < 0x80 ? text::is_ascii_digit(c) : text::is_numeric(c)) digit = true;
    }
    t.numeric = digit && !t.alphabetic;
    return t;
  }

  // The type stage: a type is an abbreviation when
  //   -2 ln(L(period rate of the text) / L(0.99)) * e^-chars * (periods + 1)
  //     * chars^-(uses without a period)  >=  0.3.
  // Only types with a letter qualify: numbers with a period ("3.") end sentences as often as
  // they abbreviate.
  bool find_abbreviations() {
    if (words_ == 0 || periods_ == 0) return true;
    const double rate = static_cast<double>(periods_) / static_cast<double>(words_);
    if (rate >= kAbbrevPeriodRate) return true;  // nothing stands out against such a text
    for (TypeStats& t : types_) {
      if (interrupt_.stop()) return false;
      if (t.with_period == 0 || !t.alphabetic) continue;
      const double k = t.with_period, n = t.count();
      const double ratio = -2 * (log_binomial(k, n, rate) - log_binomial(k, n, kAbbrevPeriodRate));
      if (ratio <= 0) continue;
      const double chars = t.chars;
      double score = ratio * std::exp(-chars) * (t.periods + 1.0);
      score *= std::pow(chars, -static_cast<double>(t.without_period));
      t.abbrev = score >= kAbbrevScore;
    }
    return true;
  }

  // Pass 2: boundaries, orthographic context, words after boundaries, and the pairs of an
  // initial or number with a period and the next word.
  bool walk_boundaries() {
    Position pos = kStart;
    uint32_t held = kNoType;          // an initial or number with a period, right before this token
    uint32_t after_period = kNoType;  // any type with a period, right before this token
    for (const Token& tok : tokens_) {
      if (interrupt_.stop()) return false;
      // A line break may end a heading, a list item or a paragraph without punctuation.
      if ((tok.flags & kNewline) && pos == kInside) pos = kUnknown;
      if (after_period != kNoType && (tok.flags & kNewline)) after_period = kNoType;
      if (after_period != kNoType && !(tok.flags & kTransparent)) {
        TypeStats& before = types_[after_period];
        ++before.before_same_line;
        // A lowercase word, a comma or a semicolon right after a period (quotes and brackets
        // between): the period ends no sentence ("etc., and", "etc.) or").
        if (tok.flags & (kLower | kContinues)) ++before.before_lower;
        after_period = kNoType;
      }
      if (tok.type == kNoType) {
        held = kNoType;
        if (tok.flags & kFinal) {
          pos = kStart;
        } else if (tok.flags & (kPeriod | kLoose)) {
          pos = kUnknown;  // an ellipsis, a colon or a semicolon
        } else if (!(tok.flags & kTransparent)) {
          pos = kInside;
        }
        continue;
      }
      TypeStats& t = types_[tok.type];
      if (tok.flags & kUpper) ++t.upper[pos];
      if (tok.flags & kLower) ++t.lower[pos];
      if (pos == kStart) ++starts_;
      if (held != kNoType) ++pairs_[(static_cast<uint64_t>(held) << 32) | tok.type];
      held = kNoType;
      if (!(tok.flags & kPeriod)) {
        pos = kInside;
      } else if (t.abbrev || (tok.flags & kManyPeriods)) {
        pos = kUnknown;
      } else {
        pos = kStart;
      }
      if ((tok.flags & kPeriod) && (t.numeric || (t.alphabetic && t.chars == 1))) held = tok.type;
      if (tok.flags & kPeriod) after_period = tok.type;
    }
    return true;
  }

  PunktParams collect() {
    PunktParams p;
    const double n = static_cast<double>(words_);
    for (TypeStats& t : types_) {
      if (t.abbrev) p.abbrev_types.insert(t.name);
      if (!t.alphabetic) continue;
      // Frequent sentence starters: far more common after a boundary than elsewhere.
      const double k1 = t.upper[kStart] + t.lower[kStart];
      if (k1 > 0 && starts_ > 0) {
        const double k2 = t.count() - k1;
        const double n1 = static_cast<double>(starts_);
        const double n2 = n - n1;
        if (n2 > 0 && k1 / n1 > k2 / n2 && likelihood_ratio(k1, n1, k2, n2) >= kStarterScore) {
          t.starter = true;
        }
      }
      // The orthographic context: capitalised at the start of sentences and (all but
      // always) lowercase inside them, so a capital means a new sentence. Titles and names
      // give common words a few capitals inside sentences; one in kOrthoMargin is allowed.
      if (t.upper[kStart] > 0 && t.lower[kInside] > 0 &&
          t.upper[kInside] * kOrthoMargin <= t.lower[kInside]) {
        t.starter = true;
      }
      if (t.starter) p.sent_starters.insert(t.name);
    }
    // Initials: a letter with a period that is mostly followed by a name (a word that is
    // mostly capitalised and no sentence starter) is part of a name, not a sentence end.
    for (const auto& [key, count] : pairs_) {
      TypeStats& a = types_[key >> 32];
      const TypeStats& b = types_[key & 0xFFFFFFFFu];
      if (a.alphabetic && !b.starter && b.upper_total() > b.lower_total()) a.before_name += count;
    }
    for (const TypeStats& t : types_) {
      // A period followed by a lowercase word, a comma or a semicolon ends no sentence: a
      // word that mostly carries a period, or a number, whose period is so followed at least
      // half the time abbreviates ("vb. balıklar", "2. yüzyıl", "etc., and").
      if ((t.numeric || (t.alphabetic && t.with_period >= t.without_period)) &&
          t.before_lower >= 2 && 2 * t.before_lower >= t.before_same_line) {
        p.abbrev_types.insert(t.name);
      }
      if (t.alphabetic && t.chars == 1 && t.periods == 0 && t.with_period >= 2 &&
          2 * t.before_name >= t.with_period) {
        p.abbrev_types.insert(t.name);
      }
    }
    for (const auto& [key, count] : pairs_) {
      const TypeStats& a = types_[key >> 32];
      const TypeStats& b = types_[key & 0xFFFFFFFFu];
      if (b.starter) continue;
      const double k1 = count, n1 = a.with_period;
      const double k2 = b.count() - k1, n2 = n - n1;
      if (k1 / n1 > k2 / n2 && likelihood_ratio(k1, n1, k2, n2) >= kCollocationScore) {
        p.collocations.emplace(a.name, b.name);
      }
    }
    return p;
  }

  InterruptCheck interrupt_{1024};
  std::vector<Token> tokens_;
  std::vector<TypeStats> types_;
  absl::flat_hash_map<std::string, uint32_t, StringHash, StringEq> ids_;
  absl::flat_hash_map<uint64_t, uint32_t> pairs_;
  uint64_t words_ = 0;    // word tokens with a type
  uint64_t periods_ = 0;  // of which end in a period
  uint64_t starts_ = 0;   // word tokens right after a sentence boundary
};

}  // namespace

Result<PunktParams> punkt_train(std::string_view text) { return Trainer().run(text); }

}  // namespace mv::tokenize
