// The scanners behind the simple tokenizers, as visitors: each calls emit(start, end) with the
// byte offsets of every piece, in order, and never copies the text. The tokenizers in simple.hpp
// collect the pieces; the Python binding turns them straight into str objects.
//
//   split_at_byte("a b", ' ', emit)   => emit(0, 1), emit(2, 3)
//   whitespace_runs(" x\u3000y", emit) => emit(1, 2), emit(5, 6)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace mv::tokenize::scan {

// Pieces of text split at every occurrence of byte sep, empty pieces kept.
template <class Emit>
void split_at_byte(std::string_view text, char sep, Emit&& emit) {
  size_t start = 0;
  const char* base = text.data();
  const char* end = base + text.size();
  const char* p = base;
  while (true) {
    const void* hit = p < end ? std::memchr(p, sep, static_cast<size_t>(end - p)) : nullptr;
    if (!hit) break;
    size_t pos = static_cast<size_t>(static_cast<const char*>(hit) - base);
    emit(start, pos);
    start = pos + 1;
    p = base + start;
  }
  emit(start, text.size());
}

inline size_t count_byte(std::string_view text, char c) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

// Maximal runs of bytes other than sep (sep is ASCII, so runs never cut a character).
template <class Emit>
void runs_without_byte(std::string_view text, char sep, Emit&& emit) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && text[i] == sep) ++i;
    if (i >= n) break;
    size_t start = i;
    const void* hit = std::memchr(text.data() + i, sep, n - i);
    i = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : n;
    emit(start, i);
  }
}

// Maximal runs of non-whitespace characters.
template <class Emit>
void whitespace_runs(std::string_view text, Emit&& emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Skip whitespace. The ASCII test is spelled out: this loop runs once per token and
    // the call-free form measures about 5% faster on English text than whitespace_length alone.
    while (i < n) {
      unsigned char b = p[i];
      if (b < 0x80) {
        if (b == 0x20 || (b >= 0x09 && b <= 0x0D)) {
          ++i;
          continue;
        }
        break;
      }
      size_t w = text::whitespace_length(text, i);
      if (w == 0) break;
      i += w;
    }
    if (i >= n) break;
    size_t start = i;
    // Take non-whitespace: sixteen bytes at a time while they are all printable ASCII
    // (0x21..0x7F), then byte by byte.
#ifdef __SSE2__
    const __m128i limit = _mm_set1_epi8(0x21);
    while (i + 16 <= n) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // Signed compare: bytes >= 0x80 are negative, so one test finds both kinds of stop.
      int stop = _mm_movemask_epi8(_mm_cmplt_epi8(v, limit));
      if (stop) {
        i += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(stop)));
        break;
      }
      i += 16;
    }
#endif
    while (i < n) {
      unsigned char b = p[i];
      if (b > 0x20 && b < 0x80) {
        ++i;
        continue;
      }
      if (b < 0x80) {
        if (b == 0x20 || (b >= 0x09 && b <= 0x0D)) break;
        ++i;
        continue;
      }
      if ((b == 0xC2 || (b >= 0xE1 && b <= 0xE3)) && text::whitespace_length(text, i) != 0) {
        break;
      }
      i += text::sequence_length(b);
    }
    emit(start, std::min(i, n));
    i = std::min(i, n);
  }
}

inline bool is_ascii_word(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}

inline bool is_skipped_space(unsigned char b) {
  return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}

template <class Emit>
void word_punct_runs(std::string_view text, Emit&& emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (is_skipped_space(p[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    size_t j = i;
    char32_t c = text::decode(text, j);
    if (text::is_word_char(c)) {
      i = j;
      while (i < n) {
        if (p[i] < 0x80) {
          if (!is_ascii_word(p[i])) break;
          ++i;
          continue;
        }
        size_t k = i;
        if (!text::is_word_char(text::decode(text, k))) break;
        i = k;
      }
    } else {
      i = j;
      while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
          if (is_skipped_space(b) || is_ascii_word(b)) break;
          ++i;
          continue;
        }
        size_t k = i;
        char32_t d = text::decode(text, k);
        if (text::is_whitespace(d) || text::is_word_char(d)) break;
        i = k;
      }
    }
    emit(start, i);
  }
}

// Characters as the char tokenizer steps over them (a stray byte counts as one).
inline size_t char_count(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) {
    i += std::min(text::sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
  }
  return n;
}

// One piece per Unicode scalar value.
template <class Emit>
void chars(std::string_view text, Emit&& emit) {
  for (size_t i = 0; i < text.size();) {
    size_t len =
        std::min(text::sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    emit(i, i + len);
    i += len;
  }
}

// Lines without their "\n" (and a "\r" right before it), blank lines dropped.
template <class Emit>
void nonblank_lines(std::string_view text, Emit&& emit) {
  size_t start = 0;
  const size_t n = text.size();
  while (start < n) {
    const void* hit = std::memchr(text.data() + start, '\n', n - start);
    size_t nl = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : n;
    size_t end = nl;
    if (hit && end > start && text[end - 1] == '\r') --end;
    if (!text::trim_whitespace(text.substr(start, end - start)).empty()) emit(start, end);
    start = nl + 1;
  }
}

// Paragraphs between "\n\n" separators, trimmed of whitespace, blank ones dropped.
template <class Emit>
void paragraphs(std::string_view text, Emit&& emit) {
  size_t start = 0;
  while (true) {
    size_t hit = text.find("\n\n", start);
    size_t end = hit == std::string_view::npos ? text.size() : hit;
    std::string_view piece = text::trim_whitespace(text.substr(start, end - start));
    if (!piece.empty()) {
      size_t at = static_cast<size_t>(piece.data() - text.data());
      emit(at, at + piece.size());
    }
    if (hit == std::string_view::npos) break;
    start = hit + 2;
  }
}

}  // namespace mv::tokenize::scan
