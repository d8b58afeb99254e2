// The binding frame: how C++ components become Python classes and functions.
//
// Every Python-visible callable is declared once, with its name, parameters (with the text of
// their defaults) and docstring body. From that one declaration the frame generates the
// docstring's text-signature line, the METH_FASTCALL | METH_KEYWORDS trampoline with
// CPython-style argument errors, the conversion of each argument (by the C++ parameter type),
// the instance borrow (by the constness of the self parameter), the conversion of the result,
// and the mapping of errors to Python exceptions.
//
//   // tokenize_py.cpp
//   SpaceTokenizer make() { return {}; }
//   Tokens tokenize(const SpaceTokenizer&, std::string_view text) { return space_tokenize(text); }
//
//   PyObject* space_tokenizer_type() {
//     return Class<SpaceTokenizer>("SpaceTokenizer", "Tokenize a string by splitting ...")
//         .init<&make>({})
//         .method<&tokenize>("tokenize", {{"text"}}, "Return the tokens ...")
//         .type();
//   }
//
// Callables are named functions (g++ refuses lambdas as template arguments); each function
// declares exactly one Python callable, because its parameter names are kept per function.
//
// Parameter types a callable may take (conversion from Python, errors get the note
// "while processing '<name>'"):
//   std::string_view / std::string   str (views borrow the argument's UTF-8 buffer)
//   bool                             True / False only
//   signed / unsigned integers       int or __index__, range-checked
//   double                           float conversion (int accepted)
//   std::vector<T>                   a sequence (not str, not set/dict/generator) of T
//   std::pair<A, B>                  a tuple of exactly two items
//   Dict<K, V>                       a dict, items converted in iteration order
//   Ref<C>                           an instance of the class wrapping C (shared borrow)
//   PyObject*                        the argument as is (borrowed)
//   std::optional<T>                 any parameter with a default: absent (or None where the
//                                    default is None) gives std::nullopt
// A method's first parameter is its instance: `const C&` takes a shared borrow, `C&` the
// exclusive one. Results: strings, numbers, bool, void (None), std::optional (None),
// std::vector (list), std::pair / std::tuple (tuple), maps (dict), Span lists, New<C> (a new
// instance), PyObject* (a new reference, returned as is) and Result<T> of any of these.
// Lists of tokens are best built straight from a scanner with StrListBuilder (strings.hpp),
// which shares one str per distinct short token of a long text. Stateless classes (empty C)
// take no borrow at all.
#pragma once

#include <Python.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "frame/strings.hpp"

namespace mv::py {

// ---------------------------------------------------------------------------------------------
// Errors

// Raises the Python exception an Error stands for. Always returns nullptr.
PyObject* raise(const Error& error);
// The Error that says "a Python exception is already set": a binding function that ran Python
// code (a custom conversion, a callback) returns it, and the frame passes the exception on.
inline Error already_raised() { return Error{ErrorKind::kRaised, {}}; }
// Raises the internal-failure exception (derived from BaseException). Returns nullptr.
PyObject* raise_internal(const char* message);
// Adds the note "while processing '<name>'" to the exception being raised.
void add_argument_note(const char* name);
// The type name of an object for messages: "'int' object is not an instance of 'str'".
std::string type_name(PyObject* o);
// Raises TypeError "'<type of o>' object is not an instance of '<expected>'". Returns false.
bool raise_not_instance(PyObject* o, const char* expected);

// Runs body; running out of memory (std::bad_alloc, or a size past what a container can hold)
// becomes MemoryError, which `except Exception` catches; any other C++ exception that escapes
// becomes the internal-failure exception.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::length_error&) {
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    return raise_internal(e.what());
  } catch (...) {
    return raise_internal("unknown C++ exception");
  }
}

// guarded for slots that answer a number (__len__, __contains__): failure_value on error.
template <class R, class Body>
R guarded_as(R failure_value, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_internal(e.what());
  } catch (...) {
    raise_internal("unknown C++ exception");
  }
  return failure_value;
}

