// Pieces of Python reprs written from C++: quoted strings and booleans.
//
//   quote("it's") => "\"it's\""      quote("a\nb") => "'a\\nb'"      py_bool(true) => "True"
#pragma once

#include <string>
#include <string_view>

namespace mv::py {

// Python's repr of a str: single quotes unless the text holds one and no double quote, with
// backslash escapes for the quote, the backslash and control characters.
inline std::string quote(std::string_view s) {
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  const char q = has_single && !has_double ? '"' : '\'';
  std::string out(1, q);
  static const char kHex[] = "0123456789abcdef";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == q || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  out += q;
  return out;
}

inline const char* py_bool(bool b) { return b ? "True" : "False"; }

}  // namespace mv::py
