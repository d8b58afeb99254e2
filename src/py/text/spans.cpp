// The fast path of morvane.char_spans: a list or tuple of (start, end) tuples of exact ints.
// Anything else (other iterables, lists as pairs, bools, objects with __index__) is refused with
// a TypeError and left to the package's general path, which names the offending span.
#include "py/frame/frame.hpp"
#include "text/char_spans.hpp"
#include "text/utf8.hpp"

namespace mv::py {

namespace {

// The spans argument, read in place: the pair objects (borrowed from the held argument) and
// their offsets.
struct SpanPairs {
  std::vector<PyObject*> items;
  std::vector<text::ByteSpan> spans;
};

}  // namespace

template <>
struct Caster<SpanPairs> {
  static std::string py_name() { return "list[tuple[int, int]]"; }
  static bool load(PyObject* o, SpanPairs& out, Keep&) {
    if (!PyList_CheckExact(o) && !PyTuple_CheckExact(o)) return raise_not_instance(o, "list");
    const bool is_list = PyList_CheckExact(o);
    const Py_ssize_t n = is_list ? PyList_Size(o) : PyTuple_Size(o);
    out.items.reserve(static_cast<size_t>(n));
    out.spans.reserve(static_cast<size_t>(n));
    // Nothing below runs Python code, so the list cannot change while it is read.
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* pair = is_list ? PyList_GetItem(o, i) : PyTuple_GetItem(o, i);
      if (!PyTuple_CheckExact(pair) || PyTuple_Size(pair) != 2) {
        return raise_not_instance(pair, "tuple");
      }
      PyObject* a = PyTuple_GetItem(pair, 0);
      PyObject* b = PyTuple_GetItem(pair, 1);
      if (!PyLong_CheckExact(a)) return raise_not_instance(a, "int");
      if (!PyLong_CheckExact(b)) return raise_not_instance(b, "int");
      const long long start = PyLong_AsLongLong(a);
      if (start == -1 && PyErr_Occurred()) return false;
      const long long end = PyLong_AsLongLong(b);
      if (end == -1 && PyErr_Occurred()) return false;
      out.items.push_back(pair);
      out.spans.emplace_back(start, end);
    }
    return true;
  }
};

namespace {

Result<PyObject*> char_spans(std::string_view text, const SpanPairs& pairs) {
  MV_ASSIGN_OR_RETURN(auto chars, text::char_spans(text, pairs.spans));
  if (!text::is_ascii(text)) return to_py(chars);
  // In ASCII text the character spans are the byte spans: the caller's pairs are the result.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(pairs.items.size()));
  if (!list) return already_raised();
  for (size_t i = 0; i < pairs.items.size(); ++i) {
    Py_INCREF(pairs.items[i]);
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), pairs.items[i]);
  }
  return list;
}

}  // namespace

const PyMethodDef* char_spans_function() {
  return function<&char_spans>(
      "_char_spans", {{"text"}, {"spans"}},
      "Character spans of UTF-8 byte spans: the fast path of morvane.char_spans for a list or "
      "tuple of (start, end) tuples of int.");
}

}  // namespace mv::py