// Releases the interpreter lock for its lifetime. Touch no Python object while it lives.
class ReleaseGil {
 public:
  ReleaseGil() : state_(PyEval_SaveThread()) {}
  ~ReleaseGil() { PyEval_RestoreThread(state_); }
  ReleaseGil(const ReleaseGil&) = delete;
  ReleaseGil& operator=(const ReleaseGil&) = delete;

 private:
  PyThreadState* state_;
};

// Python objects kept alive until the end of a call (snapshots of sequences whose items are
// borrowed as string views).
class Keep {
 public:
  Keep() = default;
  Keep(const Keep&) = delete;
  Keep& operator=(const Keep&) = delete;
  ~Keep() {
    for (PyObject* o : objects_) Py_DECREF(o);
  }
  void own(PyObject* o) { objects_.push_back(o); }

 private:
  std::vector<PyObject*> objects_;
};

// ---------------------------------------------------------------------------------------------
// Instances and borrowing

// A Python instance: object header, borrow counter (0 free, n > 0 shared, -1 exclusive) and
// the component's value, constructed in tp_new and destroyed in tp_dealloc.
template <class C>
struct Object {
  PyObject_HEAD
  std::atomic<intptr_t> borrow;
  C value;
};

// The type object of the class wrapping C, set when the type is created.
template <class C>
struct ClassOf {
  static inline PyTypeObject* type = nullptr;
  static inline const char* name = "object";
};

enum class BorrowMode { kShared, kExclusive };

// Takes a borrow on construction and gives it back on destruction. Check ok() before use;
// when it fails the RuntimeError is already raised.
class BorrowGuard {
 public:
  BorrowGuard() = default;
  BorrowGuard(std::atomic<intptr_t>* counter, BorrowMode mode) { acquire(counter, mode); }
  BorrowGuard(BorrowGuard&& other) noexcept
      : counter_(std::exchange(other.counter_, nullptr)), mode_(other.mode_) {}
  BorrowGuard& operator=(BorrowGuard&& other) noexcept {
    if (this != &other) {
      release();
      counter_ = std::exchange(other.counter_, nullptr);
      mode_ = other.mode_;
    }
    return *this;
  }
  ~BorrowGuard() { release(); }

  bool acquire(std::atomic<intptr_t>* counter, BorrowMode mode);
  bool ok() const { return counter_ != nullptr; }
  void release() {
    if (!counter_) return;
    if (mode_ == BorrowMode::kExclusive) {
      counter_->store(0, std::memory_order_release);
    } else {
      counter_->fetch_sub(1, std::memory_order_release);
    }
    counter_ = nullptr;
  }

 private:
  std::atomic<intptr_t>* counter_ = nullptr;
  BorrowMode mode_ = BorrowMode::kShared;
};

// An argument that is an instance of the class wrapping C, held under a shared borrow for the
// call.
template <class C>
class Ref {
 public:
  Ref() = default;
  const C& operator*() const { return obj_->value; }
  const C* operator->() const { return &obj_->value; }
  PyObject* object() const { return reinterpret_cast<PyObject*>(obj_); }

  bool bind(PyObject* o) {
    obj_ = reinterpret_cast<Object<C>*>(o);
    return guard_.acquire(&obj_->borrow, BorrowMode::kShared);
  }

 private:
  Object<C>* obj_ = nullptr;
  BorrowGuard guard_;
};

// A result that becomes a new Python instance of the class wrapping C.
template <class C>
struct New {
  C value;
};
template <class C>
New(C) -> New<C>;

// Creates a new instance of type (the class wrapping C, or a subclass) holding value. nullptr
// with an exception set on failure.
template <class C>
PyObject* make_instance_of(PyTypeObject* type, C&& value) {
  using V = std::remove_cvref_t<C>;
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* self = alloc(type, 0);
  if (!self) return nullptr;
  auto* obj = reinterpret_cast<Object<V>*>(self);
  new (&obj->borrow) std::atomic<intptr_t>(0);
  try {
    new (&obj->value) V(std::forward<C>(value));
  } catch (...) {
    // The value was never built: free the bare object without running the destructor.
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(reinterpret_cast<PyObject*>(type));
    throw;
  }
  return self;
}

