// Fuzz target: language identification on arbitrary bytes (malformed UTF-8, controls,
// noncharacters, long runs). The detector must answer or decline, never crash or read past
// the input, and the answer must be one of its fixed names.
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
  return 0;
}
