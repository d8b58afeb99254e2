// UTF-8 walking over text that is known to be valid (every Python str argument is).
//
//   size_t i = 0;
//   char32_t c = decode(text, i);  // "é b" => U+00E9, i == 2
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "base/utf8_valid.hpp"

namespace mv::text {

// Length in bytes of the character whose lead byte is b (1 for stray continuation bytes, so a
// walk always advances).
inline size_t sequence_length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// Returns the code point starting at byte i and advances i past it. Truncated or malformed
// sequences yield U+FFFD and advance by one byte.
inline char32_t decode(std::string_view s, size_t& i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char b0 = p[i];
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t n = sequence_length(b0);
  if (n == 1 || i + n > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c;
  if (n == 2) {
    c = (char32_t(b0 & 0x1F) << 6) | (p[i + 1] & 0x3F);
  } else if (n == 3) {
    c = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
  } else {
    c = (char32_t(b0 & 0x07) << 18) | (char32_t(p[i + 1] & 0x3F) << 12) |
        (char32_t(p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
  }
  i += n;
  return c;
}

// Returns the code point that ends just before byte i and moves i back to its start.
inline char32_t decode_before(std::string_view s, size_t& i) {
  size_t start = i - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && i - start < 4) {
    --start;
  }
  size_t j = start;
  char32_t c = decode(s, j);
  i = start;
  return c;
}

// Appends the UTF-8 encoding of c to out.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Number of Unicode scalar values in s.
inline size_t count_chars(std::string_view s) {
  size_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

// Returns true when every byte of s is ASCII (read a word at a time).
inline bool is_ascii(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}

// ASCII character classes; any other code point (and any byte past 0x7F) is in none.
//   is_ascii_letter('Q') => true, is_ascii_digit('7') => true, is_ascii_alnum('_') => false
constexpr bool is_ascii_letter(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char32_t c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// Lower-cases the ASCII letters of s in place. "AbC1" => "abc1"
inline void lower_ascii(std::string& s) {
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  }
}

// Returns true when s is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
using mv::is_valid_utf8;

}  // namespace mv::text

namespace mv {
// A (start, end) pair of byte offsets into a UTF-8 text, end exclusive.
using Span = std::pair<size_t, size_t>;
}  // namespace mv
