// word_tokenize and sent_tokenize over UTF-8 bytes; both only look at ASCII bytes, so they
// never cut a multi-byte character.
#include "tokenize/mod.hpp"

#include <cstring>

namespace mv::tokenize {

CollectedTokens word_tokenize(std::string_view text, bool preserve_line) {
  return collect_tokens(text, [&](auto sink_for) {
    if (!preserve_line) {
      auto sink = sink_for(text);
      (void)treebank_scan(text, sink);
      return;
    }
    const char* const base = text.data();
    const size_t n = text.size();
    size_t start = 0;
    while (start < n) {
      const void* hit = std::memchr(base + start, '\n', n - start);
      const size_t nl = hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : n;
      size_t end = nl;
      // The \r is dropped only before a \n that was found, so a last line with no \n after it
      // keeps its trailing \r.
      if (hit && end > start && base[end - 1] == '\r') --end;
      const std::string_view line = text.substr(start, end - start);
      auto sink = sink_for(line);
      (void)treebank_scan(line, sink);
      // When no newline remains, nl is n and the loop ends, so a text ending in \n scans no empty
      // last line.
      start = nl + 1;
    }
  });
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
