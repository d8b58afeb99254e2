// Conversions between Python objects and C++ values: one Caster<T> specialisation per type.
//
// A caster converts arguments from Python (load), results to Python (cast) and names the type
// for the generated stubs:
//
//   template <>
//   struct Caster<Category> {
//     static std::string py_name() { return "Category"; }
//     static bool load(PyObject* o, Category& out, Keep& keep);  // false: exception set
//     static PyObject* cast(const Category& c);                   // new reference or nullptr
//   };
//
// A subsystem adds casters for its own types in its own header, included by its binding file;
// nothing central is edited. `py_arg_name()` may differ from `py_name()` where an argument
// accepts more than a result gives (any sequence in, list out).
//
// The casters here cover:
//   std::string_view / std::string   str (views borrow the argument's UTF-8 buffer)
//   bool                             True / False only (numpy.bool_ too)
//   signed / unsigned integers       int or __index__, range-checked
//   double / float                   float conversion (int accepted)
//   std::vector<T>                   a sequence (not str, not set/dict/generator) of T; a list
//                                    (exact lists and tuples are read in place at every level)
//   Rows<T>                          a sequence of sequences of T, stored flat
//   std::pair<A, B>, std::tuple<...> a tuple of exactly that many items
//   Dict<K, V>                       a dict, items converted in iteration order
//   maps (std::map, flat_hash_map)   a new dict (results)
//   std::optional<T>                 T or None
//   Bytes                            bytes
//   Result<T>                        T, or the Error raised
//   PyObject*                        the argument as is (borrowed); a result as is (new ref)
// Instances of the module's classes (Ref<C>, New<C>) are in classes.hpp.
#pragma once

#include <Python.h>

#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "py/frame/errors.hpp"
#include "py/frame/strings.hpp"

namespace mv::py {

template <class T>
struct Caster;

// ---------------------------------------------------------------------------------------------
// Entry points used by the trampolines

template <class T>
bool load(PyObject* o, T& out, Keep& keep) {
  return Caster<T>::load(o, out, keep);
}

template <class T>
PyObject* to_py(T&& value) {
  return Caster<std::remove_cvref_t<T>>::cast(std::forward<T>(value));
}

template <class T>
concept HasArgName = requires { Caster<T>::py_arg_name(); };

// The stub type of T as a parameter and as a result.
template <class T>
std::string py_arg_name() {
  if constexpr (HasArgName<T>) {
    return Caster<T>::py_arg_name();
  } else {
    return Caster<T>::py_name();
  }
}
template <class T>
std::string py_result_name() {
  if constexpr (std::is_void_v<T>) {
    return "None";
  } else {
    return Caster<std::remove_cvref_t<T>>::py_name();
  }
}

// ---------------------------------------------------------------------------------------------
// Out-of-line helpers (frame.cpp)

bool load_str_slow(PyObject* o, std::string_view& out);
// An exact str is the common case and is read inline; subclasses and refusals go out of line.
inline bool load_str(PyObject* o, std::string_view& out) {
  if (Py_TYPE(o) == &PyUnicode_Type) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(o, &n);
    if (!p) return false;  // lone surrogates: the interpreter's UnicodeEncodeError
    out = std::string_view(p, static_cast<size_t>(n));
    return true;
  }
  return load_str_slow(o, out);
}
bool load_bool(PyObject* o, bool& out);
bool load_i64(PyObject* o, long long& out);
bool load_u64(PyObject* o, unsigned long long& out);
bool load_double(PyObject* o, double& out);
// Snapshot of a sequence argument as a tuple (new reference), with the str and non-sequence
// refusals. nullptr with an exception set on failure.
PyObject* sequence_snapshot(PyObject* o);
bool check_tuple_size(PyObject* o, Py_ssize_t n);

// A list of byte spans (start, end) into the input text; becomes a list of 2-tuples of int.
using Span = std::pair<size_t, size_t>;