// The same for the class wrapping C itself.
template <class C>
PyObject* make_instance(C&& value) {
  PyTypeObject* type = ClassOf<std::remove_cvref_t<C>>::type;
  if (!type) return raise_internal("class used before its type was created");
  return make_instance_of(type, std::forward<C>(value));
}

// ---------------------------------------------------------------------------------------------
// Argument conversion

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

template <class T>
struct IsRef : std::false_type {};
template <class C>
struct IsRef<Ref<C>> : std::true_type {};

// A dict argument, its items in the dict's iteration order.
template <class K, class V>
struct Dict {
  std::vector<std::pair<K, V>> items;
};
template <class T>
struct IsDict : std::false_type {};
template <class K, class V>
struct IsDict<Dict<K, V>> : std::true_type {};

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
bool check_tuple_pair(PyObject* o);
bool raise_out_of_range();

// Converts o into out. Returns false with a Python exception set.
template <class T>
bool load(PyObject* o, T& out, Keep& keep) {
  if constexpr (std::is_same_v<T, std::string_view>) {
    (void)keep;
    return load_str(o, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    std::string_view v;
    if (!load_str(o, v)) return false;
    out.assign(v);
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    return load_bool(o, out);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    long long v;
    if (!load_i64(o, v)) return false;
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
      return raise_out_of_range();
    }
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    unsigned long long v;
    if (!load_u64(o, v)) return false;
    if (v > std::numeric_limits<T>::max()) return raise_out_of_range();
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    double v;
    if (!load_double(o, v)) return false;
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_same_v<T, PyObject*>) {
    out = o;
    return true;
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type v{};
    if (!load(o, v, keep)) return false;
    out = std::move(v);
    return true;
  } else if constexpr (IsVector<T>::value) {
    PyObject* tuple = sequence_snapshot(o);
    if (!tuple) return false;
    keep.own(tuple);
    Py_ssize_t n = PyTuple_Size(tuple);
    out.clear();
    out.resize(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (!load(PyTuple_GetItem(tuple, i), out[static_cast<size_t>(i)], keep)) return false;
    }
    return true;
  } else if constexpr (IsPair<T>::value) {
    if (!check_tuple_pair(o)) return false;
    return load(PyTuple_GetItem(o, 0), out.first, keep) &&
           load(PyTuple_GetItem(o, 1), out.second, keep);
  } else if constexpr (IsDict<T>::value) {
    if (!PyDict_Check(o)) return raise_not_instance(o, "dict");
    // Items are converted from a snapshot so that conversion code cannot see the dict change.
    PyObject* items = PyDict_Items(o);
    if (!items) return false;
    keep.own(items);
    Py_ssize_t n = PyList_Size(items);
    out.items.clear();
    out.items.resize(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* kv = PyList_GetItem(items, i);
      auto& slot = out.items[static_cast<size_t>(i)];
      if (!load(PyTuple_GetItem(kv, 0), slot.first, keep)) return false;
      if (!load(PyTuple_GetItem(kv, 1), slot.second, keep)) return false;
    }
    return true;
  } else if constexpr (IsRef<T>::value) {
    return load_ref(o, out);
  } else {
    static_assert(sizeof(T) == 0, "no conversion from Python for this parameter type");
    return false;
  }
}

template <class C>
bool load_ref(PyObject* o, Ref<C>& out);

// ---------------------------------------------------------------------------------------------
// Result conversion

// A list of byte spans (start, end) into the input text; becomes a list of 2-tuples of int.
using Span = std::pair<size_t, size_t>;

PyObject* list_of_str(const std::string_view* items, size_t n);
PyObject* list_of_str(const std::vector<std::string>& items);
PyObject* list_of_spans(const Span* spans, size_t n);

