// Fuzz target: the Toktok rewrite rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/utf8.hpp"
#include "tokenize/toktok.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Invalid UTF-8 is dropped here, so only valid text reaches the rewrite rules.
  if (!mv::text::is_valid_utf8(text)) return 0;
  auto tokens = mv::tokenize::toktok_tokenize(text);
  if (tokens) {
    for (const auto& t : *tokens) {
      // Every token returned must hold at least one byte; an empty one traps.
      if (t.empty()) __builtin_trap();
    }
  }
  return 0;
}
