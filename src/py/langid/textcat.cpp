// Python class TextCat.
#include "langid/textcat.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

// TextCat holds no state: every call is independent.
struct TextCat {};

std::optional<std::string_view> tc_guess(const TextCat&, std::string_view text) {
  auto guess = mv::langid::guess_language(text);
  if (!guess) return std::nullopt;
  return guess->name;
}

std::optional<std::pair<std::string_view, double>> tc_guess_scores(const TextCat&,
                                                                   std::string_view text) {
  auto guess = mv::langid::guess_language(text);
  if (!guess) return std::nullopt;
  return std::pair<std::string_view, double>{guess->name, guess->confidence};
}

}  // namespace

PyObject* text_cat_type() {
  return Class<TextCat>("TextCat",
                        "Guess the natural language of a text (CLD2 detector, full tables), "
                        "named in lowercase English.")
      .init_default()
      .method<&tc_guess>("guess_language", {{"text"}}, "Guess the language of a text string.")
      .method<&tc_guess_scores>("guess_language_scores", {{"text"}},
                                "Guess the language with confidence score.")
      .static_method<&mv::langid::supported_languages>("supported_languages", {},
                                                       "List supported languages.")
      .type();
}

}  // namespace mv::py
