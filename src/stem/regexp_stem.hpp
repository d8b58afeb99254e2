// An English stemmer that removes one ending chosen by a fixed, case-insensitive pattern:
// ing, ed, s, ly, ness, ment, tion or able at the very end of the word.
//
//   RegexpStemmer(0).stem("kindness") => "kind"
//   RegexpStemmer(7).stem("running")  => "running"  (7 bytes: too short to touch)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "text/regex.hpp"

namespace mv::stem {

class RegexpStemmer {
 public:
  // Takes the shared, compiled ending pattern (compiled on the first construction).
  explicit RegexpStemmer(size_t min_length = 0);

  // Returns the length limit: words of at most this many UTF-8 bytes are kept as they
  // are.
  size_t min_length() const { return min_length_; }

  // Returns `word` without its ending; the leftmost-starting match is the longest listed ending
  // and the rest keeps its case: "readings" => "reading", "RUNNING" => "RUNN",
  // "stable" => "st", "" => "".
  Result<std::string> stem(std::string_view word) const;

 private:
  size_t min_length_;
  std::optional<text::Regex> pattern_;  // empty only if the fixed pattern failed to compile
};

}  // namespace mv::stem
