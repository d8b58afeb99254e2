// PerceptronTagger: hashed features, scoring, training and the cache file.
#include "tag/perceptron.hpp"

#include <absl/container/inlined_vector.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "base/file.hpp"
#include "base/interner.hpp"
#include "base/interrupt.hpp"
#include "base/serial.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace mv::tag {

namespace {

// Prefix states: the hash of each feature's key prefix, continued over the appended text.
constexpr uint64_t kIWord = feature_hash(0, "i word ");
constexpr uint64_t kISuffix = feature_hash(0, "i suffix ");
constexpr uint64_t kIPref1 = feature_hash(0, "i pref1 ");
constexpr uint64_t kPrevTag = feature_hash(0, "i-1 tag ");
constexpr uint64_t kPrev2Tag = feature_hash(0, "i-2 tag ");
constexpr uint64_t kTagPair = feature_hash(0, "i tag+i-2 tag ");
constexpr uint64_t kPrevTagWord = feature_hash(0, "i-1 tag+i word ");
constexpr uint64_t kPrevWord = feature_hash(0, "i-1 word ");
constexpr uint64_t kPrevSuffix = feature_hash(0, "i-1 suffix ");
constexpr uint64_t kPrev2Word = feature_hash(0, "i-2 word ");
constexpr uint64_t kNextWord = feature_hash(0, "i+1 word ");
constexpr uint64_t kNextSuffix = feature_hash(0, "i+1 suffix ");
constexpr uint64_t kNext2Word = feature_hash(0, "i+2 word ");
constexpr uint64_t kBias = feature_hash(0, "bias");

static_assert(kIWord == 0x69E0C9B4995876D9ull && kISuffix == 0xA7E6AB42B5A49452ull &&
              kIPref1 == 0xCB96E1AA97D596EBull && kPrevTag == 0xCED38F57A07A9AA7ull &&
              kPrev2Tag == 0x3840B931F6D572A4ull && kTagPair == 0x1A8D1DCB4E89121Cull &&
              kPrevTagWord == 0xD92C65FEABF0E4D3ull && kPrevWord == 0xA6C2B3CEFDBBC10Bull &&
              kPrevSuffix == 0xEF4BAD83D114E5D4ull && kPrev2Word == 0x974FB67F0F1B3B84ull &&
              kNextWord == 0xB3A67045BDCCA481ull && kNextSuffix == 0x388BD0628F14AA3Aull &&
              kNext2Word == 0xA43372F5CF2C1EFAull && kBias == 0x7DF37F255ACD32DBull);

// The extended set adds, after the basic features: the lowercased word; its 2- and 3-character
// prefixes, 1-, 2-, 4- and 5-character suffixes and the 4- to 6-character prefixes of its
// lowercased form (the stem, in an agglutinative language); its shape; and of the neighbours
// their lowercased words, suffixes and shapes, with the pairs of adjacent lowercased words and
// the previous tag with the word's suffix.
constexpr uint64_t kILower = feature_hash(0, "i lower ");
constexpr uint64_t kIPref2 = feature_hash(0, "i pref2 ");
constexpr uint64_t kIPref3 = feature_hash(0, "i pref3 ");
constexpr uint64_t kISuf1 = feature_hash(0, "i suf1 ");
constexpr uint64_t kISuf2 = feature_hash(0, "i suf2 ");
constexpr uint64_t kISuf4 = feature_hash(0, "i suf4 ");
constexpr uint64_t kIShape = feature_hash(0, "i shape ");
constexpr uint64_t kPrevLower = feature_hash(0, "i-1 lower ");
constexpr uint64_t kPrevSuf2 = feature_hash(0, "i-1 suf2 ");
constexpr uint64_t kPrev2Suf3 = feature_hash(0, "i-2 suffix ");
constexpr uint64_t kNextLower = feature_hash(0, "i+1 lower ");
constexpr uint64_t kNextSuf2 = feature_hash(0, "i+1 suf2 ");
constexpr uint64_t kNext2Suf3 = feature_hash(0, "i+2 suffix ");
constexpr uint64_t kISuf5 = feature_hash(0, "i suf5 ");
constexpr uint64_t kIPref4 = feature_hash(0, "i pref4 ");
constexpr uint64_t kIPref5 = feature_hash(0, "i pref5 ");
constexpr uint64_t kIPref6 = feature_hash(0, "i pref6 ");
constexpr uint64_t kPrevShape = feature_hash(0, "i-1 shape ");
constexpr uint64_t kNextShape = feature_hash(0, "i+1 shape ");
constexpr uint64_t kPrevTagSuffix = feature_hash(0, "i-1 tag+i suffix ");
constexpr uint64_t kPrevLowerLower = feature_hash(0, "i-1 lower+i lower ");
constexpr uint64_t kLowerNextLower = feature_hash(0, "i lower+i+1 lower ");

constexpr size_t kBasicFeatures = 14;
constexpr size_t kMaxFeatures = kBasicFeatures + 22;  // 11 always, 5 + 1 before, 4 + 1 after
using Features = std::array<uint64_t, kMaxFeatures>;
constexpr std::string_view kFallbackTag = "NN";

// The last three characters of w, or all of it: "running" => "ing", "çiçek" => "çek".
std::string_view suffix3(std::string_view w) {
  size_t start = w.size(), chars = 0;
  while (start > 0 && chars < 3) {
    --start;
    if ((static_cast<unsigned char>(w[start]) & 0xC0) != 0x80) ++chars;
  }
  return w.substr(start);
}

// The last n characters of w, or all of it.
std::string_view suffix(std::string_view w, size_t n) {
  size_t start = w.size(), chars = 0;
  while (start > 0 && chars < n) {
    --start;
    if ((static_cast<unsigned char>(w[start]) & 0xC0) != 0x80) ++chars;
  }
  return w.substr(start);
}

// The first n characters of w, or all of it.
std::string_view prefix(std::string_view w, size_t n) {
  size_t end = 0, chars = 0;
  while (end < w.size() && chars < n) {
    end += std::min(w.size() - end, text::sequence_length(static_cast<unsigned char>(w[end])));
    ++chars;
  }
  return w.substr(0, end);
}

std::string_view first_char(std::string_view w) {
  return w.substr(0, std::min(w.size(), text::sequence_length(static_cast<unsigned char>(w[0]))));
}

// The shape of a word: upper-case letters become "X", other letters "x", digits "d", and
// anything else stays; runs of one symbol are kept once. "Ankara'da" => "Xx'x", "1.5" => "d.d".
std::string word_shape(std::string_view w) {
  std::string out;
  size_t i = 0;
  while (i < w.size()) {
    const size_t at = i;
    const char32_t c = text::decode(w, i);
    std::string_view sym;
    if (text::is_uppercase(c)) {
      sym = "X";
    } else if (text::is_alphabetic(c)) {
      sym = "x";
    } else if (text::is_numeric(c)) {
      sym = "d";
    } else {
      sym = w.substr(at, i - at);
    }
    if (out.size() < sym.size() || out.compare(out.size() - sym.size(), sym.size(), sym) != 0) {
      out.append(sym);
    }
  }
  return out;
}

// What the extended features read besides the words: each word lowercased and its shape.
struct WordForms {
  std::vector<std::string> lower, shape;
  void fill(Words words) {
    lower.resize(words.size());
    shape.resize(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
      lower[i] = text::to_lower(words[i]);
      shape[i] = word_shape(words[i]);
    }
  }
};

// Fills out with the features of word i given the tags t1 (previous) and t2 (two back), in
// their fixed order; returns how many. With forms (the extended set), the extra features
// follow the basic ones.
size_t extract(Words words, size_t i, std::string_view t1, std::string_view t2, Features& out,
               const WordForms* forms = nullptr) {
  const std::string_view w = words[i];
  const size_t n = words.size();
  size_t k = 0;
  out[k++] = feature_hash(kIWord, w);
  out[k++] = feature_hash(kISuffix, suffix3(w));
  if (!w.empty()) out[k++] = feature_hash(kIPref1, first_char(w));
  if (i >= 1) out[k++] = feature_hash(kPrevTag, t1);
  if (i >= 2) {
    out[k++] = feature_hash(kPrev2Tag, t2);
    out[k++] = feature_hash(feature_hash(feature_hash(kTagPair, t1), " "), t2);
  }
  if (i >= 1) {
    out[k++] = feature_hash(feature_hash(feature_hash(kPrevTagWord, t1), " "), w);
    out[k++] = feature_hash(kPrevWord, words[i - 1]);
    out[k++] = feature_hash(kPrevSuffix, suffix3(words[i - 1]));
  }
  if (i >= 2) out[k++] = feature_hash(kPrev2Word, words[i - 2]);
  if (i + 1 < n) {
    out[k++] = feature_hash(kNextWord, words[i + 1]);
    out[k++] = feature_hash(kNextSuffix, suffix3(words[i + 1]));
  }
  if (i + 2 < n) out[k++] = feature_hash(kNext2Word, words[i + 2]);
  out[k++] = kBias;
  if (forms == nullptr) return k;
  out[k++] = feature_hash(kILower, forms->lower[i]);
  out[k++] = feature_hash(kIPref2, prefix(w, 2));
  out[k++] = feature_hash(kIPref3, prefix(w, 3));
  out[k++] = feature_hash(kISuf1, suffix(w, 1));
  out[k++] = feature_hash(kISuf2, suffix(w, 2));
  out[k++] = feature_hash(kISuf4, suffix(w, 4));
  out[k++] = feature_hash(kISuf5, suffix(w, 5));
  out[k++] = feature_hash(kIPref4, prefix(forms->lower[i], 4));
  out[k++] = feature_hash(kIPref5, prefix(forms->lower[i], 5));
  out[k++] = feature_hash(kIPref6, prefix(forms->lower[i], 6));
  out[k++] = feature_hash(kIShape, forms->shape[i]);
  if (i >= 1) {
    out[k++] = feature_hash(kPrevLower, forms->lower[i - 1]);
    out[k++] = feature_hash(kPrevSuf2, suffix(words[i - 1], 2));
    out[k++] = feature_hash(kPrevShape, forms->shape[i - 1]);
    out[k++] = feature_hash(feature_hash(feature_hash(kPrevTagSuffix, t1), " "), suffix3(w));
    out[k++] = feature_hash(feature_hash(feature_hash(kPrevLowerLower, forms->lower[i - 1]), " "),
                            forms->lower[i]);
  }
  if (i >= 2) out[k++] = feature_hash(kPrev2Suf3, suffix3(words[i - 2]));
  if (i + 1 < n) {
    out[k++] = feature_hash(kNextLower, forms->lower[i + 1]);
    out[k++] = feature_hash(kNextSuf2, suffix(words[i + 1], 2));
    out[k++] = feature_hash(kNextShape, forms->shape[i + 1]);
    out[k++] = feature_hash(feature_hash(feature_hash(kLowerNextLower, forms->lower[i]), " "),
                            forms->lower[i + 1]);
  }
  if (i + 2 < n) out[k++] = feature_hash(kNext2Suf3, suffix3(words[i + 2]));
  return k;
}

// The cache and the state end with this record for a model of the extended feature set; a
// model of the basic set ends with its classes, as caches always did.
constexpr std::string_view kFeatureSetTag = "feature set";
constexpr std::string_view kExtendedName = "extended";

// Keeps the last entry of each class in a row (the later record wins, as for features).
void dedupe_row(std::vector<std::pair<uint32_t, double>>& row) {
  if (row.size() < 2) return;
  std::stable_sort(row.begin(), row.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t out = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i + 1 < row.size() && row[i + 1].first == row[i].first) continue;
    row[out++] = row[i];
  }
  row.resize(out);
}

