// Trimming of Unicode whitespace.
#include "text/whitespace.hpp"

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace mv::text {

std::string_view trim_whitespace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t w = whitespace_length(s, start);
    if (w == 0) break;
    start += w;
  }
  size_t end = s.size();
  // The tail walks back one decoded character at a time, so a multi-byte space such as U+3000 goes
  // whole, and stopping at start keeps the two scans from crossing.
  while (end > start) {
    size_t j = end;
    char32_t c = decode_before(s, j);
    if (!is_whitespace(c)) break;
    end = j;
  }
  return s.substr(start, end - start);
}

}  // namespace mv::text
