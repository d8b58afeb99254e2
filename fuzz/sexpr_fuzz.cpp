// Fuzz target: the S-expression scanner in strict and non-strict mode, with the first byte
// choosing the bracket pair.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tokenize/sexpr.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kParens[] = {"()", "{}", "[]", "<>", "(("};
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto t = mv::tokenize::make_sexpr_tokenizer(kParens[data[0] % 5], (data[0] & 8) != 0);
  if (!t) return 0;
  auto spans = mv::tokenize::sexpr_spans(*t, text);
  if (spans) {
    for (auto [a, b] : *spans) {
      if (a > b || b > text.size()) __builtin_trap();
    }
  }
  return 0;
}
