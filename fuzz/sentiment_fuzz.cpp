// Fuzz target: sentiment scoring and both word segmenters (ASCII scanner and ICU), which must
// agree on ASCII text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sentiment/sentiment.hpp"
#include "sentiment/words.hpp"
#include "text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!mv::text::is_valid_utf8(text)) return 0;
  auto scores = mv::sentiment::polarity_scores(text);
  if (scores &&
      (std::abs(scores->compound) > 1.0 || scores->pos < 0 || scores->neg < 0 || scores->neu < 0)) {
    __builtin_trap();
  }
  if (mv::text::is_ascii(text)) {
    auto a = mv::sentiment::word_spans(text);
    auto b = mv::sentiment::word_spans_icu(text);
    if (a && b && *a != *b) __builtin_trap();
  }
  return 0;
}
