// Snowball stemmers over libstemmer. The library's sb_stemmer keeps the word being stemmed in
// its own buffers, so an instance owns one sb_stemmer behind a mutex and copies every result out
// before the lock is dropped. Library memory is released only by sb_stemmer_delete.
#include "stem/snowball.hpp"

#include <libstemmer.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "text/unicode.hpp"

namespace mv::stem {

namespace {

struct Language {
  std::string_view name;
  std::string_view code;
};

// The accepted names; the full name is also the library's algorithm name.
constexpr Language kLanguages[] = {
    {"arabic", "ar"},  {"danish", "da"},    {"dutch", "nl"},      {"english", "en"},
    {"finnish", "fi"}, {"french", "fr"},    {"german", "de"},     {"hungarian", "hu"},
    {"italian", "it"}, {"norwegian", "no"}, {"portuguese", "pt"}, {"romanian", "ro"},
    {"russian", "ru"}, {"spanish", "es"},   {"swedish", "sv"},    {"turkish", "tr"},
};

// The library keeps lengths in int and grows its buffers by a few symbols past the word, so
// words are kept well below INT_MAX.
constexpr size_t kMaxWordBytes = static_cast<size_t>(INT_MAX) / 2;

Error too_long(size_t size) {
  return Error{ErrorKind::kOverflow, "word too long for the Snowball stemmer (" +
                                         std::to_string(size) + " bytes, at most " +
                                         std::to_string(kMaxWordBytes) + ")"};
}

Error out_of_memory() { return memory_error("out of memory in the Snowball stemmer"); }

}  // namespace

struct SnowballStemmer::State {
  std::mutex mutex;
  sb_stemmer* stemmer = nullptr;
  std::string_view algorithm;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { sb_stemmer_delete(stemmer); }

  // Stems one word; the view stays valid until the next call. Call with the mutex held.
  Result<std::string_view> run(std::string_view word) {
    if (word.size() > kMaxWordBytes) return too_long(word.size());
    const sb_symbol* out = sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(word.data()),
                                           static_cast<int>(word.size()));
    if (!out) return out_of_memory();
    int n = sb_stemmer_length(stemmer);
    return std::string_view(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  }
};

SnowballStemmer::SnowballStemmer(std::unique_ptr<State> state) : state_(std::move(state)) {}
SnowballStemmer::SnowballStemmer(SnowballStemmer&&) noexcept = default;
SnowballStemmer& SnowballStemmer::operator=(SnowballStemmer&&) noexcept = default;
SnowballStemmer::~SnowballStemmer() = default;

Result<SnowballStemmer> SnowballStemmer::create(std::string_view language) {
  std::string key = text::to_lower(language);
  const Language* found = nullptr;
  for (const Language& lang : kLanguages) {
    if (key == lang.name || key == lang.code) {
      found = &lang;
      break;
    }
  }
  if (!found) {
    return value_error("Unknown language for SnowballStemmer: " + std::string(language));
  }
  auto state = std::make_unique<State>();
  // Names in the table are literals, so data() is NUL-terminated.
  state->stemmer = sb_stemmer_new(found->name.data(), "UTF_8");
  if (!state->stemmer) return out_of_memory();
  state->algorithm = found->name;
  return SnowballStemmer(std::move(state));
}

std::string_view SnowballStemmer::algorithm() const { return state_->algorithm; }

Result<std::string> SnowballStemmer::stem(std::string_view word) const {
  std::lock_guard lock(state_->mutex);
  Result<std::string_view> out = state_->run(word);
  if (!out) return std::move(out).error();
  return std::string(*out);
}

Result<StemBatch> SnowballStemmer::stem_many(std::span<const std::string_view> words) const {
  if (words.size() > UINT32_MAX) {
    return Error{ErrorKind::kOverflow, "too many words for one batch"};
  }
  StemBatch batch;
  batch.index.resize(words.size());
  // Real text repeats its words heavily; each distinct word is stemmed once.
  absl::flat_hash_map<std::string_view, uint32_t> seen;
  seen.reserve(std::min<size_t>(words.size(), 1 << 12));
  std::lock_guard lock(state_->mutex);
  for (size_t i = 0; i < words.size(); ++i) {
    auto [it, inserted] = seen.try_emplace(words[i], static_cast<uint32_t>(batch.stems.size()));
    if (inserted) {
      Result<std::string_view> out = state_->run(words[i]);
      if (!out) return std::move(out).error();
      batch.stems.emplace_back(batch.arena.size(), out->size());
      batch.arena.append(*out);
    }
    batch.index[i] = it->second;
  }
  return batch;
}

}  // namespace mv::stem
