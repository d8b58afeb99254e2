// The DFA word lexer. The automaton's start state dispatches on a 256-entry byte table; a
// second table holds one bit per byte class (whitespace, word, sentence punctuation, joiner,
// continuation byte) for the run loops, and a third decides what may follow an apostrophe. The
// lexer never looks more than two characters past the last accepted position and resumes
// exactly where the previous token ended.
#include "tokenize/lexer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace mv::tokenize {

namespace {

// What a token starting with a given byte is.
enum Start : uint8_t {
  kSkip,    // TAB, LF, FF, SPACE: no token
  kWord,    // ASCII letter or digit
  kWordC3,  // lead byte of U+00C0..U+00FF, a word character when a continuation byte follows
  kPunct,   // sentence punctuation: the whole run is one token
  kApos,    // apostrophe: a clitic or the apostrophe alone
  kHyphen,  // "--" or "-"
  kSingle,  // any other single byte (brackets, symbols, controls, stray bytes)
  kMulti,   // lead byte of any other multi-byte character: that character alone
};

// Byte classes as bits, so a run loop tests one table entry per byte.
enum Bit : uint8_t {
  kWs = 1,     // TAB, LF, FF, SPACE
  kW = 2,      // ASCII word character
  kP = 4,      // sentence punctuation
  kJ = 8,      // joiner: apostrophe, hyphen-minus
  kC3 = 16,    // lead byte of U+00C0..U+00FF
  kCont = 32,  // UTF-8 continuation byte
};

constexpr bool is_ascii_word(int b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}
constexpr bool is_space(int b) { return b == '\t' || b == '\n' || b == '\f' || b == ' '; }
constexpr bool is_punct(int b) {
  return b == '!' || b == ',' || b == '.' || b == ':' || b == ';' || b == '?';
}

constexpr std::array<uint8_t, 256> make_bits() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    uint8_t v = 0;
    if (is_space(b)) v |= kWs;
    if (is_ascii_word(b)) v |= kW;
    if (is_punct(b)) v |= kP;
    if (b == '\'' || b == '-') v |= kJ;
    if (b == 0xC3) v |= kC3;
    if (b >= 0x80 && b < 0xC0) v |= kCont;
    t[static_cast<size_t>(b)] = v;
  }
  return t;
}

constexpr std::array<uint8_t, 256> make_start() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    Start s = kSingle;
    if (is_space(b)) {
      s = kSkip;
    } else if (is_ascii_word(b)) {
      s = kWord;
    } else if (b == 0xC3) {
      s = kWordC3;
    } else if (is_punct(b)) {
      s = kPunct;
    } else if (b == '\'') {
      s = kApos;
    } else if (b == '-') {
      s = kHyphen;
    } else if (b >= 0xC0 && b < 0xF8) {
      s = kMulti;
    }
    t[static_cast<size_t>(b)] = s;
  }
  return t;
}

// After an apostrophe at the start of a token: 0 when no clitic starts with the byte (the
// apostrophe is a token alone), 1 when the two characters are the clitic ("'s", "'d", "'m"),
// otherwise the byte that makes the three-character clitic ("'ll", "'re", "'ve", "'em"); without
// it the two characters are the token ("'l", "'r", "'v", "'e").
constexpr std::array<uint8_t, 256> make_after_apostrophe() {
  std::array<uint8_t, 256> t{};
  t['s'] = 1;
  t['d'] = 1;
  t['m'] = 1;
  t['l'] = 'l';
  t['r'] = 'e';
  t['v'] = 'e';
  t['e'] = 'm';
  return t;
}

constexpr auto kBits = make_bits();
constexpr auto kStart = make_start();
constexpr auto kAfterApostrophe = make_after_apostrophe();

// The length of the UTF-8 sequence a lead byte announces (1 for anything that is not a lead).
constexpr size_t lead_length(unsigned char b) {
  if (b >= 0xF0 && b < 0xF8) return 4;
  if (b >= 0xE0 && b < 0xF0) return 3;
  if (b >= 0xC0 && b < 0xE0) return 2;
  return 1;
}

#ifdef __SSE2__
// The number of leading ASCII letters and digits among the 16 bytes at p.
inline size_t ascii_word_prefix(const unsigned char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Unsigned range checks by shifting each range to start at -128 and comparing signed.
  const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i alpha = _mm_cmplt_epi8(
      _mm_add_epi8(lower, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))), _mm_set1_epi8(-128 + 26));
  const __m128i digit = _mm_cmplt_epi8(
      _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))), _mm_set1_epi8(-128 + 10));
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(alpha, digit)));
  return static_cast<size_t>(__builtin_ctz(~mask));  // ~mask has bit 16 set at least
}
#endif

