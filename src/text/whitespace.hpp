// Byte-level whitespace recognition for scanners that walk UTF-8 without decoding every
// character.
//
//   whitespace_length("\u3000x", 0) => 3   (an ideographic space, 3 bytes)
//   whitespace_length("x", 0)       => 0
#pragma once

#include <cstddef>
#include <string_view>

namespace mv::text {

// Returns the byte length of the Unicode White_Space character starting at byte i, or 0 when
// the character there is not whitespace.
inline size_t whitespace_length(std::string_view s, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char b = p[i];
  if (b < 0x80) return (b == 0x20 || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  size_t n = s.size();
  switch (b) {
    case 0xC2:  // U+0085, U+00A0
      return (i + 1 < n && (p[i + 1] == 0x85 || p[i + 1] == 0xA0)) ? 2 : 0;
    case 0xE1:  // U+1680
      return (i + 2 < n && p[i + 1] == 0x9A && p[i + 2] == 0x80) ? 3 : 0;
    case 0xE2:
      if (i + 2 >= n) return 0;
      if (p[i + 1] == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
        unsigned char c = p[i + 2];
        return (c <= 0x8A || c == 0xA8 || c == 0xA9 || c == 0xAF) && c >= 0x80 ? 3 : 0;
      }
      return (p[i + 1] == 0x81 && p[i + 2] == 0x9F) ? 3 : 0;  // U+205F
    case 0xE3:                                                // U+3000
      return (i + 2 < n && p[i + 1] == 0x80 && p[i + 2] == 0x80) ? 3 : 0;
    default:
      return 0;
  }
}

// Trims Unicode whitespace from both ends.
std::string_view trim_whitespace(std::string_view s);

// The lines of a text (grammar files and the like), split at "\n" with a "\r" before it
// dropped, each trimmed of whitespace.
//
//   TrimmedLines lines("a\r\n b ");  std::string_view l;
//   lines.next(l) => true, l = "a";  lines.next(l) => true, l = "b";  lines.next(l) => false
class TrimmedLines {
 public:
  explicit TrimmedLines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    if (pos_ > text_.size()) return false;
    size_t nl = text_.find('\n', pos_);
    const bool last = nl == std::string_view::npos;
    if (last) nl = text_.size();
    std::string_view raw = text_.substr(pos_, nl - pos_);
    if (!last && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    pos_ = nl + 1;
    line = trim_whitespace(raw);
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace mv::text