PyObject* list_of_str(const std::string_view* items, size_t n);
PyObject* list_of_str(const std::vector<std::string>& items);
PyObject* list_of_spans(const Span* spans, size_t n);
// The 2-tuple (a, b), taking both references; nullptr when either is nullptr (its exception
// set) or the tuple cannot be made, the references then given back.
PyObject* pair_of(PyObject* a, PyObject* b);
// The 2-tuple of int (start, end); nullptr with an exception set on failure.
PyObject* span_tuple(size_t start, size_t end);

// ---------------------------------------------------------------------------------------------
// Scalars

template <>
struct Caster<std::string_view> {
  static std::string py_name() { return "str"; }
  static bool load(PyObject* o, std::string_view& out, Keep&) { return load_str(o, out); }
  static PyObject* cast(std::string_view v) { return str_from(v); }
};

template <>
struct Caster<std::string> {
  static std::string py_name() { return "str"; }
  static bool load(PyObject* o, std::string& out, Keep&) {
    std::string_view v;
    if (!load_str(o, v)) return false;
    out.assign(v);
    return true;
  }
  static PyObject* cast(const std::string& v) { return str_from(v); }
};

template <>
struct Caster<const char*> {
  static std::string py_name() { return "str"; }
  static PyObject* cast(const char* v) { return str_from(std::string_view(v)); }
};

template <>
struct Caster<bool> {
  static std::string py_name() { return "bool"; }
  static bool load(PyObject* o, bool& out, Keep&) { return load_bool(o, out); }
  static PyObject* cast(bool v) { return PyBool_FromLong(v ? 1 : 0); }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
struct Caster<T> {
  static std::string py_name() { return "int"; }
  static bool load(PyObject* o, T& out, Keep&) {
    if constexpr (std::is_signed_v<T>) {
      long long v;
      if (!load_i64(o, v)) return false;
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
        return raise_out_of_range();
      }
      out = static_cast<T>(v);
    } else {
      unsigned long long v;
      if (!load_u64(o, v)) return false;
      if (v > std::numeric_limits<T>::max()) return raise_out_of_range();
      out = static_cast<T>(v);
    }
    return true;
  }
  static PyObject* cast(T v) {
    if constexpr (std::is_signed_v<T>) {
      return PyLong_FromLongLong(static_cast<long long>(v));
    } else {
      return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v));
    }
  }
};

// A 128-bit count (sums of 64-bit counts) as a result.
template <>
struct Caster<unsigned __int128> {
  static std::string py_name() { return "int"; }
  static PyObject* cast(unsigned __int128 v) {
    const auto low = static_cast<unsigned long long>(v);
    const auto high = static_cast<unsigned long long>(v >> 64);
    if (high == 0) return PyLong_FromUnsignedLongLong(low);
    Owned hi(PyLong_FromUnsignedLongLong(high));
    Owned shift(PyLong_FromLong(64));
    Owned lo(PyLong_FromUnsignedLongLong(low));
    if (!hi || !shift || !lo) return nullptr;
    Owned shifted(PyNumber_Lshift(hi.get(), shift.get()));
    if (!shifted) return nullptr;
    return PyNumber_Add(shifted.get(), lo.get());
  }
};

template <class T>
  requires std::is_floating_point_v<T>
struct Caster<T> {
  static std::string py_name() { return "float"; }
  static bool load(PyObject* o, T& out, Keep&) {
    double v;
    if (!load_double(o, v)) return false;
    out = static_cast<T>(v);
    return true;
  }
  static PyObject* cast(T v) { return PyFloat_FromDouble(static_cast<double>(v)); }
};

// A Python object passed through: borrowed as an argument, a new reference as a result.
template <>
struct Caster<PyObject*> {
  static std::string py_name() { return "Any"; }
  static bool load(PyObject* o, PyObject*& out, Keep&) {
    out = o;
    return true;
  }
  static PyObject* cast(PyObject* o) { return o; }
};