class Lexer {
 public:
  explicit Lexer(std::string_view text)
      : text_(text), p_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()) {}

  std::vector<std::string_view> run() {
    std::vector<std::string_view> out;
    out.reserve(n_ / 5);
    size_t i = 0;
    while (i < n_) {
      const unsigned char b = p_[i];
      size_t end;
      switch (kStart[b]) {
        case kSkip:
          i = skip_spaces(i + 1);
          continue;
        case kWord:
          end = word(i);
          break;
        case kWordC3:
          end = word_length(i) ? word(i) : i + 1;
          break;
        case kPunct:
          end = punct_run(i + 1);
          break;
        case kApos:
          end = apostrophe(i);
          break;
        case kHyphen:
          end = (i + 1 < n_ && p_[i + 1] == '-') ? i + 2 : i + 1;
          break;
        case kMulti:
          end = character_end(i);
          break;
        default:
          end = i + 1;
          break;
      }
      out.emplace_back(text_.data() + i, end - i);
      i = end;
    }
    return out;
  }

 private:
  // Bytes of the word character at i: 1 (ASCII), 2 (U+00C0..U+00FF) or 0 (not one).
  size_t word_length(size_t i) const {
    const uint8_t c = kBits[p_[i]];
    if (c & kW) return 1;
    if ((c & kC3) && i + 1 < n_ && (kBits[p_[i + 1]] & kCont)) return 2;
    return 0;
  }

  size_t skip_spaces(size_t i) const {
    while (i < n_ && (kBits[p_[i]] & kWs)) ++i;
    return i;
  }

  size_t punct_run(size_t i) const {
    while (i < n_ && (kBits[p_[i]] & kP)) ++i;
    return i;
  }

  // The end of the run of word characters starting with the one at i. ASCII letters and
  // digits go sixteen bytes per step where the vector unit allows; U+00C0..U+00FF go one
  // character per step.
  size_t word_run(size_t i) const {
    while (true) {
#ifdef __SSE2__
      if (i + 16 <= n_) {
        const size_t run = ascii_word_prefix(p_ + i);
        i += run;
        if (run == 16) continue;
      } else {
        while (i < n_ && (kBits[p_[i]] & kW)) ++i;
      }
#else
      while (i < n_ && (kBits[p_[i]] & kW)) ++i;
#endif
      if (i >= n_) return i;
      const size_t len = word_length(i);
      if (len == 0) return i;
      i += len;
    }
  }

  // W+ (J W+)*: a joiner continues the word only when a word character follows it, so a
  // trailing joiner starts the next token ("abc-" => "abc", "-"). The negation clitic needs no
  // states of its own, since its boundaries are those of this rule: "n't" and "n'importe" are
  // one token each, and "n'" before anything but a word character gives "n", "'".
  size_t word(size_t i) const {
    while (true) {
      i = word_run(i);
      if (i + 1 < n_ && (kBits[p_[i]] & kJ) && word_length(i + 1)) {
        ++i;
        continue;
      }
      return i;
    }
  }

  // A clitic after an apostrophe never extends past its own letters: "'sa" => "'s", "a".
  size_t apostrophe(size_t i) const {
    if (i + 1 >= n_) return i + 1;
    const uint8_t want = kAfterApostrophe[p_[i + 1]];
    if (want == 0) return i + 1;
    if (want == 1) return i + 2;
    return (i + 2 < n_ && p_[i + 2] == want) ? i + 3 : i + 2;
  }

  // One whole character from its lead byte, stopping early at a byte that cannot continue it,
  // so malformed input still gives tokens that cover every byte once.
  size_t character_end(size_t i) const {
    const size_t limit = i + lead_length(p_[i]) < n_ ? i + lead_length(p_[i]) : n_;
    size_t j = i + 1;
    while (j < limit && (kBits[p_[j]] & kCont)) ++j;
    return j;
  }

  std::string_view text_;
  const unsigned char* p_;
  size_t n_;
};

}  // namespace

std::vector<std::string_view> veltra_word_tokenize(std::string_view text) {
  return Lexer(text).run();
}

}  // namespace mv::tokenize