template <class T>
struct IsSpanRange {
  template <class U>
  static auto test(int) -> decltype(
      std::enable_if_t<std::is_same_v<typename U::value_type, Span>, int>{},
      std::declval<const U&>().data(), std::declval<const U&>().size(), std::true_type{});
  template <class U>
  static std::false_type test(...);
  static constexpr bool value = decltype(test<T>(0))::value;
};

template <class T>
struct IsMap {
  template <class U>
  static auto test(int) -> decltype(typename U::mapped_type{}, std::true_type{});
  template <class U>
  static std::false_type test(...);
  static constexpr bool value = decltype(test<T>(0))::value;
};

// Small-buffer vectors of string views (absl::InlinedVector) and other contiguous ranges.
template <class T>
struct IsViewRange {
  template <class U>
  static auto test(int) -> decltype(
      std::enable_if_t<std::is_same_v<typename U::value_type, std::string_view>, int>{},
      std::declval<const U&>().data(), std::declval<const U&>().size(), std::true_type{});
  template <class U>
  static std::false_type test(...);
  static constexpr bool value = decltype(test<T>(0))::value;
};

template <class T>
struct IsTuple : std::false_type {};
template <class... A>
struct IsTuple<std::tuple<A...>> : std::true_type {};

template <class T>
struct IsNew : std::false_type {};
template <class C>
struct IsNew<New<C>> : std::true_type {};

// Converts a native result into a new Python reference; nullptr with an exception set.
template <class T>
PyObject* to_py(T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (IsResult<V>::value) {
    if (!value.ok()) return raise(value.error());
    if constexpr (std::is_same_v<V, Result<void>>) {
      Py_RETURN_NONE;
    } else {
      return to_py(std::forward<T>(value).value());
    }
  } else if constexpr (std::is_same_v<V, PyObject*>) {
    return value;
  } else if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>) {
    return str_from(value);
  } else if constexpr (std::is_same_v<V, const char*>) {
    return str_from(std::string_view(value));
  } else if constexpr (std::is_same_v<V, bool>) {
    return PyBool_FromLong(value ? 1 : 0);
  } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
    return PyLong_FromLongLong(static_cast<long long>(value));
  } else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>) {
    return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value));
  } else if constexpr (std::is_floating_point_v<V>) {
    return PyFloat_FromDouble(static_cast<double>(value));
  } else if constexpr (IsOptional<V>::value) {
    if (!value) Py_RETURN_NONE;
    return to_py(*std::forward<T>(value));
  } else if constexpr (IsNew<V>::value) {
    return make_instance(std::move(value.value));
  } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
    return list_of_str(value);
  } else if constexpr (IsViewRange<V>::value) {
    return list_of_str(value.data(), value.size());
  } else if constexpr (IsSpanRange<V>::value) {
    return list_of_spans(value.data(), value.size());
  } else if constexpr (IsPair<V>::value) {
    PyObject* a = to_py(std::forward<T>(value).first);
    if (!a) return nullptr;
    PyObject* b = to_py(std::forward<T>(value).second);
    if (!b) {
      Py_DECREF(a);
      return nullptr;
    }
    PyObject* t = PyTuple_New(2);
    if (!t) {
      Py_DECREF(a);
      Py_DECREF(b);
      return nullptr;
    }
    PyTuple_SetItem(t, 0, a);
    PyTuple_SetItem(t, 1, b);
    return t;
  } else if constexpr (IsTuple<V>::value) {
    constexpr size_t n = std::tuple_size_v<V>;
    PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(n));
    if (!t) return nullptr;
    bool ok = true;
    size_t i = 0;
    std::apply(
        [&](auto&&... item) {
          ((ok = ok && [&] {
              PyObject* p = to_py(std::forward<decltype(item)>(item));
              if (!p) return false;
              PyTuple_SetItem(t, static_cast<Py_ssize_t>(i++), p);
              return true;
            }()),
           ...);
        },
        std::forward<T>(value));
    if (!ok) {
      Py_DECREF(t);
      return nullptr;
    }
    return t;
  } else if constexpr (IsMap<V>::value) {
    PyObject* d = PyDict_New();
    if (!d) return nullptr;
    for (auto& [k, v] : value) {
      PyObject* pk = to_py(k);
      PyObject* pv = pk ? to_py(v) : nullptr;
      if (!pk || !pv || PyDict_SetItem(d, pk, pv) < 0) {
        Py_XDECREF(pk);
        Py_XDECREF(pv);
        Py_DECREF(d);
        return nullptr;
      }
      Py_DECREF(pk);
      Py_DECREF(pv);
    }
    return d;
  } else if constexpr (IsVector<V>::value) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(value.size()));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (auto&& item : value) {
      PyObject* p;
      if constexpr (std::is_rvalue_reference_v<T&&>) {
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
  } else {
    static_assert(sizeof(V) == 0, "no conversion to Python for this result type");
    return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Declarations and argument parsing

// One parameter of a text signature. `def` is the Python text of its default ("None",
// "\"english\"", "False", "0.1"); nullptr for a required parameter.
struct Param {
  const char* name;
  const char* def = nullptr;
};

// The declaration of one callable, kept for the life of the process.
struct Signature {
  std::string display;  // "Name.method()" or "name()" for error messages
  std::vector<Param> params;
  std::vector<PyObject*> interned;  // parameter names as interned str, for keyword matching
  Py_ssize_t required = 0;          // number of leading parameters without default
};

// Builds a signature and the docstring "name(params)\n--\n\nbody" (with "$self, " first when
// is_method). Both live for the process; returns the docstring.
const char* make_signature(Signature& sig, const char* display, const char* name,
                           std::initializer_list<Param> params, const char* body,
                           bool is_method);

// Matches positional and keyword arguments to the parameters; out[i] is the argument for
// parameter i or nullptr when omitted. Raises the CPython-style TypeError on failure.
bool parse_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** out);
bool parse_tuple_dict(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// parse_fastcall with the common case inline: every parameter given positionally.
inline bool match_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames, PyObject** out, size_t n) {
  if (!kwnames && nargs == static_cast<Py_ssize_t>(n)) {
    for (size_t i = 0; i < n; ++i) out[i] = args[i];
    return true;
  }
  return parse_fastcall(sig, args, nargs, kwnames, out);
}

// Function-pointer introspection.
template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Return = R;
  using Args = std::tuple<A...>;
  static constexpr size_t arity = sizeof...(A);
};

