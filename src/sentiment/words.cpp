// Word segmentation: an ASCII scanner and ICU's rule-based word break iterator.
#include "sentiment/words.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace mv::sentiment {

namespace {

enum AsciiClass : unsigned char { kOther, kLetter, kDigit, kUnder, kMidLetter, kMidNum, kMidBoth };

struct AsciiTable {
  AsciiClass c[128] = {};
  constexpr AsciiTable() {
    for (char32_t i = 0; i < 128; ++i) {
      if (text::is_ascii_letter(i)) c[i] = kLetter;
      if (text::is_ascii_digit(i)) c[i] = kDigit;
    }
    c[static_cast<int>('_')] = kUnder;
    // ":" is MidLetter in the standard tables, but ICU's word rules leave it out (so
    // "12:30" and "x:y" split); this scanner follows ICU so that both paths agree.
    c[static_cast<int>(',')] = c[static_cast<int>(';')] = kMidNum;    // MidNum
    c[static_cast<int>('.')] = c[static_cast<int>('\'')] = kMidBoth;  // MidNumLet, quote
  }
};
constexpr AsciiTable kAscii;

// ASCII text: letters, digits and "_" always join (rules WB5, WB8-WB10, WB13a/b); a single
// "." "'" joins two letters (WB6/7) and a single "," ";" "." "'" joins two digits
// (WB11/12). No other ASCII character belongs to a word, and every segment that holds a
// letter or digit is one of these runs; a run of "_" alone has none and is dropped.
std::vector<Span> ascii_words(std::string_view s) {
  std::vector<Span> out;
  const size_t n = s.size();
  auto cls = [&](size_t i) { return kAscii.c[static_cast<unsigned char>(s[i])]; };
  auto in_word = [](AsciiClass c) { return c == kLetter || c == kDigit || c == kUnder; };
  size_t i = 0;
  while (i < n) {
    if (!in_word(cls(i))) {
      ++i;
      continue;
    }
    const size_t start = i;
    bool alnum = false;
    while (true) {
      const AsciiClass c = cls(i);
      alnum = alnum || c != kUnder;
      if (i + 1 >= n) {
        ++i;
        break;
      }
      const AsciiClass next = cls(i + 1);
      if (in_word(next)) {
        ++i;
        continue;
      }
      if (i + 2 < n) {
        const AsciiClass after = cls(i + 2);
        const bool letters =
            c == kLetter && after == kLetter && (next == kMidLetter || next == kMidBoth);
        const bool digits = c == kDigit && after == kDigit && (next == kMidNum || next == kMidBoth);
        if (letters || digits) {
          i += 2;
          continue;
        }
      }
      ++i;
      break;
    }
    if (alnum) out.emplace_back(start, i);
  }
  return out;
}

bool has_alnum(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t c = text::decode(s, i);
    if (text::is_alphabetic(c) || text::is_numeric(c)) return true;
  }
  return false;
}

// One break iterator per thread, opened on first use and closed when the thread ends.
struct ThreadBreaker {
  UBreakIterator* bi = nullptr;
  UText* ut = nullptr;
  ~ThreadBreaker() {
    if (bi) ubrk_close(bi);
    if (ut) utext_close(ut);
  }
};

// Calls visit(start, end) for every segment.
template <class Visit>
Result<void> icu_segments(std::string_view s, Visit&& visit) {
  thread_local ThreadBreaker tb;
  UErrorCode status = U_ZERO_ERROR;
  if (!tb.bi) {
    tb.bi = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
    if (U_FAILURE(status)) {
      tb.bi = nullptr;
      return internal_error(std::string("word break iterator: ") + u_errorName(status));
    }
  }
  status = U_ZERO_ERROR;
  tb.ut = utext_openUTF8(tb.ut, s.data(), static_cast<int64_t>(s.size()), &status);
  if (U_FAILURE(status)) return internal_error("cannot open text for word breaking");
  ubrk_setUText(tb.bi, tb.ut, &status);
  if (U_FAILURE(status)) return internal_error("cannot set text for word breaking");
  int32_t prev = ubrk_first(tb.bi);
  for (int32_t b = ubrk_next(tb.bi); b != UBRK_DONE; b = ubrk_next(tb.bi)) {
    visit(static_cast<size_t>(prev), static_cast<size_t>(b));
    prev = b;
  }
  // Detach the text so the iterator holds no pointer into it between calls.
  static const UChar kEmpty[1] = {0};
  status = U_ZERO_ERROR;
  ubrk_setText(tb.bi, kEmpty, 0, &status);
  return {};
}

}  // namespace

Result<std::vector<Span>> word_spans_icu(std::string_view text) {
  std::vector<Span> out;
  if (text.size() > static_cast<size_t>(INT32_MAX)) return value_error("text too long");
  MV_RETURN_IF_ERROR(icu_segments(text, [&](size_t a, size_t b) {
    if (has_alnum(text.substr(a, b - a))) out.emplace_back(a, b);
  }));
  return out;
}

Result<std::vector<Span>> word_spans(std::string_view text) {
  // ICU's word rules join "@" to the letters and digits around it like "_" (mail addresses
  // stay one word), with more context rules than the scanner carries: such text goes to ICU.
  if (text::is_ascii(text) && text.find('@') == std::string_view::npos) {
    return ascii_words(text);
  }
  return word_spans_icu(text);
}

Result<std::vector<size_t>> word_breaks(std::string_view text) {
  std::vector<size_t> out{0};
  if (text.size() > static_cast<size_t>(INT32_MAX)) return value_error("text too long");
  MV_RETURN_IF_ERROR(icu_segments(text, [&](size_t, size_t b) { out.push_back(b); }));
  if (text.empty()) return std::vector<size_t>{0};
  return out;
}

}  // namespace mv::sentiment
