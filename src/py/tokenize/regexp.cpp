// Python class of the regular-expression tokenizer.
#include "tokenize/regexp.hpp"

#include <optional>
#include <string_view>
#include <tuple>

#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

namespace tk = mv::tokenize;

tk::RegexpTokenizer make_regexp(std::optional<std::string_view> pattern, std::optional<bool> gaps,
                                std::optional<uint32_t> flags) {
  return tk::make_regexp_tokenizer(pattern.value_or("\\w+"), gaps.value_or(false),
                                   flags.value_or(0));
}

// The lists are built straight from the token walk: no intermediate vector of a whole corpus'
// worth of spans. make(start, end) returns a new reference or nullptr with an exception set.
template <class Make>
PyObject* token_walk_list(const tk::RegexpTokenizer& self, std::string_view text, Make make) {
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  Result<bool> r = tk::for_each_token(self, text, [&](size_t s, size_t e) {
    PyObject* item = make(s, e);
    if (!item) return false;
    int rc = PyList_Append(list, item);
    Py_DECREF(item);
    return rc == 0;
  });
  if (!r || !*r) {
    Py_DECREF(list);
    return r ? nullptr : raise(r.error());
  }
  return list;
}

// For an ASCII text the byte offsets are string indices, and slicing the argument copies the
// bytes without decoding them again.
PyObject* regexp_tokenize(const tk::RegexpTokenizer& self, PyObject* arg) {
  std::string_view text;
  if (!load_str(arg, text)) {
    add_argument_note("text");
    return nullptr;
  }
  const bool ascii = PyUnicode_GetLength(arg) == static_cast<Py_ssize_t>(text.size());
  return token_walk_list(self, text, [&](size_t s, size_t e) {
    return ascii ? PyUnicode_Substring(arg, static_cast<Py_ssize_t>(s), static_cast<Py_ssize_t>(e))
                 : PyUnicode_DecodeUTF8(text.data() + s, static_cast<Py_ssize_t>(e - s), nullptr);
  });
}

PyObject* regexp_span_tokenize(const tk::RegexpTokenizer& self, std::string_view text) {
  return token_walk_list(self, text, span_tuple);
}

std::tuple<std::string_view, bool, uint32_t> regexp_args(const tk::RegexpTokenizer& self) {
  return {self.pattern, self.gaps, self.flags};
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
  cls.init<&make_regexp>({{"pattern", "\"\\\\w+\""}, {"gaps", "False"}, {"flags", "0"}});
  cls.method<&regexp_tokenize>("tokenize", {{"text"}},
                               "Return the tokens of `text` as a list of str.");
  cls.method<&regexp_span_tokenize>(
      "span_tokenize", {{"text"}},
      "Return the (start, end) byte offsets of the tokens in the UTF-8 encoding of `text`.");
  cls.pickle<&regexp_args>();
  return cls.type();
}

}  // namespace mv::py