// The strings of an interner, by id.
std::vector<std::string> strings_of(const Interner& in) {
  return std::vector<std::string>(in.views().begin(), in.views().end());
}

// Reads the cache format. Every count is checked against the bytes left before anything is
// reserved for it.
class CacheReader {
 public:
  explicit CacheReader(std::string_view data) : p_(data) {}

  Result<uint64_t> varint() {
    uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
      if (p_.empty()) return truncated();
      const auto b = static_cast<unsigned char>(p_.front());
      p_.remove_prefix(1);
      if (i == 9 && b > 1) return bad_varint();
      v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) return v;
    }
    return bad_varint();
  }
  // A count of items of at least min_bytes each.
  Result<uint64_t> count(size_t min_bytes) {
    MV_ASSIGN_OR_RETURN(uint64_t n, varint());
    if (n > p_.size() / min_bytes) return truncated();
    return n;
  }
  Result<std::string_view> str() {
    MV_ASSIGN_OR_RETURN(uint64_t n, varint());
    if (n > p_.size()) return truncated();
    std::string_view s = p_.substr(0, static_cast<size_t>(n));
    p_.remove_prefix(static_cast<size_t>(n));
    if (!text::is_valid_utf8(s)) return value_error("Tried to parse invalid utf-8");
    return s;
  }
  // Whether the next item is the string s (its length, then its bytes).
  bool starts_with_str(std::string_view s) const {
    return s.size() < 0x80 && p_.size() > s.size() &&
           static_cast<unsigned char>(p_[0]) == s.size() && p_.substr(1, s.size()) == s;
  }
  Result<double> f64() {
    if (p_.size() < 8) return truncated();
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
      bits |= static_cast<uint64_t>(static_cast<unsigned char>(p_[i])) << (8 * i);
    }
    p_.remove_prefix(8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

 private:
  static Error truncated() { return value_error("Hit the end of buffer, expected more data"); }
  static Error bad_varint() {
    return value_error("Varint did not terminate: more than 10 bytes or 64 bits");
  }
  std::string_view p_;
};

