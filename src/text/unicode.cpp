// Unicode predicates and case mapping over ICU's C API.
#include "text/unicode.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <memory>

#include "text/utf8.hpp"

namespace mv::text {

// Answers Unicode property questions and lower-cases UTF-8 text, testing ASCII code points
// directly and asking ICU about the rest. to_lower copies ASCII-only strings and lowers them in
// place; other strings go to map_case, which runs an ICU UTF-8 case function through one case map
// per thread.
bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  // Letter and other numbers count too, so Roman numerals and superscript digits are numeric here.
  int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

namespace {

struct CaseMapDeleter {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

using CaseFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view s, CaseFn fn) {
  // One case map per thread: ICU's UCaseMap is not shared between threads.
  thread_local std::unique_ptr<UCaseMap, CaseMapDeleter> map([] {
    UErrorCode status = U_ZERO_ERROR;
    return ucasemap_open("", 0, &status);
  }());
  // Eight bytes of slack, since lowering can lengthen text; on overflow ICU reports the needed
  // length and one retry uses exactly that size.
  std::string out(s.size() + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = fn(map.get(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                   static_cast<int32_t>(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    // Any other ICU failure, a failed case map open included, returns the input unchanged.
    if (U_FAILURE(status)) return std::string(s);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  // Reached only when the second attempt overflows as well.
  return std::string(s);
}

}  // namespace

std::string to_lower(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    lower_ascii(out);
    return out;
  }
  return map_case(s, &ucasemap_utf8ToLower);
}

}  // namespace mv::text
