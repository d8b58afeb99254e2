// Unicode character properties and case mapping, ASCII first and ICU for the rest.
//
//   is_whitespace(U'\u3000')  => true   (White_Space)
//   is_word_char(U'é')        => true   (Alphabetic, Nd/Nl/No, or "_")
//   to_lower("ΟΔΟΣ")          => "οδος" (full mapping, final sigma)
#pragma once

#include <string>
#include <string_view>

namespace mv::text {

// The Unicode White_Space property: U+0009–U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
inline bool is_whitespace(char32_t c) {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_alphabetic(char32_t c);  // Alphabetic
bool is_lowercase(char32_t c);   // Lowercase
bool is_uppercase(char32_t c);   // Uppercase
bool is_numeric(char32_t c);     // general category Nd, Nl or No

// A word character: Alphabetic, numeric (Nd/Nl/No) or "_". For ASCII exactly [A-Za-z0-9_].
inline bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return is_alphabetic(c) || is_numeric(c);
}

// Full lower-casing (root locale, final-sigma rule).
std::string to_lower(std::string_view s);

}  // namespace mv::text
