// The fixed ending pattern is compiled once per process and shared by every instance.
#include "stem/regexp_stem.hpp"

#include "text/regex.hpp"

namespace mv::stem {

namespace {

// A function-local static: concurrent first uses wait for one compilation.
const Result<text::Regex>& ending_pattern() {
  static const Result<text::Regex> pattern =
      text::Regex::compile("(?i)(ing|ed|s|ly|ness|ment|tion|able)$");
  return pattern;
}

}  // namespace

RegexpStemmer::RegexpStemmer(size_t min_length) : min_length_(min_length) {
  if (const Result<text::Regex>& pattern = ending_pattern()) pattern_ = *pattern;
}

Result<std::string> RegexpStemmer::stem(std::string_view word) const {
  if (word.size() <= min_length_) return std::string(word);
  if (!pattern_) {
    return internal_error("the ending pattern does not compile: " +
                          ending_pattern().error().message);
  }
  return pattern_->replace_first(word, "");
}

}  // namespace mv::stem
