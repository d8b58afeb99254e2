/*
 * Turns UTF-8 byte spans into character-index spans. Every span is first checked for order.
 * Pure-ASCII text only needs a bounds check, since each byte is one character. Other text is
 * checked only at its smallest and largest offsets, and offsets on a continuation byte are
 * refused. Characters are counted in one forward walk when each span starts at or after the
 * previous span's end; otherwise the distinct offsets are sorted and counted once, then looked up.
 */
#include "text/char_spans.hpp"

#include <algorithm>
#include <string>

#include "text/utf8.hpp"

namespace mv::text {

namespace {

// UTF-8 continuation bytes have the bit pattern 10xxxxxx, so an offset that lands on one would
// split a character.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string span_text(const ByteSpan& s) {
  return "(" + std::to_string(s.first) + ", " + std::to_string(s.second) + ")";
}

Error outside(int64_t offset, size_t size) {
  return value_error("byte offset " + std::to_string(offset) + " is outside the text (" +
                     std::to_string(size) + " bytes)");
}

Error inside_character(size_t offset) {
  return value_error("byte offset " + std::to_string(offset) + " falls inside a character");
}

// Characters in bytes [from, to).
size_t count_chars(std::string_view s, size_t from, size_t to) {
  // Requires from <= to <= s.size(); the callers pass offsets already checked against the text.
  return text::count_chars(s.substr(from, to - from));
}

}  // namespace

Result<std::vector<std::pair<size_t, size_t>>> char_spans(std::string_view utf8,
                                                          const std::vector<ByteSpan>& spans) {
  for (const ByteSpan& s : spans) {
    if (s.second < s.first) return value_error("span " + span_text(s) + " ends before it starts");
  }
  std::vector<std::pair<size_t, size_t>> out;
  out.reserve(spans.size());
  const size_t size = utf8.size();
  if (is_ascii(utf8)) {
    for (const ByteSpan& s : spans) {
      // Negative offsets are rejected before the unsigned casts, so they cannot wrap into large
      // sizes.
      if (s.first < 0 || s.second < 0 || static_cast<uint64_t>(s.first) > size ||
          static_cast<uint64_t>(s.second) > size) {
        return value_error("span " + span_text(s) + " is outside the text (" +
                           std::to_string(size) + " bytes)");
      }
      out.emplace_back(s.first, s.second);
    }
    return out;
  }
  // Returns early so that spans[0] below is never read from an empty list.
  if (spans.empty()) return out;
  int64_t lo = spans[0].first, hi = spans[0].second;
  bool ascending = true;
  int64_t last = spans[0].first;
  for (const ByteSpan& s : spans) {
    lo = std::min(lo, s.first);
    hi = std::max(hi, s.second);
    ascending = ascending && last <= s.first && s.first <= s.second;
    last = s.second;
  }
  if (lo < 0) return outside(lo, size);
  if (static_cast<uint64_t>(hi) > size) return outside(hi, size);
  auto check = [&](size_t off) {
    // An offset equal to the size marks the end of the text, which is a valid place to split.
    return off < size && is_continuation(static_cast<unsigned char>(utf8[off]));
  };
  if (ascending) {
    // Offsets never go back: walk the text once, counting characters as the offsets pass.
    size_t byte = 0, chars = 0;
    auto advance = [&](size_t off) {
      // Counts only the bytes since the previous offset. For "日本 語" with offsets 0, 6, 7, 10 the
      // counts are 0, 2, 3, 4.
      chars += count_chars(utf8, byte, off);
      byte = off;
      return chars;
    };
    for (const ByteSpan& s : spans) {
      const auto a = static_cast<size_t>(s.first), b = static_cast<size_t>(s.second);
      if (check(a)) return inside_character(a);
      const size_t ca = advance(a);
      if (check(b)) return inside_character(b);
      out.emplace_back(ca, advance(b));
    }
    return out;
  }
  // Any order: map the distinct offsets in ascending order, then look each one up.
  std::vector<size_t> offsets;
  offsets.reserve(2 * spans.size());
  for (const ByteSpan& s : spans) {
    offsets.push_back(static_cast<size_t>(s.first));
    offsets.push_back(static_cast<size_t>(s.second));
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  std::vector<size_t> chars(offsets.size());
  size_t byte = 0, count = 0;
  for (size_t i = 0; i < offsets.size(); ++i) {
    // Offsets are sorted, so the first offset refused here is the smallest bad one.
    if (check(offsets[i])) return inside_character(offsets[i]);
    count += count_chars(utf8, byte, offsets[i]);
    byte = offsets[i];
    chars[i] = count;
  }
  auto at = [&](int64_t off) {
    // Each span offset was inserted into offsets, so lower_bound always lands on it exactly.
    return chars[std::lower_bound(offsets.begin(), offsets.end(), static_cast<size_t>(off)) -
                 offsets.begin()];
  };
  for (const ByteSpan& s : spans) out.emplace_back(at(s.first), at(s.second));
  return out;
}

}  // namespace mv::text
