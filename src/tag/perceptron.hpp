// The averaged-perceptron part-of-speech tagger: weights per (feature, class), a dictionary of
// words whose tag is fixed, and the ordered candidate classes.
//
// Features are identified by a 64-bit polynomial hash of their text ("i suffix ing", "bias"),
// computed by continuing a precomputed prefix state over the bytes of the word, suffix or tag,
// so tagging never builds a feature string:
//
//   feature_hash(0, "i suffix ing") == feature_hash(kPrefixISuffix, "ing")
//
// A model is loaded from dicts, read from the binary cache (save_cache / load_from_cache), or
// trained from gold sentences. Cache layout: varint W, W × (varint hash, varint C, C × (string
// class, f64 weight)); varint T, T × (string word, string tag); varint K, K × string class;
// then, for a model of the extended feature set only, string "feature set", string "extended".
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "tag/sequential.hpp"
#include "tag/tagger.hpp"

namespace mv::tag {

inline constexpr uint64_t kFeatureMultiplier = 0x5851F42D4C957F2Dull;

// Returns the state s continued over the bytes of text: s = s * kFeatureMultiplier + byte.
//   feature_hash(0, "bias") == 0x7DF37F255ACD32DB
constexpr uint64_t feature_hash(uint64_t s, std::string_view text) {
  for (char c : text) s = s * kFeatureMultiplier + static_cast<unsigned char>(c);
  return s;
}

// One weights dict entry as given to load: feature key -> [(class, weight), ...].
using WeightsEntry = std::pair<std::string_view, std::vector<std::pair<std::string_view, double>>>;

// The features a model is trained on: the basic set, or the basic set followed by the lowercased
// word, its prefixes (2 to 6 characters) and suffixes (1 to 5), its shape ("Ankara'da" =>
// "Xx'x"), and the neighbouring words' lowercased forms, suffixes and shapes.
enum class FeatureSet : uint8_t { kBasic, kExtended };

class PerceptronTagger final : public Tagger {
 public:
  PerceptronTagger();

  // Replace one part of the model each.
  void set_weights(const std::vector<WeightsEntry>& weights);
  void set_tagdict(const std::vector<std::pair<std::string_view, std::string_view>>& tagdict);
  void set_classes(const std::vector<std::string_view>& classes);

  Result<void> tag_words(Words words, Tags& tags) const override;

  // Replaces the whole model with one trained on sents: the averaged perceptron over the
  // tagging features, nr_iter passes over the sentences in an order shuffled from seed after
  // each pass, and a dictionary of frequent words seen (nearly) always with one tag.
  // Returns a ValueError "No training data" when sents holds no word. Stopped by Ctrl-C (or
  // failing), it leaves the tagger unchanged.
  Result<void> train(const std::vector<TaggedSentence>& sents, size_t nr_iter, uint64_t seed,
                     FeatureSet feature_set = FeatureSet::kBasic);
  FeatureSet feature_set() const { return feature_set_; }

  // Returns the model in the cache format.
  std::string state() const;
  // Replaces the whole model by the one in data, or changes nothing and returns the ValueError
  // "Hit the end of buffer, expected more data", "Tried to parse invalid utf-8" or the bad-varint
  // error. Bytes after the classes are ignored.
  Result<void> restore(std::string_view data);

  // Writes state() to path (created or truncated). OSError on any failure, and for a path
  // that is not a regular file (a named pipe, a device) or a cache larger than 1 GiB.
  Result<void> save_cache(std::string_view path) const;
  // Reads path whole and deserializes it. OSError for I/O failures and for anything but a
  // regular file (refused before reading: a pipe may block, /dev/zero never ends); ValueError
  // for a file larger than 1 GiB (refused before reading) and for bad content.
  Result<void> load_from_cache(std::string_view path);

  size_t feature_count() const { return index_.size(); }
  size_t tagdict_size() const { return tagdict_.size(); }
  const std::vector<std::string>& classes() const { return classes_; }

 private:
  // Weights of one feature: (class slot in class_names_, weight), one entry per class.
  using Row = std::vector<std::pair<uint32_t, double>>;

  struct Model {
    absl::flat_hash_map<uint64_t, Row> weights;
    std::vector<std::string> class_names;  // every class named in weights
  };

  void install_weights(Model model);
  void rebuild_slots();

  // The weights of every feature lie side by side in one array, so that scoring a word reads
  // one short run of it per feature instead of one separate allocation per feature.
  struct RowRef {
    size_t begin;
    size_t size;
  };
  absl::flat_hash_map<uint64_t, RowRef> index_;
  std::vector<std::pair<uint32_t, double>> arena_;
  std::vector<std::string> class_names_;
  StringMap tagdict_;
  std::vector<std::string> classes_;
  FeatureSet feature_set_ = FeatureSet::kBasic;
  // For each slot of class_names_, its first position in classes_, or -1.
  std::vector<int32_t> slot_to_class_;
  // Positions of classes_ that are first occurrences (a repeated class never wins).
  std::vector<uint32_t> unique_classes_;
};

}  // namespace mv::tag
