// Python class TextCat.
#include "langid/textcat.hpp"

#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "py/frame/frame.hpp"
#include "text/utf8.hpp"

namespace mv::py {

namespace {

// TextCat holds no state: every call is independent.
struct TextCat {};

// Returns only the detected language's name, or an empty optional when guess_language finds no
// language.
std::optional<std::string_view> tc_guess(const TextCat&, std::string_view text) {
  auto guess = mv::langid::guess_language(text);
  if (!guess) return std::nullopt;
  return guess->name;
}

std::optional<std::pair<std::string_view, double>> tc_guess_scores(const TextCat&,
                                                                   std::string_view text) {
  // Runs the same detection as tc_guess, but pairs the name with the detector's confidence; an
  // empty guess again gives an empty result.
  auto guess = mv::langid::guess_language(text);
  if (!guess) return std::nullopt;
  return std::pair<std::string_view, double>{guess->name, guess->confidence};
}

// Spans with character (code point) offsets: the byte offsets are converted in one walk.
std::vector<std::tuple<uint64_t, uint64_t, std::string_view>> tc_language_spans(
    const TextCat&, std::string_view text) {
  const auto spans = mv::langid::language_spans(text);
  std::vector<std::tuple<uint64_t, uint64_t, std::string_view>> out;
  out.reserve(spans.size());
  // The walk relies on the spans coming in order without overlap. byte marks where the previous
  // span ended, and chars counts code points up to there. Each span first adds the gap since byte,
  // then the span itself, so no text is counted twice.
  size_t byte = 0;
  uint64_t chars = 0;
  // For example, with the text "aé b" (5 bytes) and spans at bytes [0,3) and [3,5), the first span
  // gives (0,2) and the second gives (2,4).
  for (const auto& s : spans) {
    chars += text::count_chars(text.substr(byte, s.start - byte));
    const uint64_t start = chars;
    chars += text::count_chars(text.substr(s.start, s.end - s.start));
    byte = s.end;
    out.emplace_back(start, chars, s.name);
  }
  return out;
}

}  // namespace

PyObject* text_cat_type() {
  // The default constructor makes an empty instance. The methods ignore it, and
  // supported_languages is static.
  return Class<TextCat>("TextCat",
                        "Guess the natural language of a text (CLD2 detector, full tables), "
                        "named in lowercase English.")
      .init_default()
      .method<&tc_guess>("guess_language", {{"text"}}, "Guess the language of a text string.")
      .method<&tc_guess_scores>("guess_language_scores", {{"text"}},
                                "Guess the language with confidence score.")
      .method<&tc_language_spans>(
          "language_spans", {{"text"}},
          "Return [(start, end, language), ...]: the languages of a mixed text as spans with "
          "character offsets that cover it in order, from the detector's per-chunk results. "
          "Neighbours in the same language are merged; stretches too short to decide join a "
          "neighbour. A text with nothing to decide is one span 'unknown'; '' gives [].")
      .static_method<&mv::langid::supported_languages>("supported_languages", {},
                                                       "List supported languages.")
      .type();
}

}  // namespace mv::py
