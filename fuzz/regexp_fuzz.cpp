// The regular-expression wrapper through RegexpTokenizer: the first line is the pattern, the
// first byte of the rest picks gaps and flags, the remainder is the text. Any pattern either
// compiles or is refused, and matching stays inside its budget: a call that spends it fails
// with the "match limit" ValueError (never another kind of error); spans lie inside the text.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "tokenize/regexp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [pattern, rest] = mv::fuzz::split_first_line(mv::fuzz::as_text(data, size));
  if (rest.empty()) return 0;
  const auto mode = static_cast<unsigned char>(rest[0]);
  const std::string_view text = rest.substr(1);
  // Flags the tokenizer knows: 2 caseless, 8 multiline, 16 dotall, 64 extended, 256 ASCII.
  static constexpr uint32_t kFlags[] = {0, 2, 8, 16, 64, 256, 2 | 16, 8 | 64};
  const auto t =
      mv::tokenize::make_regexp_tokenizer(pattern, (mode & 1) != 0, kFlags[(mode >> 1) % 8]);
  auto spans = mv::tokenize::regexp_spans(t, text);
  if (spans.ok()) {
    for (const auto& [a, b] : *spans) {
      if (a > b || b > text.size()) std::abort();
    }
  } else if (spans.error().kind != mv::ErrorKind::kValue &&
             spans.error().kind != mv::ErrorKind::kMemory) {
    std::abort();
  }
  auto tokens = mv::tokenize::regexp_tokenize(t, text);
  // The same walk: the same outcome.
  if (tokens.ok() != spans.ok() || (tokens.ok() && tokens->size() != spans->size())) std::abort();
  return 0;
}
