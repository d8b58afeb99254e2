// Language identification: a thin layer over the CLD2 detector (full tables) that names the
// language of a text with one of a fixed set of lowercase English names.
//
//   guess_language("Le chat est sur la table et il dort.") => {"french", 0.98}
//   guess_language("")                                     => nullopt (no decision)
//   guess_language("Dobrý den, jak se máte?")              => {"czech", ...}
//   a language outside the fixed set                       => {"unknown", ...}
//
// The confidence is the share of the text's letters that the detector gives to the winning
// language (its percent / 100), halved when the detector marks its answer unreliable (the
// winner is not clearly ahead of the runner-up, typically on short text).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace mv::langid {

struct LanguageGuess {
  std::string_view name;  // one of supported_languages(), or "unknown"
  double confidence;
};

// Returns the language of UTF-8 text, or nullopt when the detector gives no result (empty
// text, no letters, nothing it recognises). Control characters and Unicode noncharacters,
// which the detector refuses outright, are read as spaces. A text over 1 MiB is judged from
// 16 windows of 64 KiB spread over it (the detector's totals are not built for tens of
// megabytes), so the time spent on any text is bounded.
std::optional<LanguageGuess> guess_language(std::string_view text);

// A stretch of text in one language: byte offsets [start, end) and a name as guess_language
// gives it.
struct LanguageSpan {
  size_t start;
  size_t end;
  std::string_view name;
};

// Returns the languages of a mixed text as spans that cover it in order, from the detector's
// per-chunk results; neighbours in the same language are merged. Stretches the detector leaves
// open (too short, unreliable, no letters) join the span before them (or after, at the start).
// A text with no decided stretch at all is one span "unknown"; the empty text gives none.
// Long texts are read in pieces of 256 KiB, cut at a line end where there is one.
std::vector<LanguageSpan> language_spans(std::string_view text);

// Returns the 34 names guess_language can give besides "unknown", in a fixed order:
// "english", "french", "german", ..., "latvian", "macedonian".
std::span<const std::string_view> supported_languages();

}  // namespace mv::langid
