// Unigram, bigram, trigram and affix taggers.
#include "tag/sequential.hpp"

#include <absl/container/inlined_vector.h>

#include <limits>
#include <utility>

#include "base/interrupt.hpp"
#include "base/serial.hpp"

namespace mv::tag {

namespace {

// The tag that UnigramTagger gives an unseen word when it has no fallback, and that AffixTagger
// gives a word whose affix is not in the model.
constexpr std::string_view kEmpty = "";
constexpr std::string_view kStart = "<S>";
constexpr std::string_view kDefault = "NN";
// Tag ids are uint16_t, so the tag table holds at most 65,536 strings, "<S>" and "NN" included.
constexpr size_t kMaxTags = size_t{1} << 16;

// Tag counts under one key, in first-seen order, so that ties go to the tag seen first.
using TagCounts = absl::InlinedVector<std::pair<uint32_t, uint64_t>, 2>;

// Requires a non-empty counts. Because the comparison is strict, a tie keeps the earlier entry:
// [(3,2),(5,2)] => 3, and [(3,2),(5,2),(1,4)] => 1.
uint32_t most_frequent(const TagCounts& counts) {
  uint32_t best = counts.front().first;
  uint64_t best_n = counts.front().second;
  for (const auto& [t, n] : counts) {
    if (n > best_n) {
      best = t;
      best_n = n;
    }
  }
  return best;
}

// Index of the largest count, the first one on ties.
size_t argmax(const std::vector<uint64_t>& counts) {
  // Callers pass only a non-empty vector. For example, [4,7,7] => 1, because the first of the tied
  // counts wins.
  size_t best = 0;
  for (size_t i = 1; i < counts.size(); ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  return best;
}

// Writes the entry count, then each key and value as strings, in the map's iteration order.
// read_map does not depend on that order.
void write_map(ByteWriter& w, const StringMap& m) {
  w.u64(m.size());
  for (const auto& [k, v] : m) {
    w.str(k.view());
    w.str(v.view());
  }
}

// Stops with false at the first string it cannot read. Callers pass a fresh map and throw it away
// on failure. A repeated key keeps its last value.
bool read_map(ByteReader& r, StringMap& m) {
  uint64_t n;
  if (!r.count(n, 2)) return false;
  m.reserve(static_cast<size_t>(n));
  for (uint64_t i = 0; i < n; ++i) {
    std::string_view k, v;
    if (!r.str(k) || !r.str(v)) return false;
    m.insert_or_assign(SmallString(k), SmallString(v));
  }
  return true;
}

}  // namespace

// Each map gets its own seed, taken from fresh_seed().
StringMap new_string_map() {
  return StringMap(0, SeededHash{mv::HashKey::from_seed(mv::fresh_seed())});
}

// UnigramTagger ------------------------------------------------------------------------------

UnigramTagger::UnigramTagger(std::optional<std::string_view> backoff)
    : model_(new_string_map()), has_backoff_(backoff.has_value()) {
  // The tag is set only here. train() leaves it alone, because has_backoff_ is true.
  if (backoff) default_tag_.emplace(*backoff);
}

Result<void> UnigramTagger::train(const std::vector<TaggedSentence>& sents) {
  // Counted aside and merged at the end: a call stopped by Ctrl-C changes nothing.
  InterruptCheck interrupt;
  // These tables hold views into sents, so they are valid only during this call. The model is
  // touched only after the loop, so an interrupted return leaves it unchanged.
  absl::flat_hash_map<std::string_view, uint32_t> tag_ids;
  std::vector<std::string_view> tag_names;
  std::vector<uint64_t> tag_totals;
  absl::flat_hash_map<std::string_view, TagCounts> words;
  std::vector<std::string_view> word_order;  // first-seen order, for a stable merge
  for (const TaggedSentence& sent : sents) {
    for (const auto& [word, tag] : sent) {
      if (interrupt.stop()) return interrupted();
      // Tag ids follow first-seen order and index tag_names and tag_totals.
      auto [it, fresh] = tag_ids.try_emplace(tag, static_cast<uint32_t>(tag_names.size()));
      if (fresh) {
        tag_names.push_back(tag);
        tag_totals.push_back(0);
      }
      ++tag_totals[it->second];
      auto [wit, wfresh] = words.try_emplace(word);
      if (wfresh) word_order.push_back(word);
      count_id(wit->second, it->second);
    }
  }
  // Merges in first-seen order. A word already in the model keeps its tag unless this call saw it.
  for (std::string_view word : word_order) {
    // Example: "the" tagged DT, NN, DT in this call gets DT.
    model_.insert_or_assign(SmallString(word), SmallString(tag_names[most_frequent(words[word])]));
  }
  // Without a backoff, the fallback becomes this call's most frequent tag: DT×2 and NN×1 give DT.
  // A call with no pair clears the fallback, and unseen words then get kEmpty.
  if (!has_backoff_) {
    if (tag_names.empty()) {
      default_tag_.reset();
    } else {
      default_tag_.emplace(tag_names[argmax(tag_totals)]);
    }
  }
  return {};
}

Result<void> UnigramTagger::tag_words(Words words, Tags& tags) const {
  const std::string_view fallback = default_tag_ ? std::string_view(*default_tag_) : kEmpty;
  tags.resize(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    auto it = model_.find(words[i]);
    tags[i] = it == model_.end() ? fallback : it->second.view();
  }
  return {};
}

// restore rejects a backoff without a default tag, so default_tag_ holds a value here.
std::optional<std::string_view> UnigramTagger::backoff() const {
  if (!has_backoff_) return std::nullopt;
  return *default_tag_;
}

// Layout: has_backoff, has_default, the default tag (kEmpty when there is none), then the word
// map.
std::string UnigramTagger::state() const {
  ByteWriter w;
  w.boolean(has_backoff_);
  w.boolean(default_tag_.has_value());
  w.str(default_tag_ ? std::string_view(*default_tag_) : kEmpty);
  write_map(w, model_);
  return std::move(w).take();
}

// Everything is parsed into locals first, and the members are assigned only after every check
// passes.
Result<void> UnigramTagger::restore(std::string_view state) {
  ByteReader r(state);
  bool has_backoff, has_default;
  std::string default_tag;
  StringMap model = new_string_map();
  if (!r.boolean(has_backoff) || !r.boolean(has_default) || !r.str(default_tag) ||
      !read_map(r, model)) {
    return r.error();
  }
  if (!r.at_end()) return r.error("trailing bytes in state");
  // This state would leave backoff() dereferencing an empty optional.
  if (has_backoff && !has_default) return r.error("inconsistent state");
  has_backoff_ = has_backoff;
  if (has_default) {
    default_tag_ = std::move(default_tag);
  } else {
    default_tag_.reset();
  }
  model_ = std::move(model);
  return {};
}

// BigramTagger and TrigramTagger ----------------------------------------------------------------

ContextTagger::ContextTagger(int order) : order_(order) {
  // Id 0, "<S>", is the context before a sentence's first word. Id 1, "NN", is the fallback until
  // training sets one.
  tags_ = {std::string(kStart), std::string(kDefault)};
  tag_ids_.emplace(std::string(kStart), 0);
  tag_ids_.emplace(std::string(kDefault), 1);
}

Result<void> ContextTagger::train(const std::vector<TaggedSentence>& sents) {
  // Tags met for the first time get ids after the interned ones, in a table of this call that
  // joins the interned table only once the whole call has succeeded: a call that fails (too
  // many tags, Ctrl-C) interns nothing and changes nothing.
  InterruptCheck interrupt;
  absl::flat_hash_map<std::string_view, uint16_t, SeededHash, BytesEqual> fresh_ids;
  std::vector<std::string_view> fresh_tags;
  // Looks in the interned table first, then in this call's fresh tags. A new tag gets the next id
  // after both: with 2 interned tags and 1 fresh tag, it gets id 3.
  auto id_of = [&](std::string_view tag) -> Result<uint16_t> {
    auto it = tag_ids_.find(tag);
    if (it != tag_ids_.end()) return it->second;
    auto fit = fresh_ids.find(tag);
    if (fit != fresh_ids.end()) return fit->second;
    // Checked before assigning, so the largest id given is 65,535.
    if (tags_.size() + fresh_tags.size() >= kMaxTags) {
      return value_error(
          "too many distinct tags: a tagger holds at most 65,536 tag strings, "
          "\"<S>\" and \"NN\" included");
    }
    const auto id = static_cast<uint16_t>(tags_.size() + fresh_tags.size());
    fresh_tags.push_back(tag);
    fresh_ids.emplace(tag, id);
    return id;
  };
  absl::flat_hash_map<Key, TagCounts> counts;
  std::vector<Key> key_order;
  std::vector<uint64_t> totals;
  bool any = false;
  for (const TaggedSentence& sent : sents) {
    // Each sentence starts with both context tags at "<S>" (id 0).
    uint16_t prev = 0, prev2 = 0;
    for (const auto& [word, tag] : sent) {
      if (interrupt.stop()) return interrupted();
      MV_ASSIGN_OR_RETURN(uint16_t id, id_of(tag));
      // For a trigram, the context packs two tags: prev2=1 and prev=5 give 0x10005. A bigram uses
      // prev alone, leaving the upper 16 bits at 0.
      const Key key{word_hash(word), order_ == 3 ? (uint32_t{prev2} << 16) | prev : uint32_t{prev}};
      auto [it, fresh] = counts.try_emplace(key);
      if (fresh) key_order.push_back(key);
      count_id(it->second, id);
      // totals grows as fresh ids appear, so it may be shorter than the tag table.
      if (totals.size() <= id) totals.resize(size_t{id} + 1, 0);
      ++totals[id];
      any = true;
      prev2 = prev;
      prev = id;
    }
  }
  // These ids match those id_of handed out, because each fresh tag's id was tags_.size() plus its
  // position in fresh_tags.
  for (std::string_view tag : fresh_tags) {
    tag_ids_.emplace(std::string(tag), static_cast<uint16_t>(tags_.size()));
    tags_.emplace_back(tag);
  }
  for (const Key& key : key_order) {
    model_.insert_or_assign(key, static_cast<uint16_t>(most_frequent(counts[key])));
  }
  // A call with no pair keeps the earlier fallback.
  if (any) default_id_ = static_cast<uint16_t>(argmax(totals));
  return {};
}

// The context comes from the tags predicted here, not gold tags. A fallback tag also becomes
// context for the next word.
Result<void> ContextTagger::tag_words(Words words, Tags& tags) const {
  tags.resize(words.size());
  uint16_t prev = 0, prev2 = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const Key key{word_hash(words[i]),
                  order_ == 3 ? (uint32_t{prev2} << 16) | prev : uint32_t{prev}};
    auto it = model_.find(key);
    const uint16_t id = it == model_.end() ? default_id_ : it->second;
    tags[i] = tags_[id];
    prev2 = prev;
    prev = id;
  }
  return {};
}

// Layout: the tag count and tags, the default id, the model count, then the word hash, context and
// tag id of each entry.
std::string ContextTagger::state() const {
  ByteWriter w;
  w.u64(tags_.size());
  for (const std::string& t : tags_) w.str(t);
  w.u64(default_id_);
  w.u64(model_.size());
  for (const auto& [key, id] : model_) {
    w.u64(key.word);
    w.u64(key.context);
    w.u64(id);
  }
  return std::move(w).take();
}

Result<void> ContextTagger::restore(std::string_view state) {
  ByteReader r(state);
  uint64_t n_tags, default_id, n_model;
  if (!r.count(n_tags, 1)) return r.error();
  // The table needs "<S>" and "NN" at least, and at most kMaxTags entries, so every id fits in 16
  // bits.
  if (n_tags < 2 || n_tags > kMaxTags) return r.error("invalid tag table in state");
  std::vector<std::string> tags(static_cast<size_t>(n_tags));
  absl::flat_hash_map<std::string, uint16_t, SeededHash, BytesEqual> ids;
  for (size_t i = 0; i < tags.size(); ++i) {
    if (!r.str(tags[i])) return r.error();
    // Duplicates are refused so that the string-to-id map stays one-to-one with the table.
    if (!ids.emplace(tags[i], static_cast<uint16_t>(i)).second) {
      return r.error("duplicate tag in state");
    }
  }
  if (tags[0] != kStart || tags[1] != kDefault) return r.error("invalid tag table in state");
  if (!r.u64(default_id) || !r.count(n_model, 3)) return r.error();
  if (default_id >= n_tags) return r.error("invalid tag id in state");
  absl::flat_hash_map<Key, uint16_t> model;
  model.reserve(static_cast<size_t>(n_model));
  for (uint64_t i = 0; i < n_model; ++i) {
    uint64_t word, context, id;
    if (!r.u64(word) || !r.u64(context) || !r.u64(id)) return r.error();
    // Any context of 2^32 or more gives prev2 of at least 65,536, which is never below n_tags. It
    // is rejected, so the uint32_t cast below loses nothing. A bigram entry with a nonzero prev2
    // could never be looked up by tag_words.
    const uint64_t prev = context & 0xFFFF, prev2 = context >> 16;
    if (id >= n_tags || prev >= n_tags || prev2 >= n_tags || (order_ == 2 && prev2 != 0)) {
      return r.error("invalid tag id in state");
    }
    model.insert_or_assign(Key{word, static_cast<uint32_t>(context)}, static_cast<uint16_t>(id));
  }
  if (!r.at_end()) return r.error("trailing bytes in state");
  tags_ = std::move(tags);
  tag_ids_ = std::move(ids);
  default_id_ = static_cast<uint16_t>(default_id);
  model_ = std::move(model);
  return {};
}

// AffixTagger -----------------------------------------------------------------------------------

std::string_view AffixTagger::affix(std::string_view word) const {
  // A word of at most affix_len bytes has at most affix_len characters, so it is returned whole.
  if (word.size() <= affix_len_) return word;  // at most affix_len characters in any case
  if (use_suffix_) {
    // Walks back from the end, counting only UTF-8 lead bytes (those not 10xxxxxx). For "kuş" with
    // length 2, the last byte is a continuation byte and is not counted, so the result is "uş".
    size_t start = word.size(), chars = 0;
    while (start > 0 && chars < affix_len_) {
      --start;
      if ((static_cast<unsigned char>(word[start]) & 0xC0) != 0x80) ++chars;
    }
    return word.substr(start);
  }
  // Steps one byte, then over the continuation bytes that follow, so each pass takes one whole
  // UTF-8 character.
  size_t end = 0, chars = 0;
  while (end < word.size() && chars < affix_len_) {
    ++end;
    while (end < word.size() && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) ++end;
    ++chars;
  }
  return word.substr(0, end);
}

Result<void> AffixTagger::train(const std::vector<TaggedSentence>& sents) {
  // The last tag of each affix, gathered aside and stored at the end: a call stopped by Ctrl-C
  // changes nothing.
  InterruptCheck interrupt;
  // Views into sents. insert_or_assign overwrites, so the last pair wins: with suffix length 3,
  // "running"/VBG then "sing"/NN leave "ing" => NN.
  absl::flat_hash_map<std::string_view, std::string_view> last;
  std::vector<std::string_view> affix_order;  // first-seen order, for a stable merge
  for (const TaggedSentence& sent : sents) {
    for (const auto& [word, tag] : sent) {
      if (interrupt.stop()) return interrupted();
      auto [it, fresh] = last.insert_or_assign(affix(word), tag);
      if (fresh) affix_order.push_back(it->first);
    }
  }
  for (std::string_view a : affix_order) {
    // Affixes missing from this call keep their old model entries.
    model_.insert_or_assign(SmallString(a), SmallString(last[a]));
  }
  return {};
}

Result<void> AffixTagger::tag_words(Words words, Tags& tags) const {
  tags.resize(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    auto it = model_.find(affix(words[i]));
    tags[i] = it == model_.end() ? kEmpty : it->second.view();
  }
  return {};
}

std::string AffixTagger::state() const {
  ByteWriter w;
  write_map(w, model_);
  return std::move(w).take();
}

// The model is replaced only when the whole state parses and no bytes remain.
Result<void> AffixTagger::restore(std::string_view state) {
  ByteReader r(state);
  StringMap model = new_string_map();
  if (!read_map(r, model)) return r.error();
  if (!r.at_end()) return r.error("trailing bytes in state");
  model_ = std::move(model);
  return {};
}

}  // namespace mv::tag
