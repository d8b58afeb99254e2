// The regular-expression tokenizer and its whitespace scanner.
#include "tokenize/regexp.hpp"

namespace mv::tokenize {

namespace {

// Patterns the byte scanner handles in match mode, compared as exact strings; any other spelling
// goes to the engine.
constexpr std::string_view kMatchFast[] = {"\\S+", "[\\S]+", "[^ \\t\\n\\r\\f]+"};
constexpr std::string_view kGapFast[] = {"\\s+", "[\\s]+", "[ \\t\\n\\r\\f]+"};

}  // namespace

namespace internal {

Error bad_regex(const RegexpTokenizer& t) {
  return value_error("bad regex '" + t.pattern + "': " + t.compile_error);
}

}  // namespace internal

RegexpTokenizer make_regexp_tokenizer(std::string_view pattern, bool gaps, uint32_t flags) {
  RegexpTokenizer t;
  t.pattern.assign(pattern);
  t.gaps = gaps;
  t.flags = flags;
  // With any flag set, the pattern always goes through the engine.
  if (flags == 0) {
    for (std::string_view f : gaps ? kGapFast : kMatchFast) {
      if (pattern == f) t.fast = true;
    }
  }
  if (!t.fast) {
    auto re = text::Regex::compile(pattern, flags);
    if (re) {
      t.compiled = std::move(re).value();
    } else {
      // A compile failure is kept rather than returned, and each later tokenization reports it
      // through bad_regex.
      t.compile_error = std::move(re).error().message;
    }
  }
  return t;
}

Spans whitespace_scan_spans(std::string_view text) {
  Spans out;
  // The callback never stops the scan, so every token is collected.
  internal::scan_whitespace(text, [&](size_t s, size_t e) {
    out.emplace_back(s, e);
    return true;
  });
  return out;
}

Result<Spans> regexp_spans(const RegexpTokenizer& t, std::string_view text) {
  Spans out;
  auto r = for_each_token(t, text, [&](size_t s, size_t e) {
    out.emplace_back(s, e);
    return true;
  });
  // Only the tokenizer's error can arrive here, since emit never asks to stop.
  if (!r) return std::move(r).error();
  return out;
}

Result<Tokens> regexp_tokenize(const RegexpTokenizer& t, std::string_view text) {
  Tokens out;
  auto r = for_each_token(t, text, [&](size_t s, size_t e) {
    out.push_back(text.substr(s, e - s));
    return true;
  });
  if (!r) return std::move(r).error();
  return out;
}

}  // namespace mv::tokenize
