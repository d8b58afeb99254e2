// The DFA word lexer on arbitrary bytes: every token lies inside the input.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "tokenize/lexer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = mv::fuzz::as_text(data, size);
  for (std::string_view tok : mv::tokenize::veltra_word_tokenize(text)) {
    if (tok.data() < text.data() || tok.data() + tok.size() > text.data() + text.size()) {
      std::abort();
    }
  }
  return 0;
}
