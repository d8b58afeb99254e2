// Fuzz target: language identification on arbitrary bytes (malformed UTF-8, controls,
// noncharacters, long runs). The detector must answer or decline, never crash or read past
// the input, and the answer must be one of its fixed names; language spans must cover the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "langid/textcat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto guess = mv::langid::guess_language(text);
  if (guess) {
    bool known = guess->name == "unknown";
    for (std::string_view name : mv::langid::supported_languages()) known |= name == guess->name;
    if (!known || !(guess->confidence >= 0.0 && guess->confidence <= 1.0)) std::abort();
  }
  // Spans cover the text in order, without gaps, with a fixed name, neighbours different.
  const auto spans = mv::langid::language_spans(text);
  size_t at = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    const auto& s = spans[i];
    if (s.start != at || s.end <= s.start) std::abort();
    if (i > 0 && spans[i - 1].name == s.name) std::abort();
    bool known = s.name == "unknown";
    for (std::string_view name : mv::langid::supported_languages()) known |= name == s.name;
    if (!known) std::abort();
    at = s.end;
  }
  if (at != text.size()) std::abort();
  return 0;
}
