// The Latin-transliteration Arabic light stemmer. Every test looks at ASCII bytes only, and
// every cut removes ASCII bytes, so the result is always valid UTF-8 whatever the input.
#include "stem/isri.hpp"

#include <string>
#include <string_view>

#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace mv::stem {
namespace {

bool one_of(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

bool ends_with_pair(std::string_view w) {
  // Two-letter pronoun and plural endings.
  static constexpr std::string_view kPairs[] = {"km", "kn", "hm", "hn", "na",
                                                "ny", "at", "an", "yn", "wn"};
  for (std::string_view pair : kPairs) {
    if (w.ends_with(pair)) return true;
  }
  return false;
}

}  // namespace

std::string isri_stem(std::string_view word) {
  std::string_view trimmed = text::trim_whitespace(word);
  std::string lowered;
  if (text::is_ascii(trimmed)) {
    lowered.assign(trimmed);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    lowered = text::to_lower(trimmed);
  }

  std::string_view w = lowered;
  if (w.size() < 4) return lowered;

  // The article, only when a three-letter root can remain.
  if (w.size() >= 5 && w.starts_with("al")) {
    w.remove_prefix(2);
    if (w.size() == 3) return std::string(w);
  }
  // One prefix letter (conjunction, preposition or verb prefix). The word has at least four
  // bytes here, so at least three remain.
  if (one_of(w.front(), "bflnstwy")) {
    w.remove_prefix(1);
    if (w.size() == 3) return std::string(w);
  }

  // At most one ending.
  if (w.size() >= 7 && w.ends_with("huma")) {
    w.remove_suffix(4);
  } else if (w.size() >= 5 && ends_with_pair(w)) {
    w.remove_suffix(2);
  } else if (w.size() >= 4 && one_of(w.back(), "hknt")) {
    w.remove_suffix(1);
  }
  return std::string(w);
}

}  // namespace mv::stem
