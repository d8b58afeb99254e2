// The sentiment rules and their embedded tables.
#include "sentiment/sentiment.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "sentiment/words.hpp"
#include "text/unicode.hpp"

namespace mv::sentiment {

namespace {

using Entry = std::pair<std::string_view, double>;

// Each table is sorted by its keys' bytes, which a static_assert checks, and searched by
// bisection.
constexpr std::array<Entry, 40> kLexicon = {{
    {"amazing", 2.8},   {"angry", -2.3},    {"awesome", 3.1},     {"awful", -2.0},
    {"bad", -2.5},      {"beautiful", 2.9}, {"best", 3.2},        {"better", 1.9},
    {"boring", -1.3},   {"cry", -2.1},      {"disgusting", -2.4}, {"enjoy", 2.2},
    {"excellent", 2.7}, {"fantastic", 2.6}, {"glad", 2.0},        {"good", 1.9},
    {"great", 3.1},     {"happy", 2.7},     {"hate", -2.7},       {"horrible", -2.5},
    {"hurt", -2.4},     {"impressed", 2.1}, {"like", 1.5},        {"love", 3.2},
    {"miss", -0.6},     {"nice", 1.8},      {"okay", 0.9},        {"pain", -2.3},
    {"perfect", 2.7},   {"pleased", 1.9},   {"problem", -1.7},    {"sad", -2.1},
    {"sorry", -0.3},    {"stupid", -2.4},   {"terrible", -2.1},   {"thank", 1.5},
    {"thanks", 1.9},    {"ugly", -2.3},     {"wonderful", 2.7},   {"worst", -3.1},
}};

// Boosters raise by kUp or lower by kDown the magnitude of a nearby sentiment word; the sign is
// adjusted later to match that word's direction.
constexpr double kBoosterIncrement = 0.293;
constexpr double kUp = kBoosterIncrement;
constexpr double kDown = -kBoosterIncrement;

// Entries with a space or a hyphen never meet a single word; they stay for completeness.
constexpr std::array<Entry, 66> kBoosters = {{
    {"absolutely", kUp},   {"almost", kDown},      {"amazingly", kUp},      {"awfully", kUp},
    {"barely", kDown},     {"completely", kUp},    {"considerably", kUp},   {"decidedly", kUp},
    {"deeply", kUp},       {"effing", kUp},        {"enormously", kUp},     {"entirely", kUp},
    {"especially", kUp},   {"exceptionally", kUp}, {"extremely", kUp},      {"fabulously", kUp},
    {"flippin", kUp},      {"flipping", kUp},      {"frickin", kUp},        {"fricking", kUp},
    {"friggin", kUp},      {"frigging", kUp},      {"fucking", kUp},        {"fully", kUp},
    {"greatly", kUp},      {"hardly", kDown},      {"hella", kUp},          {"highly", kUp},
    {"hugely", kUp},       {"incredibly", kUp},    {"intensely", kUp},      {"just enough", kDown},
    {"kind of", kDown},    {"kind-of", kDown},     {"kinda", kDown},        {"kindof", kDown},
    {"less", kDown},       {"little", kDown},      {"majorly", kUp},        {"marginally", kDown},
    {"more", kUp},         {"most", kUp},          {"occasionally", kDown}, {"particularly", kUp},
    {"partly", kDown},     {"purely", kUp},        {"quite", kUp},          {"really", kUp},
    {"remarkably", kUp},   {"scarcely", kDown},    {"slightly", kDown},     {"so", kUp},
    {"somewhat", kDown},   {"sort of", kDown},     {"sort-of", kDown},      {"sorta", kDown},
    {"sortof", kDown},     {"substantially", kUp}, {"thoroughly", kUp},     {"totally", kUp},
    {"tremendously", kUp}, {"uber", kUp},          {"unbelievably", kUp},   {"unusually", kUp},
    {"utterly", kUp},      {"very", kUp},
}};

// Checked by binary_search, so the strict order enforced by the static_assert below is required
// for correct lookups.
constexpr std::array<std::string_view, 59> kNegations = {
    "ain't",    "aint",     "aren't",   "arent",   "can't",   "cannot", "cant",      "couldn't",
    "couldnt",  "daren't",  "darent",   "despite", "didn't",  "didnt",  "doesn't",   "doesnt",
    "don't",    "dont",     "hadn't",   "hadnt",   "hasn't",  "hasnt",  "haven't",   "havent",
    "isn't",    "isnt",     "mightn't", "mightnt", "mustn't", "mustnt", "needn't",   "neednt",
    "neither",  "never",    "none",     "nope",    "nor",     "not",    "nothing",   "nowhere",
    "oughtn't", "oughtnt",  "rarely",   "seldom",  "shan't",  "shant",  "shouldn't", "shouldnt",
    "uh-uh",    "uhuh",     "wasn't",   "wasnt",   "weren't", "werent", "without",   "won't",
    "wont",     "wouldn't", "wouldnt",
};

// Requires strictly increasing keys, so a duplicate entry fails the compile-time check just as a
// misordered one does.
template <class T, size_t N, class Key>
constexpr bool sorted_by(const std::array<T, N>& a, Key key) {
  for (size_t i = 1; i < N; ++i) {
    if (!(key(a[i - 1]) < key(a[i]))) return false;
  }
  return true;
}
constexpr auto kFirst = [](const Entry& e) { return e.first; };
constexpr auto kSelf = [](std::string_view s) { return s; };
static_assert(sorted_by(kLexicon, kFirst));
static_assert(sorted_by(kBoosters, kFirst));
static_assert(sorted_by(kNegations, kSelf));

// lower_bound finds the first key not below word; the equality test then rejects near misses, e.g.
// "goo" lands on "good" and returns false.
template <size_t N>
bool find_entry(const std::array<Entry, N>& table, std::string_view word, double& out) {
  auto it = std::lower_bound(table.begin(), table.end(), word,
                             [](const Entry& e, std::string_view w) { return e.first < w; });
  if (it == table.end() || it->first != word) return false;
  out = it->second;
  return true;
}

constexpr double kCapitalsIncrement = 0.733;
constexpr double kNegationScalar = -0.74;
// Indexed by distance minus one: a booster right before the word counts fully, two words back
// 0.95, three back 0.9.
constexpr double kDampers[3] = {1.0, 0.95, 0.9};
constexpr double kExclamationIncrement = 0.292;
// Normalises the sum into the compound score: "good" gives 1.9 / sqrt(1.9*1.9 + 15) = 0.4404.
constexpr double kAlpha = 15.0;

struct Word {
  std::string lower;
  bool all_caps = false;
};

// Lowercases a word and records its case: ASCII inline, ICU for the rest.
Word make_word(std::string_view w, bool& any_lower) {
  Word out;
  bool upper = false, lower = false;
  if (text::is_ascii(w)) {
    out.lower.resize(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
      char c = w[i];
      if (c >= 'A' && c <= 'Z') {
        upper = true;
        // Adding 32 maps 'A'..'Z' onto 'a'..'z'; all other bytes are copied unchanged.
        c = static_cast<char>(c + 32);
      } else if (c >= 'a' && c <= 'z') {
        lower = true;
      }
      out.lower[i] = c;
    }
  } else {
    size_t i = 0;
    while (i < w.size()) {
      char32_t c = text::decode(w, i);
      upper = upper || text::is_uppercase(c);
      lower = lower || text::is_lowercase(c);
    }
    out.lower = text::to_lower(w);
  }
  // A word needs at least one uppercase and no lowercase letter; a word of digits only is
  // therefore not all caps.
  out.all_caps = upper && !lower;
  // Accumulates over all words, so caps emphasis applies only when some word in the text has a
  // lowercase letter; shouting a whole text earns nothing.
  any_lower = any_lower || lower;
  return out;
}

double round_to(double x, double scale) { return std::round(x * scale) / scale; }

}  // namespace

bool lexicon_valence(std::string_view word, double& valence) {
  return find_entry(kLexicon, word, valence);
}

bool booster_scalar(std::string_view word, double& scalar) {
  return find_entry(kBoosters, word, scalar);
}

bool is_negation(std::string_view word) {
  return std::binary_search(kNegations.begin(), kNegations.end(), word);
}

Result<Scores> polarity_scores(std::string_view text) {
  MV_ASSIGN_OR_RETURN(std::vector<Span> spans, word_spans(text));
  // Text without any word gets the default scores, with neu 1.0 and the rest 0.
  if (spans.empty()) return Scores{};
  bool mixed = false;
  std::vector<Word> words;
  words.reserve(spans.size());
  for (auto [a, b] : spans) words.push_back(make_word(text.substr(a, b - a), mixed));

  std::vector<double> sentiments(words.size(), 0.0);
  for (size_t i = 0; i < words.size(); ++i) {
    double v;
    if (!lexicon_valence(words[i].lower, v)) continue;
    // Example: in "GOOD day" the valence 1.9 becomes 2.633; words with |v| below 1 get no
    // emphasis.
    if (mixed && words[i].all_caps && std::abs(v) >= 1.0) {
      v += v > 0 ? kCapitalsIncrement : -kCapitalsIncrement;
    }
    // Looks back at most three words and never before the first word.
    for (size_t d = 1; d <= 3 && d <= i; ++d) {
      const Word& prev = words[i - d];
      double unused;
      // A preceding sentiment word is skipped entirely: it neither boosts nor negates the current
      // word.
      if (lexicon_valence(prev.lower, unused)) continue;
      double s;
      if (booster_scalar(prev.lower, s)) {
        // The sign follows v as it stands after the nearer words, so a booster before a
        // negation ("very not good") strengthens the negated sentiment: -1.406 becomes
        // -1.406 - 0.293 * 0.95. Boosters intensify whatever direction the phrase has
        // reached at their position.
        if (v < 0) s = -s;
        if (mixed && prev.all_caps) s += v > 0 ? kCapitalsIncrement : -kCapitalsIncrement;
        if (s != 0) v += s * kDampers[d - 1];
      }
      const std::string& p = prev.lower;
      // Each negation in the window multiplies again, so two negations restore the sign: "not
      // good" gives 1.9 * -0.74 = -1.406.
      if (is_negation(p) || (p.size() >= 3 && p.ends_with("n't"))) v *= kNegationScalar;
    }
    sentiments[i] = v;
  }

  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i].lower;
    // "but" ignoring ASCII case; no character outside ASCII lowercases to "b", "u" or "t".
    if (w == "but") {
      for (size_t j = 0; j < i; ++j) sentiments[j] *= 0.5;
      for (size_t j = i + 1; j < words.size(); ++j) sentiments[j] *= 1.5;
      break;
    }
  }

  // Every '!' in the raw text adds 0.292 with no upper limit.
  const double e =
      kExclamationIncrement * static_cast<double>(std::count(text.begin(), text.end(), '!'));
  double s = 0.0;
  for (double x : sentiments) s += x;
  // The emphasis pushes the sum away from zero; a sum of exactly zero stays zero.
  if (s > 0) s += e;
  if (s < 0) s -= e;
  // For "not good": -1.406 / sqrt(1.977 + 15) gives -0.3412.
  double compound = std::clamp(s / std::sqrt(s * s + kAlpha), -1.0, 1.0);

  double pos_sum = 0.0, neg_sum = 0.0, neu = 0.0;
  for (double x : sentiments) {
    // Each scored word contributes one more than its magnitude, so any sentiment word outweighs a
    // neutral one.
    if (x > 0) pos_sum += x + 1;
    if (x < 0) neg_sum += x - 1;
    if (x == 0) neu += 1;
  }
  // On a tie between the sums, neither receives the exclamation emphasis.
  if (pos_sum > std::abs(neg_sum)) {
    pos_sum += e;
  } else if (pos_sum < std::abs(neg_sum)) {
    neg_sum -= e;
  }
  // Every word adds at least 1, so total is never zero here; "not good" gives 2.406 + 1 = 3.406,
  // neg 0.706, neu 0.294.
  const double total = pos_sum + std::abs(neg_sum) + neu;
  Scores out;
  // compound is rounded to four decimals and the proportions to three.
  out.compound = round_to(compound, 1e4);
  out.pos = round_to(std::abs(pos_sum / total), 1e3);
  out.neg = round_to(std::abs(neg_sum) / total, 1e3);
  out.neu = round_to(std::abs(neu / total), 1e3);
  return out;
}

}  // namespace mv::sentiment
