// Python lists of str from token sinks, shared by the tokenizer bindings: a scanner writes
// straight into a list, spans become the strs of their text, and collected tokens (views, or a
// table of distinct tokens for a long text) cross as a list of str.
#pragma once

#include <string_view>
#include <vector>

#include "py/frame/frame.hpp"
#include "tokenize/sink.hpp"

namespace mv::py {

// A sink that adds each token of text to a list under construction; after a failure it ignores
// the rest and ok is false (the exception set).
struct StrListSink {
  std::string_view text;
  StrListBuilder& out;
  bool ok = true;
  void operator()(size_t begin, size_t end) {
    if (ok) ok = out.add(std::string_view(text.data() + begin, end - begin));
  }
};

// The list of the tokens scan(text, sink) hands over; expected is their exact number or
// StrListBuilder::kUnknown. nullptr with an exception set on failure.
template <class Scan>
PyObject* scanned_list(std::string_view text, size_t expected, Scan&& scan) {
  StrListBuilder out(text, expected);
  if (!out.ok()) return nullptr;
  StrListSink sink{text, out};
  scan(text, sink);
  return sink.ok ? out.finish() : nullptr;
}

// The strs of the pieces of text at spans.
inline PyObject* span_list(std::string_view text, const std::vector<Span>& spans) {
  return scanned_list(text, spans.size(), [&](std::string_view, StrListSink& sink) {
    for (auto [a, b] : spans) sink(a, b);
  });
}

// The strs of a table's tokens, one per distinct token, for lists made in token order.
// false with the exception set on failure.
inline bool make_all(SharedStrs& strs, const tokenize::TokenTable& table) {
  return strs.make_all(table.distinct, table.count, table.index);
}

// A list of str of every token of the table. nullptr with an exception set on failure.
inline PyObject* token_list(const tokenize::TokenTable& table) {
  SharedStrs strs;
  if (!make_all(strs, table)) return nullptr;
  return strs.list(0, table.index.size());
}

template <>
struct Caster<tokenize::CollectedTokens> {
  static std::string py_name() { return "list[str]"; }
  static PyObject* cast(const tokenize::CollectedTokens& tokens) {
    if (tokens.table) return token_list(*tokens.table);
    return list_of_str(tokens.views.data(), tokens.views.size());
  }
};

}  // namespace mv::py
