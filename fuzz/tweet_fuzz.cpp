// Fuzz target: the tweet tokenizer with every option on and off (first byte picks them).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/utf8.hpp"
#include "tokenize/tweet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Python hands the tokenizer valid UTF-8 only.
  if (!mv::text::is_valid_utf8(text)) return 0;
  mv::tokenize::TweetTokenizer t{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0};
  auto spans = mv::tokenize::tweet_spans(t, text);
  if (spans) {
    size_t last = 0;
    for (auto [a, b] : *spans) {
      if (a < last || a >= b || b > text.size()) __builtin_trap();
      last = b;
    }
  }
  (void)mv::tokenize::tweet_tokenize(t, text);
  return 0;
}
