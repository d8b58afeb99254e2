// The regular-expression tokenizer and its whitespace scanner.
#include "tokenize/regexp.hpp"

#include <array>

#include "text/regex.hpp"

namespace mv::tokenize {

namespace {

constexpr std::string_view kMatchFast[] = {"\\S+", "[\\S]+", "[^ \\t\\n\\r\\f]+"};
constexpr std::string_view kGapFast[] = {"\\s+", "[\\s]+", "[ \\t\\n\\r\\f]+"};

struct ByteTables {
  std::array<bool, 256> skip{};
  std::array<bool, 256> separator{};
  constexpr ByteTables() {
    for (unsigned char c : {'\t', '\n', '\f', '\r', ' '}) skip[c] = true;
    for (unsigned char c : {'\t', '\n', ' '}) separator[c] = true;
  }
};
constexpr ByteTables kTables;

// Calls emit(start, end) for each token of the scanner.
template <class Emit>
void scan_whitespace(std::string_view text, Emit&& emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    while (i < n && kTables.skip[p[i]]) ++i;
    if (i >= n) break;
    size_t j = i + 1;  // p[i] is not a separator: separators are skipped above
    while (j < n && !kTables.separator[p[j]]) ++j;
    if (j >= n) {
      emit(i, n);
      break;
    }
    size_t end = j;
    // A CR before the LF belongs to the line break; the token cannot become empty because a
    // CR at i would have been skipped.
    if (p[j] == '\n' && p[j - 1] == '\r') --end;
    emit(i, end);
    i = j + 1;
  }
}

Error bad_regex(const RegexpTokenizer& t, const Error& e) {
  return value_error("bad regex '" + t.pattern + "': " + e.message);
}

}  // namespace

RegexpTokenizer make_regexp_tokenizer(std::string_view pattern, bool gaps, uint32_t flags) {
  RegexpTokenizer t;
  t.pattern.assign(pattern);
  t.gaps = gaps;
  t.flags = flags;
  if (flags == 0) {
    for (std::string_view f : gaps ? kGapFast : kMatchFast) {
      if (pattern == f) t.fast = true;
    }
  }
  return t;
}

Spans whitespace_scan_spans(std::string_view text) {
  Spans out;
  scan_whitespace(text, [&](size_t s, size_t e) { out.emplace_back(s, e); });
  return out;
}

Result<Spans> regexp_spans(const RegexpTokenizer& t, std::string_view text) {
  if (t.fast) return whitespace_scan_spans(text);
  auto re = text::Regex::cached(t.pattern, t.flags);
  if (!re) return bad_regex(t, re.error());
  if (!t.gaps) return re->find_all(text);
  auto pieces = re->split(text);
  if (!pieces) return std::move(pieces).error();
  Spans out;
  out.reserve(pieces->size());
  for (const Span& s : *pieces) {
    if (s.second > s.first) out.push_back(s);
  }
  return out;
}

Result<Tokens> regexp_tokenize(const RegexpTokenizer& t, std::string_view text) {
  Tokens out;
  if (t.fast) {
    out.reserve(text.size() / 6);
    scan_whitespace(text, [&](size_t s, size_t e) { out.push_back(text.substr(s, e - s)); });
    return out;
  }
  auto spans = regexp_spans(t, text);
  if (!spans) return std::move(spans).error();
  out.reserve(spans->size());
  for (const Span& s : *spans) out.push_back(text.substr(s.first, s.second - s.first));
  return out;
}

}  // namespace mv::tokenize
