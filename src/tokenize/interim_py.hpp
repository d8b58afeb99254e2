// Pickling, copying and repr for the classes of the tokenizer, sentiment and chat bindings.
//
// Each class names plain functions: its constructor arguments (`std::tuple<...> F(const C&)`),
// for stateful classes its state as bytes (`std::string F(const C&)`, read back by
// `Result<void> F(C&, std::string_view)`), and its repr (`std::string F(const C&)`). These
// templates turn them into __reduce__, __setstate__ and tp_repr.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>

#include "frame/frame.hpp"

namespace mv::py {

// Python's repr of a str: 'a\'b' style quoting, with backslash escapes for control characters.
inline std::string quote(std::string_view s) {
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  const char q = has_single && !has_double ? '"' : '\'';
  std::string out(1, q);
  static const char kHex[] = "0123456789abcdef";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == q || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  out += q;
  return out;
}

inline const char* py_bool(bool b) { return b ? "True" : "False"; }

// __reduce__ for a class rebuilt from its constructor arguments: (type, args).
template <class C, auto Args>
PyObject* reduce_from_args(const C& self) {
  PyObject* args = to_py(Args(self));
  if (!args) return nullptr;
  return Py_BuildValue("(ON)", reinterpret_cast<PyObject*>(ClassOf<C>::type), args);
}

// __reduce__ for a stateful class: (type, args, state bytes).
template <class C, auto Args, auto GetState>
PyObject* reduce_with_state(const C& self) {
  PyObject* args = to_py(Args(self));
  if (!args) return nullptr;
  std::string state = GetState(self);
  PyObject* blob = PyBytes_FromStringAndSize(state.data(), static_cast<Py_ssize_t>(state.size()));
  if (!blob) {
    Py_DECREF(args);
    return nullptr;
  }
  return Py_BuildValue("(ONN)", reinterpret_cast<PyObject*>(ClassOf<C>::type), args, blob);
}

// __setstate__: the state must be bytes; malformed state is a ValueError and leaves the
// instance as it was (SetState builds the new state aside before swapping it in).
template <class C, auto SetState>
PyObject* set_state_from_bytes(C& self, PyObject* state) {
  if (!PyBytes_Check(state)) {
    raise_not_instance(state, "bytes");
    add_argument_note("state");
    return nullptr;
  }
  std::string_view blob(PyBytes_AsString(state), static_cast<size_t>(PyBytes_Size(state)));
  Result<void> r = SetState(self, blob);
  if (!r.ok()) return raise(r.error());
  Py_RETURN_NONE;
}

// tp_repr from a function of the value.
template <class C, auto F>
PyObject* repr_slot(PyObject* self) {
  return guarded([&]() -> PyObject* { return str_from(F(object_of<C>(self)->value)); });
}

}  // namespace mv::py