Error os_error_from(int err) {
  return os_error(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

// A pipe or device has no whole content (a pipe may never end, /dev/zero never does).
Error not_regular(std::string_view path) {
  return os_error("not a regular file: " + std::string(path));
}

// The largest cache file read or written: far above any real model, far below what would
// exhaust memory once parsed.
constexpr size_t kMaxCacheBytes = size_t{1} << 30;

}  // namespace

PerceptronTagger::PerceptronTagger() : tagdict_(new_string_map()) {}

void PerceptronTagger::install_weights(Model model) {
  size_t total = 0;
  for (const auto& [feature, row] : model.weights) total += row.size();
  std::vector<std::pair<uint32_t, double>> arena;
  arena.reserve(total);
  absl::flat_hash_map<uint64_t, RowRef> index;
  index.reserve(model.weights.size());
  for (const auto& [feature, row] : model.weights) {
    index.emplace(feature, RowRef{arena.size(), row.size()});
    arena.insert(arena.end(), row.begin(), row.end());
  }
  model.weights.clear();
  index_ = std::move(index);
  arena_ = std::move(arena);
  class_names_ = std::move(model.class_names);
  rebuild_slots();
}

void PerceptronTagger::rebuild_slots() {
  // unique_classes_[id]: the first position in classes_ of the class interned as id.
  Interner first;
  unique_classes_.clear();
  for (size_t i = 0; i < classes_.size(); ++i) {
    if (first.intern(classes_[i]) == unique_classes_.size()) {
      unique_classes_.push_back(static_cast<uint32_t>(i));
    }
  }
  slot_to_class_.assign(class_names_.size(), -1);
  for (size_t s = 0; s < class_names_.size(); ++s) {
    const uint32_t id = first.find(class_names_[s]);
    if (id != kNoId) slot_to_class_[s] = static_cast<int32_t>(unique_classes_[id]);
  }
}

void PerceptronTagger::set_weights(const std::vector<WeightsEntry>& weights) {
  Model model;
  Interner table;
  model.weights.reserve(weights.size());
  for (const auto& [key, inner] : weights) {
    Row row;
    row.reserve(inner.size());
    for (const auto& [cls, w] : inner) row.emplace_back(table.intern(cls), w);
    dedupe_row(row);
    model.weights.insert_or_assign(feature_hash(0, key), std::move(row));
  }
  model.class_names = strings_of(table);
  // Weights given as dicts are those of the basic feature set.
  feature_set_ = FeatureSet::kBasic;
  install_weights(std::move(model));
}

void PerceptronTagger::set_tagdict(
    const std::vector<std::pair<std::string_view, std::string_view>>& tagdict) {
  StringMap m = new_string_map();
  m.reserve(tagdict.size());
  for (const auto& [word, tag] : tagdict) m.insert_or_assign(SmallString(word), SmallString(tag));
  tagdict_ = std::move(m);
}

void PerceptronTagger::set_classes(const std::vector<std::string_view>& classes) {
  classes_.assign(classes.begin(), classes.end());
  rebuild_slots();
}

Result<void> PerceptronTagger::tag_words(Words words, Tags& tags) const {
  tags.resize(words.size());
  std::vector<double> scores(classes_.size());
  Features features;
  WordForms forms;
  const WordForms* extra = nullptr;
  if (feature_set_ == FeatureSet::kExtended && !classes_.empty()) {
    forms.fill(words);
    extra = &forms;
  }
  // Scoring a word visits every class: the more classes, the fewer words between clock reads.
  InterruptCheck interrupt(
      static_cast<uint32_t>(std::max<size_t>(1, 65536 / (classes_.size() + kMaxFeatures))));
  for (size_t i = 0; i < words.size(); ++i) {
    if (interrupt.stop()) return interrupted();
    const std::string_view t1 = i >= 1 ? tags[i - 1] : std::string_view();
    const std::string_view t2 = i >= 2 ? tags[i - 2] : std::string_view();
    if (!tagdict_.empty()) {
      auto it = tagdict_.find(words[i]);
      if (it != tagdict_.end()) {
        tags[i] = it->second.view();
        continue;
      }
    }
    if (classes_.empty()) {
      tags[i] = kFallbackTag;
      continue;
    }
    const size_t nf = extract(words, i, t1, t2, features, extra);
    // Each class's score sums its weights in feature order, as a per-class loop would.
    std::fill(scores.begin(), scores.end(), 0.0);
    for (size_t f = 0; f < nf; ++f) {
      auto it = index_.find(features[f]);
      if (it == index_.end()) continue;
      const auto* row = arena_.data() + it->second.begin;
      for (size_t j = 0; j < it->second.size; ++j) {
        const auto [slot, w] = row[j];
        const int32_t c = slot_to_class_[slot];
        if (c >= 0) scores[static_cast<size_t>(c)] += w;
      }
    }
    double best = -std::numeric_limits<double>::infinity();
    std::string_view best_tag = kFallbackTag;
    for (uint32_t c : unique_classes_) {
      if (scores[c] > best) {
        best = scores[c];
        best_tag = classes_[c];
      }
    }
    tags[i] = best_tag;
  }
  return {};
}

// Training --------------------------------------------------------------------------------------

namespace {

// One averaged weight: the current value, its running total up to `stamp` and when it last
// changed, so that the average costs nothing for weights that do not change.
struct AvgWeight {
  uint32_t cls;
  double w = 0.0;
  double total = 0.0;
  uint64_t stamp = 0;
};
using AvgRow = std::vector<AvgWeight>;

// (tag id, count) for one word, for the tags it was seen with.
using WordTagCounts = absl::InlinedVector<std::pair<uint32_t, uint64_t>, 1>;

AvgWeight& weight_of(AvgRow& row, uint32_t cls) {
  for (AvgWeight& a : row) {
    if (a.cls == cls) return a;
  }
  row.push_back(AvgWeight{cls});
  return row.back();
}

}  // namespace

Result<void> PerceptronTagger::train(const std::vector<TaggedSentence>& sents, size_t nr_iter,
                                     uint64_t seed, FeatureSet feature_set) {
  // The model is built aside and replaces the old one only at the end, so a call stopped by
  // Ctrl-C leaves the tagger as it was.
  InterruptCheck interrupt;
  // Classes: every gold tag, sorted by bytes; ids index that order.
  Interner tags;
  for (const TaggedSentence& s : sents) {
    if (interrupt.stop()) return interrupted();
    for (const auto& [word, tag] : s) tags.intern(tag);
  }
  if (tags.empty()) return value_error("No training data");
  // rank[id]: the position of the tag interned as id in the sorted order.
  const std::vector<uint32_t> by_bytes = tags.sorted_ids();
  std::vector<uint32_t> rank(by_bytes.size());
  std::vector<std::string> names;
  names.reserve(by_bytes.size());
  for (size_t i = 0; i < by_bytes.size(); ++i) {
    rank[by_bytes[i]] = static_cast<uint32_t>(i);
    names.emplace_back(tags.view(by_bytes[i]));
  }
  const size_t k = names.size();

  // Gold tag ids per word, and the dictionary of frequent unambiguous words: seen at least
  // 20 times, with one tag at least 97% of the time. A word's counts list only the tags it was
  // seen with, so they take space by the pairs seen, not by words times tags.
  std::vector<std::vector<uint32_t>> gold(sents.size());
  absl::flat_hash_map<std::string_view, WordTagCounts, SeededHash, BytesEqual> counts;
  for (size_t s = 0; s < sents.size(); ++s) {
    if (interrupt.stop()) return interrupted();
    gold[s].reserve(sents[s].size());
    for (const auto& [word, tag] : sents[s]) {
      const uint32_t id = rank[tags.find(tag)];
      gold[s].push_back(id);
      count_id(counts[word], id);
    }
  }
  absl::flat_hash_map<std::string_view, uint32_t, SeededHash, BytesEqual> fixed;
  for (const auto& [word, c] : counts) {
    if (interrupt.stop()) return interrupted();
    // The lowest id among the most frequent tags, as a scan over all ids would choose.
    uint64_t total = 0, best = 0;
    uint32_t best_id = 0;
    for (const auto& [id, n] : c) {
      total += n;
      if (n > best || (n == best && id < best_id)) {
        best = n;
        best_id = id;
      }
    }
    if (total >= 20 && static_cast<double>(best) / static_cast<double>(total) >= 0.97) {
      fixed.emplace(word, best_id);
    }
  }
  counts.clear();
  // The lowercased words and shapes of the extended set, computed once for all passes.
  std::vector<WordForms> forms;
  if (feature_set == FeatureSet::kExtended) {
    forms.resize(sents.size());
    std::vector<std::string_view> sent_words;
    for (size_t s = 0; s < sents.size(); ++s) {
      if (interrupt.stop()) return interrupted();
      sent_words.clear();
      for (const auto& pair : sents[s]) sent_words.push_back(pair.first);
      forms[s].fill(sent_words);
    }
  }

  absl::flat_hash_map<uint64_t, AvgRow> weights;
  uint64_t instances = 0;
  std::vector<size_t> order(sents.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::mt19937_64 rng(seed);
  std::vector<double> scores(k);
  std::vector<std::string_view> words;
  std::vector<uint32_t> guesses;
  Features features;
  // Scoring a word visits every class: the more classes, the fewer words between clock reads.
  InterruptCheck passes(static_cast<uint32_t>(std::max<size_t>(1, 65536 / (k + kMaxFeatures))));
  for (size_t iter = 0; iter < nr_iter; ++iter) {
    for (size_t s : order) {
      if (passes.stop()) return interrupted();
      const TaggedSentence& sent = sents[s];
      words.resize(sent.size());
      for (size_t i = 0; i < sent.size(); ++i) words[i] = sent[i].first;
      guesses.resize(sent.size());
      for (size_t i = 0; i < sent.size(); ++i) {
        if (passes.stop()) return interrupted();
        auto f = fixed.find(words[i]);
        if (f != fixed.end()) {
          guesses[i] = f->second;
          continue;
        }
        const std::string_view t1 = i >= 1 ? std::string_view(names[guesses[i - 1]]) : "";
        const std::string_view t2 = i >= 2 ? std::string_view(names[guesses[i - 2]]) : "";
        const size_t nf = extract(words, i, t1, t2, features, forms.empty() ? nullptr : &forms[s]);
        std::fill(scores.begin(), scores.end(), 0.0);
        for (size_t j = 0; j < nf; ++j) {
          auto it = weights.find(features[j]);
          if (it == weights.end()) continue;
          for (const AvgWeight& a : it->second) scores[a.cls] += a.w;
        }
        uint32_t guess = 0;
        double best = -std::numeric_limits<double>::infinity();
        for (uint32_t c = 0; c < k; ++c) {
          if (scores[c] > best) {
            best = scores[c];
            guess = c;
          }
        }
        ++instances;
        const uint32_t truth = gold[s][i];
        if (guess != truth) {
          for (size_t j = 0; j < nf; ++j) {
            AvgRow& row = weights[features[j]];
            for (auto [cls, delta] : {std::pair{truth, 1.0}, std::pair{guess, -1.0}}) {
              AvgWeight& a = weight_of(row, cls);
              a.total += static_cast<double>(instances - a.stamp) * a.w;
              a.stamp = instances;
              a.w += delta;
            }
          }
        }
        guesses[i] = guess;
      }
    }
    // A fresh order for the next pass (Fisher-Yates over the seeded generator).
    for (size_t i = order.size(); i > 1; --i) {
      std::uniform_int_distribution<size_t> pick(0, i - 1);
      std::swap(order[i - 1], order[pick(rng)]);
    }
  }

  // Averages, keeping the non-zero ones.
  Model model;
  model.class_names = names;
  model.weights.reserve(weights.size());
  const double denom = instances == 0 ? 1.0 : static_cast<double>(instances);
  for (auto& [feature, row] : weights) {
    Row out;
    for (AvgWeight& a : row) {
      const double total = a.total + static_cast<double>(instances - a.stamp) * a.w;
      const double avg = total / denom;
      if (avg != 0.0) out.emplace_back(a.cls, avg);
    }
    if (!out.empty()) model.weights.emplace(feature, std::move(out));
  }
  StringMap dict = new_string_map();
  dict.reserve(fixed.size());
  for (const auto& [word, id] : fixed) dict.emplace(SmallString(word), SmallString(names[id]));

  classes_ = names;
  tagdict_ = std::move(dict);
  feature_set_ = feature_set;
  install_weights(std::move(model));
  return {};
}

// Cache ---------------------------------------------------------------------------------------

std::string PerceptronTagger::state() const {
  ByteWriter w;
  w.u64(index_.size());
  for (const auto& [feature, ref] : index_) {
    w.u64(feature);
    w.u64(ref.size);
    for (size_t j = ref.begin; j < ref.begin + ref.size; ++j) {
      w.str(class_names_[arena_[j].first]);
      w.f64(arena_[j].second);
    }
  }
  w.u64(tagdict_.size());
  for (const auto& [word, tag] : tagdict_) {
    w.str(word.view());
    w.str(tag.view());
  }
  w.u64(classes_.size());
  for (const std::string& c : classes_) w.str(c);
  if (feature_set_ == FeatureSet::kExtended) {
    w.str(kFeatureSetTag);
    w.str(kExtendedName);
  }
  return std::move(w).take();
}

Result<void> PerceptronTagger::restore(std::string_view data) {
  // A cache may be a gigabyte: Ctrl-C stops the reading, and the model is replaced only at
  // the end.
  InterruptCheck interrupt;
  CacheReader r(data);
  Model model;
  Interner table;
  // A weights record takes at least 2 bytes, a class pair 9, a tagdict pair 2, a class 1.
  MV_ASSIGN_OR_RETURN(uint64_t n_features, r.count(2));
  model.weights.reserve(static_cast<size_t>(n_features));
  for (uint64_t i = 0; i < n_features; ++i) {
    if (interrupt.stop()) return interrupted();
    MV_ASSIGN_OR_RETURN(uint64_t feature, r.varint());
    MV_ASSIGN_OR_RETURN(uint64_t n_classes, r.count(9));
    Row row;
    row.reserve(static_cast<size_t>(n_classes));
    for (uint64_t j = 0; j < n_classes; ++j) {
      MV_ASSIGN_OR_RETURN(std::string_view cls, r.str());
      MV_ASSIGN_OR_RETURN(double weight, r.f64());
      row.emplace_back(table.intern(cls), weight);
    }
    dedupe_row(row);
    model.weights.insert_or_assign(feature, std::move(row));
  }
  model.class_names = strings_of(table);

  MV_ASSIGN_OR_RETURN(uint64_t n_dict, r.count(2));
  StringMap dict = new_string_map();
  dict.reserve(static_cast<size_t>(n_dict));
  for (uint64_t i = 0; i < n_dict; ++i) {
    if (interrupt.stop()) return interrupted();
    MV_ASSIGN_OR_RETURN(std::string_view word, r.str());
    MV_ASSIGN_OR_RETURN(std::string_view tag, r.str());
    dict.insert_or_assign(SmallString(word), SmallString(tag));
  }

  MV_ASSIGN_OR_RETURN(uint64_t n_classes, r.count(1));
  std::vector<std::string> classes;
  classes.reserve(static_cast<size_t>(n_classes));
  for (uint64_t i = 0; i < n_classes; ++i) {
    if (interrupt.stop()) return interrupted();
    MV_ASSIGN_OR_RETURN(std::string_view cls, r.str());
    classes.emplace_back(cls);
  }
  // Other bytes after the classes are ignored, as they always were.
  FeatureSet feature_set = FeatureSet::kBasic;
  if (r.starts_with_str(kFeatureSetTag)) {
    MV_ASSIGN_OR_RETURN(std::string_view tag, r.str());
    (void)tag;
    MV_ASSIGN_OR_RETURN(std::string_view name, r.str());
    if (name != kExtendedName) {
      return value_error("unknown feature set in cache: \"" + std::string(name) + "\"");
    }
    feature_set = FeatureSet::kExtended;
  }

  classes_ = std::move(classes);
  feature_set_ = feature_set;
  tagdict_ = std::move(dict);
  install_weights(std::move(model));
  return {};
}

Result<void> PerceptronTagger::save_cache(std::string_view path) const {
  if (path.find('\0') != std::string_view::npos) {
    return os_error("file name contained an unexpected NUL byte");
  }
  const std::string bytes = state();
  // A file that load_from_cache would refuse is not written.
  if (bytes.size() > kMaxCacheBytes) return os_error("The serialize buffer is full");
  const std::string name(path);
  // Non-blocking, so that a named pipe without a reader fails at once instead of waiting for
  // one; anything but a regular file is refused before a byte is written.
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error_from(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return os_error_from(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_regular(path);
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return os_error_from(err);
    }
    if (n == 0) {
      ::close(fd);
      return os_error("failed to write whole buffer");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) return os_error_from(errno);
  return {};
}

Result<void> PerceptronTagger::load_from_cache(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return os_error("file name contained an unexpected NUL byte");
  }
  WholeFile file = read_whole_file(std::string(path), kMaxCacheBytes);
  switch (file.status) {
    case WholeFile::kRead:
      return restore(file.bytes);
    case WholeFile::kSystemError:
      return os_error_from(file.error);
    case WholeFile::kNotRegular:
      return not_regular(path);
    case WholeFile::kTooLarge:
      return value_error("cache file too large: " + std::to_string(file.size) +
                         " bytes, more than the limit of " + std::to_string(kMaxCacheBytes));
  }
  return internal_error("unknown file read status");
}

}  // namespace mv::tag
