// Python class of the regular-expression tokenizer.
#include "frame/frame.hpp"
#include "frame/registry.hpp"
#include "tokenize/regexp.hpp"

namespace mv::py {

namespace {

namespace tk = mv::tokenize;

// Python constructor: each argument the caller leaves out is an empty optional and takes the
// default that the signature advertises. The pattern defaults to \w+, gaps defaults to false, so
// the pattern matches tokens rather than separators, and flags defaults to 0.
tk::RegexpTokenizer make_regexp(std::optional<std::string_view> pattern, std::optional<bool> gaps,
                                std::optional<uint32_t> flags) {
  return tk::make_regexp_tokenizer(pattern.value_or("\\w+"), gaps.value_or(false),
                                   flags.value_or(0));
}

// The Result is handed back unchanged, so any failure from the tokenizer reaches the binding
// instead of being handled here.
Result<tk::Tokens> regexp_tokenize(const tk::RegexpTokenizer& self, std::string_view text) {
  return tk::regexp_tokenize(self, text);
}

// Offsets count UTF-8 bytes, not Python characters: for "é a" the token "a" spans (3, 4).
Result<tk::Spans> regexp_span_tokenize(const tk::RegexpTokenizer& self, std::string_view text) {
  return tk::regexp_spans(self, text);
}

}  // namespace

PyObject* regexp_tokenizer_type() {
  Class<tk::RegexpTokenizer> cls(
      "RegexpTokenizer",
      "Tokenize a string using a regular expression pattern.\n\n"
      "If ``gaps`` is True, the pattern is used to find separators\n"
      "(splitting the text). Otherwise, the pattern is used to find matches.\n\n"
      "Fast paths: patterns `\\S+` and `\\s+` use a manual char scanner\n"
      "instead of the regex engine (~5x faster for whitespace splitting).");
  // The defaults are Python source text for the signature. The escaped literal reads as "\\w+",
  // which is the same \w+ that make_regexp falls back to, so the two must be changed together.
  cls.init<&make_regexp>({{"pattern", "\"\\\\w+\""}, {"gaps", "False"}, {"flags", "0"}});
  cls.method<&regexp_tokenize>("tokenize", {{"text"}},
                               "Return the tokens of `text` as a list of str.");
  cls.method<&regexp_span_tokenize>(
      "span_tokenize", {{"text"}},
      "Return the (start, end) byte offsets of the tokens in the UTF-8 encoding of `text`.");
  return cls.type();
}

}  // namespace mv::py