template <auto F>
struct SigOf {
  static inline Signature sig;
};

template <class T>
using ArgValue = std::remove_cvref_t<T>;

// Converts the parsed arguments into the callable's parameter values (a tuple of ArgValue).
template <class Tuple, size_t... I>
bool convert_args(const Signature& sig, PyObject** raw, Tuple& values, Keep& keep,
                  std::index_sequence<I...>) {
  (void)sig;
  (void)raw;
  (void)values;
  (void)keep;
  bool ok = true;
  (void)((ok = ok && [&] {
            using T = std::tuple_element_t<I, Tuple>;
            PyObject* o = raw[I];
            T& out = std::get<I>(values);
            if constexpr (IsOptional<T>::value) {
              if (!o) return true;
              const char* def = sig.params[I].def;
              if (o == Py_None && def && std::string_view(def) == "None") return true;
            } else {
              if (!o) {
                raise_internal("required argument without value");
                return false;
              }
            }
            if (!load(o, out, keep)) {
              add_argument_note(sig.params[I].name);
              return false;
            }
            return true;
          }()),
         ...);
  return ok;
}

template <class Tuple>
struct DropFirst;
template <class First, class... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
  using type = std::tuple<Rest...>;
};

template <class Tuple>
struct ValuesOf;
template <class... A>
struct ValuesOf<std::tuple<A...>> {
  using type = std::tuple<ArgValue<A>...>;
};

