// Lookup taggers learnt from gold tagged sentences: by word (unigram), by the previous one or
// two tags and the word (bigram, trigram), or by a fixed-length suffix or prefix (affix).
//
//   UnigramTagger t;  t.train({{{"the", "DT"}, {"dog", "NN"}, {"the", "DT"}}});
//   ["the", "dog", "cat"] => ["DT", "NN", "DT"]   (cat is unseen: the most frequent tag)
//
// Each one falls back to a single tag string, never to another tagger. State (for pickling)
// is written with state() and read back with restore(), which checks everything before it
// replaces anything.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/small_string.hpp"
#include "tag/tagger.hpp"

namespace mv::tag {

using mv::BytesEqual;
using mv::SeededHash;
using mv::SmallString;
using StringMap = absl::flat_hash_map<SmallString, SmallString, SeededHash, BytesEqual>;

// A new StringMap with a fresh random seed.
StringMap new_string_map();

class UnigramTagger final : public Tagger {
 public:
  // backoff, when given, is the tag of every unseen word and is never replaced by training.
  explicit UnigramTagger(std::optional<std::string_view> backoff = std::nullopt);

  // Merges the most frequent tag of each word of `sents` into the model (words not seen in
  // this call keep their tags) and, without a backoff, sets the fallback to the most frequent
  // tag of this call. Stopped by Ctrl-C, it changes nothing.
  Result<void> train(const std::vector<TaggedSentence>& sents);
  Result<void> tag_words(Words words, Tags& tags) const override;

  std::optional<std::string_view> backoff() const;
  size_t size() const { return model_.size(); }
  std::string state() const;
  Result<void> restore(std::string_view state);

 private:
  StringMap model_;
  std::optional<std::string> default_tag_;
  bool has_backoff_ = false;
};

// BigramTagger (order 2) and TrigramTagger (order 3): the model maps (previous tag ids, word
// hash) to a tag id. Tag ids are 16 bits; "<S>" is id 0 and "NN" id 1, the first fallback.
class ContextTagger : public Tagger {
 public:
  explicit ContextTagger(int order);

  // Merges the most frequent tag of each (context, word) of `sents` into the model and sets
  // the fallback to the most frequent tag of the call (kept when the call has no pair).
  // Returns a ValueError when the call would need more than 65,536 distinct tag strings; a
  // call that fails (or is stopped by Ctrl-C) interns no tag and changes nothing.
  Result<void> train(const std::vector<TaggedSentence>& sents);
  Result<void> tag_words(Words words, Tags& tags) const override;

  int order() const { return order_; }
  size_t size() const { return model_.size(); }
  size_t tag_count() const { return tags_.size(); }
  std::string state() const;
  Result<void> restore(std::string_view state);

  struct Key {
    uint64_t word;
    uint32_t context;  // (tag two back << 16) | previous tag; two back is 0 for bigrams
    bool operator==(const Key&) const = default;
    template <class H>
    friend H AbslHashValue(H h, const Key& k) {
      return H::combine(std::move(h), k.word, k.context);
    }
  };

 private:
  int order_;
  std::vector<std::string> tags_;
  absl::flat_hash_map<std::string, uint16_t, SeededHash, BytesEqual> tag_ids_;
  absl::flat_hash_map<Key, uint16_t> model_;
  uint16_t default_id_ = 1;
};

class AffixTagger final : public Tagger {
 public:
  AffixTagger(size_t affix_len, bool use_suffix)
      : affix_len_(affix_len), use_suffix_(use_suffix), model_(new_string_map()) {}

  // Stores the tag of every pair under the word's affix; a later pair overwrites an earlier.
  // Stopped by Ctrl-C, it changes nothing.
  Result<void> train(const std::vector<TaggedSentence>& sents);
  Result<void> tag_words(Words words, Tags& tags) const override;

  // Returns the affix of word: its last (or first) affix_len characters, or the whole word
  // when it is shorter. ASCII words are cut by bytes, which is the same thing.
  //   affix("running") => "ing",  affix("is") => "is"
  std::string_view affix(std::string_view word) const;

  size_t affix_len() const { return affix_len_; }
  bool use_suffix() const { return use_suffix_; }
  size_t size() const { return model_.size(); }
  std::string state() const;
  Result<void> restore(std::string_view state);

 private:
  size_t affix_len_;
  bool use_suffix_;
  StringMap model_;  // the suffix model or the prefix model, as use_suffix selects
};

}  // namespace mv::tag