// A Python object made by binding code (a new reference, or nullptr with the exception set),
// with the Python type the stubs show for it: `StrList tokenize(...)` builds its list itself and
// is still typed list[str].
template <size_t N>
struct FixedString {
  char text[N];
  constexpr FixedString(const char (&s)[N]) {  // NOLINT: implicit by design
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

template <FixedString kName>
struct Typed {
  PyObject* object;
};

template <FixedString kName>
struct Caster<Typed<kName>> {
  static std::string py_name() { return kName.text; }
  static PyObject* cast(Typed<kName> t) { return t.object; }
};

using StrList = Typed<"list[str]">;

// The stub type of a hand-converted sequence-of-str parameter (Param's third field).
inline constexpr const char* kStrSequence = "list[str] | tuple[str, ...]";

// Binary data: bytes in and out.
struct Bytes {
  std::string data;
};

template <>
struct Caster<Bytes> {
  static std::string py_name() { return "bytes"; }
  static bool load(PyObject* o, Bytes& out, Keep&) {
    if (!PyBytes_Check(o)) return raise_not_instance(o, "bytes");
    char* p = nullptr;
    Py_ssize_t n = 0;
    if (PyBytes_AsStringAndSize(o, &p, &n) < 0) return false;
    out.data.assign(p, static_cast<size_t>(n));
    return true;
  }
  static PyObject* cast(const Bytes& b) {
    return PyBytes_FromStringAndSize(b.data.data(), static_cast<Py_ssize_t>(b.data.size()));
  }
};

// ---------------------------------------------------------------------------------------------
// Wrappers: optional and Result

template <class T>
struct Caster<std::optional<T>> {
  static std::string py_name() { return py_result_name<T>() + " | None"; }
  static std::string py_arg_name() { return ::mv::py::py_arg_name<T>() + " | None"; }
  static bool load(PyObject* o, std::optional<T>& out, Keep& keep) {
    T v{};
    if (!Caster<T>::load(o, v, keep)) return false;
    out = std::move(v);
    return true;
  }
  template <class U>
  static PyObject* cast(U&& v) {
    if (!v) Py_RETURN_NONE;
    return to_py(*std::forward<U>(v));
  }
};

template <class T>
struct Caster<Result<T>> {
  static std::string py_name() { return py_result_name<T>(); }
  template <class U>
  static PyObject* cast(U&& r) {
    if (!r.ok()) return raise(r.error());
    if constexpr (std::is_void_v<T>) {
      Py_RETURN_NONE;
    } else {
      return to_py(std::forward<U>(r).value());
    }
  }
};

// ---------------------------------------------------------------------------------------------
// Collections

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// Whether a converted T is a copy that points into no Python object. Anything else (a str
// view, an object, an instance, a subsystem's own type) is taken to borrow from its object, and
// items of a list converted to it are held for the call.
template <class T>
struct OwnsValue : std::bool_constant<std::is_arithmetic_v<T>> {};
template <>
struct OwnsValue<std::string> : std::true_type {};
template <>
struct OwnsValue<Bytes> : std::true_type {};
template <class T>
struct OwnsValue<std::optional<T>> : OwnsValue<T> {};
template <class T, class A>
struct OwnsValue<std::vector<T, A>> : OwnsValue<T> {};
template <class A, class B>
struct OwnsValue<std::pair<A, B>> : std::bool_constant<OwnsValue<A>::value && OwnsValue<B>::value> {
};
template <class... A>
struct OwnsValue<std::tuple<A...>> : std::bool_constant<(OwnsValue<A>::value && ...)> {};

// The items of a sequence argument: an exact list or tuple is read in place; any other sequence
// (a str, a set and non-sequences are refused) through a snapshot tuple kept for the call.
class SeqItems {
 public:
  bool open(PyObject* o, Keep& keep) {
    if (PyList_CheckExact(o)) {
      seq_ = o;
      list_ = true;
      size_ = PyList_Size(o);
      return true;
    }
    if (PyTuple_CheckExact(o)) {
      seq_ = o;
    } else {
      seq_ = sequence_snapshot(o);
      if (!seq_) return false;
      keep.own(seq_);
    }
    size_ = PyTuple_Size(seq_);
    return true;
  }
  Py_ssize_t size() const { return size_; }

  // Converts every item with load(item, index) in order. A tuple's items live as long as the
  // tuple; a list's are held for the call where the value borrows from them (`hold`), else for
  // the item's conversion only, since converting an item can run Python code that changes the
  // list.
  template <bool kHold, class Load>
  bool each(Keep& keep, Load&& load) const {
    if (!list_) {
      for (Py_ssize_t i = 0; i < size_; ++i) {
        if (!load(PyTuple_GetItem(seq_, i), i)) return false;
      }
      return true;
    }
    if constexpr (kHold) keep.reserve_more(static_cast<size_t>(size_));
    for (Py_ssize_t i = 0; i < size_; ++i) {
      if (i >= PyList_Size(seq_)) return raise_list_changed();
      PyObject* item = PyList_GetItem(seq_, i);
      if constexpr (kHold) {
        keep.hold(item);
        if (!load(item, i)) return false;
      } else {
        Owned ref(Py_NewRef(item));
        if (!load(item, i)) return false;
      }
    }
    if (PyList_Size(seq_) != size_) return raise_list_changed();
    return true;
  }

 private:
  PyObject* seq_ = nullptr;
  bool list_ = false;
  Py_ssize_t size_ = 0;
};

template <class T, class A>
struct Caster<std::vector<T, A>> {
  static std::string py_name() { return "list[" + py_result_name<T>() + "]"; }
  // A str is a sequence of str to a type checker; naming list and tuple keeps it out. Nested
  // sequences are named Sequence at every level, because list is invariant: a list[list[str]]
  // would not pass for list[list[str] | tuple[str, ...]].
  static std::string py_arg_name() {
    if constexpr (IsVector<T>::value) {
      return py_nested_arg_name();
    } else {
      const std::string item = ::mv::py::py_arg_name<T>();
      return "list[" + item + "] | tuple[" + item + ", ...]";
    }
  }
  static std::string py_nested_arg_name() {
    if constexpr (IsVector<T>::value) {
      return "Sequence[" + Caster<T>::py_nested_arg_name() + "]";
    } else {
      return "Sequence[" + ::mv::py::py_arg_name<T>() + "]";
    }
  }
  static bool load(PyObject* o, std::vector<T, A>& out, Keep& keep) {
    SeqItems items;
    if (!items.open(o, keep)) return false;
    out.clear();
    out.resize(static_cast<size_t>(items.size()));
    return items.template each<!OwnsValue<T>::value>(keep, [&](PyObject* item, Py_ssize_t i) {
      return Caster<T>::load(item, out[static_cast<size_t>(i)], keep);
    });
  }
  template <class U>
  static PyObject* cast(U&& value) {
    if constexpr (std::is_same_v<T, std::string_view>) {
      return list_of_str(value.data(), value.size());
    } else if constexpr (std::is_same_v<T, std::string>) {
      return list_of_str(value);
    } else if constexpr (std::is_same_v<T, Span>) {
      return list_of_spans(value.data(), value.size());
    } else {
      PyObject* list = PyList_New(static_cast<Py_ssize_t>(value.size()));
      if (!list) return nullptr;
      Py_ssize_t i = 0;
      for (auto&& item : value) {
        PyObject* p;
        if constexpr (std::is_rvalue_reference_v<U&&>) {
          p = to_py(std::move(item));
        } else {
          p = to_py(item);
        }
        if (!p) {
          Py_DECREF(list);
          return nullptr;
        }
        PyList_SetItem(list, i++, p);
      }
      return list;
    }
  }
};

// Small-buffer vectors of string views (absl::InlinedVector) and other contiguous ranges of
// string views, as results.
template <class T>
concept StringViewRange = !IsVector<T>::value && requires(const T& t) {
  requires std::is_same_v<typename T::value_type, std::string_view>;
  t.data();
  t.size();
};

template <StringViewRange T>
struct Caster<T> {
  static std::string py_name() { return "list[str]"; }
  static PyObject* cast(const T& value) { return list_of_str(value.data(), value.size()); }
};

template <class A, class B>
struct Caster<std::pair<A, B>> {
  static std::string py_name() {
    return "tuple[" + py_result_name<A>() + ", " + py_result_name<B>() + "]";
  }
  static std::string py_arg_name() {
    return "tuple[" + ::mv::py::py_arg_name<A>() + ", " + ::mv::py::py_arg_name<B>() + "]";
  }
  static bool load(PyObject* o, std::pair<A, B>& out, Keep& keep) {
    if (!check_tuple_size(o, 2)) return false;
    return Caster<A>::load(PyTuple_GetItem(o, 0), out.first, keep) &&
           Caster<B>::load(PyTuple_GetItem(o, 1), out.second, keep);
  }
  template <class U>
  static PyObject* cast(U&& value) {
    Owned a(to_py(std::forward<U>(value).first));
    if (!a) return nullptr;
    Owned b(to_py(std::forward<U>(value).second));
    if (!b) return nullptr;
    return pair_of(a.release(), b.release());
  }
};

template <class... A>
struct Caster<std::tuple<A...>> {
  static std::string py_name() {
    if constexpr (sizeof...(A) == 0) {
      return "tuple[()]";
    } else {
      std::string s = "tuple[";
      bool first = true;
      ((s += (first ? "" : ", ") + py_result_name<A>(), first = false), ...);
      return s + "]";
    }
  }
  static std::string py_arg_name() {
    if constexpr (sizeof...(A) == 0) {
      return "tuple[()]";
    } else {
      std::string s = "tuple[";
      bool first = true;
      ((s += (first ? "" : ", ") + ::mv::py::py_arg_name<A>(), first = false), ...);
      return s + "]";
    }
  }
  static bool load(PyObject* o, std::tuple<A...>& out, Keep& keep) {
    if (!check_tuple_size(o, static_cast<Py_ssize_t>(sizeof...(A)))) return false;
    return load_items(o, out, keep, std::index_sequence_for<A...>{});
  }
  template <class U>
  static PyObject* cast(U&& value) {
    PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(sizeof...(A)));
    if (!t) return nullptr;
    bool ok = true;
    Py_ssize_t i = 0;
    std::apply(
        [&](auto&&... item) {
          ((ok = ok &&
                 [&] {
                   PyObject* p = to_py(std::forward<decltype(item)>(item));
                   if (!p) return false;
                   PyTuple_SetItem(t, i++, p);
                   return true;
                 }()),
           ...);
        },
        std::forward<U>(value));
    if (!ok) {
      Py_DECREF(t);
      return nullptr;
    }
    return t;
  }

 private:
  template <size_t... I>
  static bool load_items(PyObject* o, std::tuple<A...>& out, Keep& keep,
                         std::index_sequence<I...>) {
    bool ok = true;
    ((ok = ok && Caster<std::tuple_element_t<I, std::tuple<A...>>>::load(
                     PyTuple_GetItem(o, static_cast<Py_ssize_t>(I)), std::get<I>(out), keep)),
     ...);
    return ok;
  }
};

// A sequence of sequences of T argument, stored flat: row r is items[ends[r - 1], ends[r]).
// One allocation for all items instead of one vector per row.
template <class T>
struct Rows {
  std::vector<T> items;
  std::vector<size_t> ends;

