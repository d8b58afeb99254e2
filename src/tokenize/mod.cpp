// word_tokenize and sent_tokenize over UTF-8 bytes; both only look at ASCII bytes, so they
// never cut a multi-byte character.
#include "tokenize/mod.hpp"

#include <cstring>

namespace mv::tokenize {

namespace {

template <class Out>
void word_tokenize_any(std::string_view text, bool preserve_line, Out& out) {
  if (!preserve_line) {
    treebank_tokenize_into(text, out);
    return;
  }
  const char* const base = text.data();
  const size_t n = text.size();
  size_t start = 0;
  while (start < n) {
    const void* hit = std::memchr(base + start, '\n', n - start);
    const size_t nl = hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : n;
    size_t end = nl;
    if (hit && end > start && base[end - 1] == '\r') --end;
    treebank_tokenize_into(text.substr(start, end - start), out);
    start = nl + 1;
  }
}

}  // namespace

void word_tokenize_into(std::string_view text, bool preserve_line, Tokens& out) {
  word_tokenize_any(text, preserve_line, out);
}

void word_tokenize_into(std::string_view text, bool preserve_line, TokenInterner& out) {
  word_tokenize_any(text, preserve_line, out);
}

Tokens word_tokenize(std::string_view text, bool preserve_line) {
  Tokens out;
  out.reserve(text.size() / 5 + 1);
  word_tokenize_into(text, preserve_line, out);
  return out;
}

Tokens sent_tokenize(std::string_view text) {
  Tokens out;
  (void)for_each_sentence(text, nullptr, [&](std::string_view s) {
    out.push_back(s);
    return true;
  });
  return out;
}

}  // namespace mv::tokenize