// Calls F(args...) and converts its result.
template <auto F, class... Pre, class Values>
PyObject* invoke(Values& values, Pre&... pre) {
  using R = typename FnTraits<decltype(F)>::Return;
  auto call = [&](auto&... a) -> decltype(auto) { return F(pre..., std::move(a)...); };
  if constexpr (std::is_void_v<R>) {
    std::apply(call, values);
    Py_RETURN_NONE;
  } else {
    return to_py(std::apply(call, values));
  }
}

// Module-level function trampoline.
template <auto F>
PyObject* function_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  using Traits = FnTraits<decltype(F)>;
  using Values = typename ValuesOf<typename Traits::Args>::type;
  constexpr size_t n = Traits::arity;
  const Signature& sig = SigOf<F>::sig;
  std::array<PyObject*, n + 1> raw{};
  if (!match_arguments(sig, args, nargs, kwnames, raw.data(), n)) return nullptr;
  return guarded([&]() -> PyObject* {
    Keep keep;
    Values values{};
    if (!convert_args<Values>(sig, raw.data(), values, keep, std::make_index_sequence<n>{})) {
      return nullptr;
    }
    return invoke<F>(values);
  });
}

// Method trampoline: the first parameter of F is the instance's value.
template <auto F>
PyObject* method_trampoline(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  using Traits = FnTraits<decltype(F)>;
  using SelfRef = std::tuple_element_t<0, typename Traits::Args>;
  using C = std::remove_cvref_t<SelfRef>;
  using Values = typename ValuesOf<typename DropFirst<typename Traits::Args>::type>::type;
  constexpr size_t n = Traits::arity - 1;
  [[maybe_unused]] constexpr BorrowMode mode = std::is_const_v<std::remove_reference_t<SelfRef>>
                                  ? BorrowMode::kShared
                                  : BorrowMode::kExclusive;
  const Signature& sig = SigOf<F>::sig;
  std::array<PyObject*, n + 1> raw{};
  if (!match_arguments(sig, args, nargs, kwnames, raw.data(), n)) return nullptr;
  return guarded([&]() -> PyObject* {
    Keep keep;
    Values values{};
    if (!convert_args<Values>(sig, raw.data(), values, keep, std::make_index_sequence<n>{})) {
      return nullptr;
    }
    auto* obj = reinterpret_cast<Object<C>*>(self);
    if constexpr (std::is_empty_v<C>) {
      // A stateless instance has nothing to guard: no call can conflict with another.
      return invoke<F>(values, obj->value);
    } else {
      BorrowGuard borrow(&obj->borrow, mode);
      if (!borrow.ok()) return nullptr;
      return invoke<F>(values, obj->value);
    }
  });
}

// tp_new trampoline: F builds the value (C or Result<C>) from the converted arguments.
template <class C, auto F>
PyObject* new_trampoline(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  using Traits = FnTraits<decltype(F)>;
  using Values = typename ValuesOf<typename Traits::Args>::type;
  constexpr size_t n = Traits::arity;
  const Signature& sig = SigOf<F>::sig;
  std::array<PyObject*, n + 1> raw{};
  if (!parse_tuple_dict(sig, args, kwargs, raw.data())) return nullptr;
  return guarded([&]() -> PyObject* {
    Keep keep;
    Values values{};
    if (!convert_args<Values>(sig, raw.data(), values, keep, std::make_index_sequence<n>{})) {
      return nullptr;
    }
    auto built = std::apply([](auto&... a) { return F(std::move(a)...); }, values);
    C* value;
    if constexpr (IsResult<decltype(built)>::value) {
      if (!built.ok()) return raise(built.error());
      value = &built.value();
    } else {
      value = &built;
    }
    return make_instance_of(type, std::move(*value));
  });
}

template <class C>
void dealloc_trampoline(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* obj = reinterpret_cast<Object<C>*>(self);
  obj->value.~C();
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  Py_DECREF(reinterpret_cast<PyObject*>(type));
}