  size_t size() const { return ends.size(); }
  size_t begin_of(size_t r) const { return r == 0 ? 0 : ends[r - 1]; }
  size_t length(size_t r) const { return ends[r] - begin_of(r); }
  const T* row(size_t r) const { return items.data() + begin_of(r); }
};

template <class T>
struct Caster<Rows<T>> {
  static std::string py_name() { return "list[list[" + py_result_name<T>() + "]]"; }
  static std::string py_arg_name() {
    return "Sequence[Sequence[" + ::mv::py::py_arg_name<T>() + "]]";
  }
  static bool load(PyObject* o, Rows<T>& out, Keep& keep) {
    SeqItems rows;
    if (!rows.open(o, keep)) return false;
    out.items.clear();
    out.ends.clear();
    out.ends.reserve(static_cast<size_t>(rows.size()));
    return rows.template each<!OwnsValue<T>::value>(keep, [&](PyObject* row, Py_ssize_t) {
      SeqItems items;
      if (!items.open(row, keep)) return false;
      const size_t at = out.items.size();
      out.items.resize(at + static_cast<size_t>(items.size()));
      if (!items.template each<!OwnsValue<T>::value>(keep, [&](PyObject* item, Py_ssize_t i) {
            return Caster<T>::load(item, out.items[at + static_cast<size_t>(i)], keep);
          })) {
        return false;
      }
      out.ends.push_back(out.items.size());
      return true;
    });
  }
};

// A dict argument, its items in the dict's iteration order.
template <class K, class V>
struct Dict {
  std::vector<std::pair<K, V>> items;
};

template <class K, class V>
struct Caster<Dict<K, V>> {
  static std::string py_name() {
    return "dict[" + py_result_name<K>() + ", " + py_result_name<V>() + "]";
  }
  static std::string py_arg_name() {
    return "dict[" + ::mv::py::py_arg_name<K>() + ", " + ::mv::py::py_arg_name<V>() + "]";
  }
  static bool load(PyObject* o, Dict<K, V>& out, Keep& keep) {
    if (!PyDict_Check(o)) return raise_not_instance(o, "dict");
    // Items are converted from a snapshot so that conversion code cannot see the dict change.
    PyObject* items = PyDict_Items(o);
    if (!items) return false;
    keep.own(items);
    const Py_ssize_t n = PyList_Size(items);
    out.items.clear();
    out.items.resize(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* kv = PyList_GetItem(items, i);
      auto& slot = out.items[static_cast<size_t>(i)];
      if (!Caster<K>::load(PyTuple_GetItem(kv, 0), slot.first, keep)) return false;
      if (!Caster<V>::load(PyTuple_GetItem(kv, 1), slot.second, keep)) return false;
    }
    return true;
  }
  static PyObject* cast(const Dict<K, V>& d) {
    Owned out(PyDict_New());
    if (!out) return nullptr;
    for (const auto& [k, v] : d.items) {
      Owned pk(to_py(k));
      if (!pk) return nullptr;
      Owned pv(to_py(v));
      if (!pv || PyDict_SetItem(out.get(), pk.get(), pv.get()) < 0) return nullptr;
    }
    return out.release();
  }
};

// Associative containers (std::map, absl::flat_hash_map, ...) become a new dict.
template <class T>
concept MapLike = requires {
  typename T::key_type;
  typename T::mapped_type;
};

template <MapLike T>
struct Caster<T> {
  static std::string py_name() {
    return "dict[" + py_result_name<typename T::key_type>() + ", " +
           py_result_name<typename T::mapped_type>() + "]";
  }
  static PyObject* cast(const T& map) {
    Owned out(PyDict_New());
    if (!out) return nullptr;
    for (const auto& [k, v] : map) {
      Owned pk(to_py(k));
      if (!pk) return nullptr;
      Owned pv(to_py(v));
      if (!pv || PyDict_SetItem(out.get(), pk.get(), pv.get()) < 0) return nullptr;
    }
    return out.release();
  }
};

}  // namespace mv::py
