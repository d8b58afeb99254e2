// Python classes of the S-expression and multi-word expression tokenizers.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "py/frame/frame.hpp"
#include "py/tokenize/token_list.hpp"
#include "tokenize/mwe.hpp"
#include "tokenize/sexpr.hpp"

namespace mv::py {

namespace {

namespace tk = mv::tokenize;

// --- SExprTokenizer ------------------------------------------------------------------------

Result<tk::SExprTokenizer> make_sexpr(std::optional<std::string_view> parens,
                                      std::optional<bool> strict) {
  // Defaults are "()" and strict. make_sexpr_tokenizer returns a Result, so a parens value it
  // rejects raises from the constructor instead of producing a tokenizer.
  return tk::make_sexpr_tokenizer(parens.value_or("()"), strict.value_or(true));
}

// All spans are found before any str is made. In strict mode an unmatched bracket therefore raises
// through MV_ASSIGN_OR_RETURN without building a partial list.
Result<StrList> sexpr_tokenize(const tk::SExprTokenizer& self, std::string_view text) {
  MV_ASSIGN_OR_RETURN(std::vector<Span> spans, tk::sexpr_spans(self, text));
  return StrList{span_list(text, spans)};
}

// Pickling rebuilds `parens` from the two stored bracket characters. For example, open '[' and
// close ']' give "[]", which make_sexpr accepts back.
std::tuple<std::string, bool> sexpr_args(const tk::SExprTokenizer& self) {
  return {std::string{self.open, self.close}, self.strict};
}

// With the defaults this gives "SExprTokenizer(parens='()', strict=True)".
std::string sexpr_repr(const tk::SExprTokenizer& self) {
  return "SExprTokenizer(parens=" + quoted(std::string{self.open, self.close}) +
         ", strict=" + py_bool(self.strict) + ")";
}

// --- MWETokenizer --------------------------------------------------------------------------

tk::MWETokenizer make_mwe(std::optional<std::vector<std::vector<std::string_view>>> mwes,
                          std::optional<std::string_view> separator) {
  // The separator defaults to "_". The expressions are registered in the order given, through the
  // same add that add_mwe uses.
  tk::MWETokenizer t(std::string(separator.value_or("_")));
  if (mwes) {
    for (const auto& mwe : *mwes) t.add(mwe);
  }
  return t;
}

// Registers one more expression on an existing tokenizer. Later tokenize calls see it.
void mwe_add(tk::MWETokenizer& self, std::vector<std::string_view> mwe) { self.add(mwe); }

// Tokens that pass through unmerged are the caller's own str objects, reused as they are; the
// list is made once its length is known.
PyObject* mwe_tokenize_list(const tk::MWETokenizer& self, PyObject* arg) {
  // The input's items come back in a tuple that this function owns. Every exit after this point
  // releases it.
  PyObject* tuple = sequence_snapshot(arg);
  if (!tuple) {
    add_argument_note("text");
    return nullptr;
  }
  const auto n = static_cast<size_t>(PyTuple_Size(tuple));
  // The views point into the str objects the tuple holds, so they stay valid until the tuple is
  // released at the end.
  absl::InlinedVector<std::string_view, 64> views(n);
  for (size_t i = 0; i < n; ++i) {
    // A non-str item stops the call: the tuple is released and a note names the `text` argument.
    if (!load_str(PyTuple_GetItem(tuple, static_cast<Py_ssize_t>(i)), views[i])) {
      Py_DECREF(tuple);
      add_argument_note("text");
      return nullptr;
    }
  }
  // Each piece is a half-open index range [i, j) of input tokens, reported by merge in output
  // order. For example, ["New", "York", "is"] with the expression ("New", "York") gives (0, 2) and
  // (2, 3).
  absl::InlinedVector<std::pair<size_t, size_t>, 64> pieces;
  self.merge(
      n, [&](size_t i) { return views[i]; },
      [&](size_t i, size_t j) { pieces.emplace_back(i, j); });
  // The list is created at its final length. PyList_SetItem takes over each item's reference, so
  // no DECREF follows it.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(pieces.size()));
  std::string joined;
  // The loop also stops when `list` is null, whether PyList_New failed or a merged str could not
  // be made.
  for (size_t k = 0; list && k < pieces.size(); ++k) {
    const auto [i, j] = pieces[k];
    PyObject* o = PyTuple_GetItem(tuple, static_cast<Py_ssize_t>(i));
    // A one-token piece reuses the caller's str object and only gains a reference. No new string
    // is built.
    if (j - i == 1) {
      Py_INCREF(o);
    } else {
      // `joined` is one buffer reused for every merged piece. For example, views "New" and "York"
      // with separator "_" give "New_York".
      joined.assign(views[i]);
      for (size_t m = i + 1; m < j; ++m) joined.append(self.separator()).append(views[m]);
      o = str_from(joined);
    }
    // On failure the partly filled list is dropped together with the items already set, and
    // nullptr is returned with the exception set.
    if (!o) Py_CLEAR(list);
    if (list) PyList_SetItem(list, static_cast<Py_ssize_t>(k), o);
  }
  // The tuple can be released here because the list holds its own references to every reused item.
  Py_DECREF(tuple);
  return list;
}

// Wraps the list, or nullptr with an exception set, in StrList as the method's return type.
StrList mwe_tokenize(const tk::MWETokenizer& self, PyObject* arg) {
  return StrList{mwe_tokenize_list(self, arg)};
}

// Pickling stores every registered expression and the separator, which are the two arguments
// make_mwe takes back.
std::tuple<std::vector<std::vector<std::string>>, std::string> mwe_args(
    const tk::MWETokenizer& self) {
  return {self.expressions(), self.separator()};
}

// The count chooses singular or plural. For example, one expression with the default separator
// gives "MWETokenizer(<1 expression>, separator='_')".
std::string mwe_repr(const tk::MWETokenizer& self) {
  const size_t n = self.size();
  return "MWETokenizer(<" + std::to_string(n) + (n == 1 ? " expression" : " expressions") +
         ">, separator=" + quoted(self.separator()) + ")";
}

}  // namespace

PyObject* sexpr_tokenizer_type() {
  return Class<tk::SExprTokenizer>(
             "SExprTokenizer",
             "Split a string into bracketed expressions and the whitespace-separated words "
             "between them.\n\n"
             "``parens`` holds the opening and the closing bracket (two ASCII characters). "
             "With ``strict``, an unmatched bracket raises ValueError; otherwise an unmatched "
             "closing bracket is a token of its own and an unclosed group falls apart into "
             "words.")
      .init<&make_sexpr>({{"parens", "\"()\""}, {"strict", "True"}})
      .method<&sexpr_tokenize>("tokenize", {{"text"}},
                               "Return the top-level bracketed groups and words of `text`.")
      .pickle<&sexpr_args>()
      .repr<&sexpr_repr>()
      .type();
}

// add_mwe changes the tokenizer after construction. tokenize declares its `text` parameter with
// the kStrSequence stub type.
PyObject* mwe_tokenizer_type() {
  return Class<tk::MWETokenizer>(
             "MWETokenizer",
             "Merge multi-word expressions of a tokenized text into single tokens.\n\n"
             "Each expression in ``mwes`` is a sequence of tokens; wherever it occurs in the "
             "input (longest match first, left to right) its tokens are joined with "
             "``separator``.")
      .init<&make_mwe>({{"mwes", "None"}, {"separator", "\"_\""}})
      .method<&mwe_add>("add_mwe", {{"mwe"}}, "Register a multi-word expression.")
      .method<&mwe_tokenize>("tokenize", {{"text", nullptr, kStrSequence}},
                             "Return the tokens of `text` with the expressions merged.")
      .pickle<&mwe_args>()
      .repr<&mwe_repr>()
      .type();
}

}  // namespace mv::py
