// The Snowball stemmers of sixteen languages, run by the official Snowball C library.
//
//   SnowballStemmer::create("English")->stem("running")  => "run"
//   SnowballStemmer::create("de")->stem("katzen")        => "katz"
//   SnowballStemmer::create("greek")                      => ValueError
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mv::stem {

// The stems of a batch of words, deduplicated: stems[i] is the stem of every input word w with
// index[w] == i. Stems are views into `arena`.
struct StemBatch {
  std::string arena;
  std::vector<std::pair<size_t, size_t>> stems;  // (offset, length) into arena
  std::vector<uint32_t> index;                   // one per input word
  std::string_view stem(size_t i) const {
    return std::string_view(arena).substr(stems[i].first, stems[i].second);
  }
};

// One Snowball algorithm, chosen at construction. The library's stemmer object keeps scratch
// state between calls, so every call runs under the instance's own lock; calls on one instance
// from several threads are safe and serialised, calls on different instances run in parallel.
class SnowballStemmer {
 public:
  // Returns the stemmer for `language`, a full name or a two-letter code matched after full
  // Unicode lower-casing ("English", "EN" => english), or ValueError
  // "Unknown language for SnowballStemmer: {language}" for any other name.
  static Result<SnowballStemmer> create(std::string_view language);

  // Returns the library's name of the chosen algorithm: "english".
  std::string_view algorithm() const;

  // Returns the stem of `word`, taken as it is (no lower-casing or trimming):
  // english "running" => "run", "Running" => "Running".
  Result<std::string> stem(std::string_view word) const;

  // Returns the stems of `words` in input order, each distinct word stemmed once:
  // english ["cats", "dogs", "cats"] => stems ["cat", "dog"], index [0, 1, 0].
  Result<StemBatch> stem_many(std::span<const std::string_view> words) const;

  SnowballStemmer(SnowballStemmer&&) noexcept;
  SnowballStemmer& operator=(SnowballStemmer&&) noexcept;
  ~SnowballStemmer();

 private:
  struct State;
  explicit SnowballStemmer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace mv::stem