// Instance argument check and borrow.
template <class C>
bool load_ref(PyObject* o, Ref<C>& out) {
  PyTypeObject* type = ClassOf<C>::type;
  if (!type || !PyObject_TypeCheck(o, type)) {
    return raise_not_instance(o, ClassOf<C>::name);
  }
  return out.bind(o);
}

// ---------------------------------------------------------------------------------------------
// Protocol slots

// The value of self inside a slot, under a borrow.
template <class C>
Object<C>* object_of(PyObject* self) {
  return reinterpret_cast<Object<C>*>(self);
}

// Builds a heap type for the class wrapping C. Methods and slots are added in order; type()
// creates the type object once per process and returns a new reference.
class ClassSpecBase {
 protected:
  ClassSpecBase(const char* name, const char* doc);
  PyObject* build(int basicsize, void* new_fn, void* dealloc_fn, PyTypeObject** cache,
                  const char** cached_name);
  void add_method(const char* name, void* fn, int flags, const char* doc);
  void add_slot(int slot, void* fn) { slots_.push_back({slot, fn}); }
  const char* class_doc(std::initializer_list<Param> params);

  std::string name_;
  std::string qualified_;
  const char* body_;
  const char* doc_ = nullptr;
  std::vector<PyMethodDef>* methods_;
  std::vector<PyType_Slot> slots_;
};

template <class C>
class Class : public ClassSpecBase {
 public:
  Class(const char* name, const char* doc) : ClassSpecBase(name, doc) {}

  // The constructor: F takes the converted arguments and returns C or Result<C>.
  template <auto F>
  Class& init(std::initializer_list<Param> params) {
    doc_ = class_doc(params);
    make_signature(SigOf<F>::sig, name_.c_str(), name_.c_str(), params, nullptr, false);
    SigOf<F>::sig.display = name_ + "()";
    new_fn_ = reinterpret_cast<void*>(&new_trampoline<C, F>);
    return *this;
  }

  // An instance method; F's first parameter is `const C&` (shared) or `C&` (exclusive).
  template <auto F>
  Class& method(const char* name, std::initializer_list<Param> params, const char* doc) {
    std::string display = name_ + "." + name + "()";
    const char* full =
        make_signature(SigOf<F>::sig, display.c_str(), name, params, doc, /*is_method=*/true);
    add_method(name, reinterpret_cast<void*>(&method_trampoline<F>),
               METH_FASTCALL | METH_KEYWORDS, full);
    return *this;
  }

  // A static method, called on the class.
  template <auto F>
  Class& static_method(const char* name, std::initializer_list<Param> params, const char* doc) {
    std::string display = name_ + "." + name + "()";
    const char* full =
        make_signature(SigOf<F>::sig, display.c_str(), name, params, doc, /*is_method=*/false);
    add_method(name, reinterpret_cast<void*>(&function_trampoline<F>),
               METH_FASTCALL | METH_KEYWORDS | METH_STATIC, full);
    return *this;
  }

  // A raw type slot (Py_tp_repr, Py_mp_subscript, ...) for what the helpers do not cover.
  Class& slot(int id, void* fn) {
    add_slot(id, fn);
    return *this;
  }

  PyObject* type() {
    return build(static_cast<int>(sizeof(Object<C>)), new_fn_,
                 reinterpret_cast<void*>(&dealloc_trampoline<C>), &ClassOf<C>::type,
                 &ClassOf<C>::name);
  }

 private:
  void* new_fn_ = nullptr;
};

// A module-level function: the PyMethodDef lives for the process.
template <auto F>
const PyMethodDef* function(const char* name, std::initializer_list<Param> params,
                            const char* doc) {
  static PyMethodDef def{};
  if (!def.ml_name) {
    std::string display = std::string(name) + "()";
    const char* full = make_signature(SigOf<F>::sig, display.c_str(), name, params, doc, false);
    def.ml_name = name;
    def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
        &function_trampoline<F>));
    def.ml_flags = METH_FASTCALL | METH_KEYWORDS;
    def.ml_doc = full;
  }
  return &def;
}

}  // namespace mv::py
