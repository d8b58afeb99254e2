// Python classes and functions declared from C++: one line per method, slot or facility.
//
//   PyObject* freq_dist_type() {
//     return Class<FreqDist>("FreqDist", "A frequency distribution for a list of samples.")
//         .init<&fd_new>({{"samples", "None"}})
//         .method<&FreqDist::N>("N", {}, "Return the total number of sample outcomes.")
//         .method<&fd_update>("update", {{"samples"}}, "Count each str of `samples` once.")
//         .len<&FreqDist::B>()
//         .getitem<&FreqDist::count>("sample")
//         .contains<&FreqDist::contains>("sample")
//         .binary<Py_nb_add, &FreqDist::plus>()
//         .repr<&fd_repr>()
//         .pickle<&no_arguments<FreqDist>>()
//         .type();
//   }
//
// Methods are member pointers or free functions whose first parameter is the instance: a
// `const C&` (or const member) takes a shared borrow, `C&` the exclusive one; a stateless
// class (empty C) takes none. Each parameter converts through its Caster, each result too.
// From the same declarations the frame writes the docstring's text-signature line and records
// the Python types that the stub generator reads.
//
// Pickling, copy and deepcopy go through __reduce__: `.pickle<&args>()`, where args returns a
// std::tuple of the constructor's arguments (in its order). A class whose state is more than
// its arguments follows the state protocol of base/serial.hpp, which `.pickle` finds by itself:
// `S state() const` and `Result<void> restore(S)` (optionally with a trailing `int version`,
// the current one being `C::kStateVersion`); a std::string state travels as bytes, any other
// S through its Caster. The state travels as (version, state); a state of another version or
// shape is refused with ValueError, and restore leaves the instance unchanged when it fails.
// `.pickle<&args, &get_state, &set_state>()` remains for a class whose restoring needs the
// interpreter (set_state is `Result<void>(C&, S)` or `Result<C>(S)`). A class with pickle
// arguments and no repr of its own shows them: `RegexpStemmer(min_length=3)`. A stateless class
// with a no-argument constructor (`init_default()`) gets all of this by itself.
#pragma once

#include <Python.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "py/frame/cast.hpp"
#include "py/frame/errors.hpp"

namespace mv::py {

// ---------------------------------------------------------------------------------------------
// Instances and borrowing

// A Python instance: object header, borrow counter (0 free, n > 0 shared, -1 exclusive) and
// the component's value, constructed in tp_new and destroyed in tp_dealloc.
template <class C>
struct Object {
  PyObject_HEAD std::atomic<intptr_t> borrow;
  C value;
};

struct Signature;

// The type object of the class wrapping C, set when the type is created.
template <class C>
struct ClassOf {
  static inline PyTypeObject* type = nullptr;
  static inline const char* name = "object";
  static inline const Signature* init_sig = nullptr;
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

template <class C>
Object<C>* object_of(PyObject* self) {
  return reinterpret_cast<Object<C>*>(self);
}

template <class C>
bool is_instance(PyObject* o) {
  return ClassOf<C>::type && PyObject_TypeCheck(o, ClassOf<C>::type);
}

// Runs body(value) on self's value under a borrow of the given mode; failure when the borrow
// is refused (RuntimeError raised).
template <class C, BorrowMode kMode, class R, class Body>
R with_value(PyObject* self, R failure, Body&& body) {
  auto* obj = object_of<C>(self);
  if constexpr (std::is_empty_v<C>) {
    // A stateless instance has nothing to guard: no call can conflict with another.
    (void)failure;
    return body(obj->value);
  } else {
    BorrowGuard borrow(&obj->borrow, kMode);
    if (!borrow.ok()) return failure;
    return body(obj->value);
  }
}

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

template <class C>
struct Caster<Ref<C>> {
  static std::string py_name() { return ClassOf<C>::name; }
  static bool load(PyObject* o, Ref<C>& out, Keep&) {
    if (!is_instance<C>(o)) return raise_not_instance(o, ClassOf<C>::name);
    return out.bind(o);
  }
};

template <class C>
struct Caster<New<C>> {
  static std::string py_name() { return ClassOf<C>::name; }
  template <class U>
  static PyObject* cast(U&& v) {
    return make_instance(std::forward<U>(v).value);
  }
};

// ---------------------------------------------------------------------------------------------
// Declarations

// A parameter's default as a C++ value: {"alpha", 0.4}, {"language", "english"sv},
// {"binary", false}, {"backoff", None}. An omitted argument of a parameter that is not
// std::optional takes this value; the text signature and the stubs show it as Python writes it.
struct DefaultValue {
  enum class Kind : uint8_t { kNone, kBool, kInt, kFloat, kStr };
  Kind kind = Kind::kNone;
  bool b = false;
  long long i = 0;
  double f = 0.0;
  std::string_view s;
};
struct NoneDefault {};
inline constexpr NoneDefault None{};
using namespace std::string_view_literals;

// The Python text of a default, kept for the process: "True", "3", "0.75", "'english'".
const char* default_text(const DefaultValue& v);

// One parameter of a text signature. `def` is the Python text of its default; nullptr for a
// required parameter. Give the default as a C++ value (above); a Python text ("None", "0.1")
// is taken as it is, for a parameter of type std::optional<T>. `type` overrides the stub type
// the parameter's caster gives (for PyObject* parameters converted by hand).
struct Param {
  const char* name;
  const char* def = nullptr;
  const char* type = nullptr;
  bool has_value = false;
  DefaultValue value;

  Param(const char* n) : name(n) {}  // NOLINT: implicit by design
  Param(const char* n, const char* python_text, const char* t = nullptr)
      : name(n), def(python_text), type(t) {}
  template <class V>
    requires std::is_arithmetic_v<V>
  Param(const char* n, V v) : name(n), has_value(true) {
    if constexpr (std::is_same_v<V, bool>) {
      value.kind = DefaultValue::Kind::kBool;
      value.b = v;
    } else if constexpr (std::is_integral_v<V>) {
      value.kind = DefaultValue::Kind::kInt;
      value.i = static_cast<long long>(v);
    } else {
      value.kind = DefaultValue::Kind::kFloat;
      value.f = static_cast<double>(v);
    }
    def = default_text(value);
  }
  Param(const char* n, std::string_view v) : name(n), has_value(true) {
    value.kind = DefaultValue::Kind::kStr;
    value.s = v;
    def = default_text(value);
  }
  Param(const char* n, NoneDefault) : name(n), has_value(true) { def = default_text(value); }
};

// Sets out to a parameter's C++ default; false with an exception set when T cannot take it.
template <class T>
bool assign_default(T& out, const DefaultValue& v) {
  using K = DefaultValue::Kind;
  if constexpr (std::is_same_v<T, bool>) {
    if (v.kind == K::kBool) return out = v.b, true;
  } else if constexpr (std::is_integral_v<T>) {
    if (v.kind == K::kInt) return out = static_cast<T>(v.i), true;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (v.kind == K::kFloat || v.kind == K::kInt) {
      return out = static_cast<T>(v.kind == K::kInt ? static_cast<double>(v.i) : v.f), true;
    }
  } else if constexpr (std::is_constructible_v<T, std::string_view>) {
    if (v.kind == K::kStr) return out = T(v.s), true;
  }
  raise_internal("a parameter's default does not fit its type");
  return false;
}

using TypeName = std::string (*)();

// The declaration of one callable, kept for the life of the process.
struct Signature {
  std::string display;  // "Name.method()" or "name()" for error messages
  std::vector<Param> params;
  std::vector<PyObject*> interned;  // parameter names as interned str, for keyword matching
  Py_ssize_t required = 0;          // number of leading parameters without default
};

// What the stub generator learns of one Python callable or slot.
struct Declaration {
  std::string owner;  // class name; empty for a module function
  std::string name;   // "tokenize", "__init__", "__len__", ...
  std::string kind;   // "function", "method", "static", "init", "slot", "unhashable"
  std::vector<Param> params;
  std::vector<TypeName> types;  // per parameter, used where the Param has no type
  TypeName returns = nullptr;   // nullptr: None
};
// Every declaration made so far, in order.
const std::vector<Declaration>& declarations();
void declare(Declaration d);

// Builds a signature and the docstring "name(params)\n--\n\nbody" (with "$self, " first when
// is_method). Both live for the process; returns the docstring.
const char* make_signature(Signature& sig, const char* display, const char* name,
                           std::initializer_list<Param> params, const char* body, bool is_method);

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

// Callable introspection: free functions and member functions (whose instance becomes the
// first parameter).
template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Return = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...)> {
  using Return = R;
  using Args = std::tuple<C&, A...>;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const> {
  using Return = R;
  using Args = std::tuple<const C&, A...>;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...) const> {};

template <auto F>
using ReturnOf = typename FnTraits<decltype(F)>::Return;
template <auto F>
using ArgsOf = typename FnTraits<decltype(F)>::Args;
// The class whose instance is F's first parameter, and how it is borrowed.
template <auto F>
using SelfOf = std::remove_cvref_t<std::tuple_element_t<0, ArgsOf<F>>>;
template <auto F>
constexpr BorrowMode kModeOf =
    std::is_const_v<std::remove_reference_t<std::tuple_element_t<0, ArgsOf<F>>>>
        ? BorrowMode::kShared
        : BorrowMode::kExclusive;

template <auto F>
struct SigOf {
  static inline Signature sig;
};

template <class T>
using ArgValue = std::remove_cvref_t<T>;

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

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The stub types of a tuple of parameter values.
template <class Tuple, size_t... I>
std::vector<TypeName> arg_type_names(std::index_sequence<I...>) {
  return {&py_arg_name<std::remove_cvref_t<std::tuple_element_t<I, Tuple>>>...};
}
template <class Tuple>
std::vector<TypeName> arg_type_names() {
  return arg_type_names<Tuple>(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}
template <class R>
TypeName result_type_name() {
  if constexpr (std::is_void_v<R>) {
    return nullptr;
  } else {
    return &py_result_name<std::remove_cvref_t<R>>;
  }
}

void declare_callable(std::string owner, const char* name, const char* kind,
                      std::initializer_list<Param> params, std::vector<TypeName> types,
                      TypeName returns);

// Converts the parsed arguments into the callable's parameter values (a tuple of ArgValue).
template <class Tuple, size_t... I>
bool convert_args(const Signature& sig, PyObject** raw, Tuple& values, Keep& keep,
                  std::index_sequence<I...>) {
  (void)sig;
  (void)raw;
  (void)values;
  (void)keep;
  bool ok = true;
  (void)((ok = ok &&
               [&] {
                 using T = std::tuple_element_t<I, Tuple>;
                 PyObject* o = raw[I];
                 T& out = std::get<I>(values);
                 if constexpr (IsOptional<T>::value) {
                   if (!o && sig.params[I].has_value &&
                       sig.params[I].value.kind != DefaultValue::Kind::kNone) {
                     typename T::value_type v{};
                     if (!assign_default(v, sig.params[I].value)) return false;
                     out = std::move(v);
                     return true;
                   }
                   if (!o) return true;
                   const char* def = sig.params[I].def;
                   // None is the missing value of a parameter without default or with
                   // default None.
                   if (o == Py_None && (!def || std::string_view(def) == "None")) return true;
                 } else {
                   if (!o) {
                     if (sig.params[I].has_value) return assign_default(out, sig.params[I].value);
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

// Calls F(pre..., values...) and converts its result.
template <auto F, class Values, class... Pre>
PyObject* invoke(Values& values, Pre&... pre) {
  using R = ReturnOf<F>;
  auto call = [&](auto&... a) -> decltype(auto) { return std::invoke(F, pre..., std::move(a)...); };
  if constexpr (std::is_void_v<R>) {
    std::apply(call, values);
    Py_RETURN_NONE;
  } else {
    return to_py(std::apply(call, values));
  }
}

// ---------------------------------------------------------------------------------------------
// Trampolines

// Module-level function (and static method) trampoline.
template <auto F>
PyObject* function_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  using Values = typename ValuesOf<ArgsOf<F>>::type;
  constexpr size_t n = std::tuple_size_v<Values>;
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
  using C = SelfOf<F>;
  using Values = typename ValuesOf<typename DropFirst<ArgsOf<F>>::type>::type;
  constexpr size_t n = std::tuple_size_v<Values>;
  const Signature& sig = SigOf<F>::sig;
  std::array<PyObject*, n + 1> raw{};
  if (!match_arguments(sig, args, nargs, kwnames, raw.data(), n)) return nullptr;
  return guarded([&]() -> PyObject* {
    Keep keep;
    Values values{};
    if (!convert_args<Values>(sig, raw.data(), values, keep, std::make_index_sequence<n>{})) {
      return nullptr;
    }
    return with_value<C, kModeOf<F>>(self, static_cast<PyObject*>(nullptr),
                                     [&](C& value) { return invoke<F>(values, value); });
  });
}

// tp_new trampoline: F builds the value (C or Result<C>) from the converted arguments.
template <class C, auto F>
PyObject* new_trampoline(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  using Values = typename ValuesOf<ArgsOf<F>>::type;
  constexpr size_t n = std::tuple_size_v<Values>;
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
    if constexpr (IsResult<decltype(built)>::value) {
      if (!built.ok()) return raise(built.error());
      return make_instance_of(type, std::move(built).value());
    } else {
      return make_instance_of(type, std::move(built));
    }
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

template <class C>
C construct_default() {
  return C{};
}
template <class C, class... A>
C construct_from(A... a) {
  return C(std::move(a)...);
}
template <class C>
std::tuple<> no_arguments(const C&) {
  return {};
}

// ---------------------------------------------------------------------------------------------
// Protocol slots

// The value of a number-like result: R itself or the value of Result<R>. False with the
// exception raised when the Result holds an error.
template <class R, class Out>
bool take(R&& r, Out& out) {
  if constexpr (IsResult<std::remove_cvref_t<R>>::value) {
    if (!r.ok()) {
      raise(r.error());
      return false;
    }
    out = static_cast<Out>(std::forward<R>(r).value());
  } else {
    out = static_cast<Out>(std::forward<R>(r));
  }
  return true;
}

template <auto F>
Py_ssize_t len_slot(PyObject* self) {
  using C = SelfOf<F>;
  return guarded_as<Py_ssize_t>(-1, [&]() -> Py_ssize_t {
    return with_value<C, BorrowMode::kShared>(self, Py_ssize_t{-1}, [&](C& v) -> Py_ssize_t {
      Py_ssize_t n = -1;
      return take(std::invoke(F, v), n) ? n : -1;
    });
  });
}

template <auto F>
int truth_slot(PyObject* self) {
  using C = SelfOf<F>;
  return guarded_as<int>(-1, [&]() -> int {
    return with_value<C, BorrowMode::kShared>(self, -1, [&](C& v) -> int {
      bool b = false;
      return take(std::invoke(F, v), b) ? (b ? 1 : 0) : -1;
    });
  });
}

template <auto F>
Py_hash_t hash_slot(PyObject* self) {
  using C = SelfOf<F>;
  return guarded_as<Py_hash_t>(-1, [&]() -> Py_hash_t {
    return with_value<C, BorrowMode::kShared>(self, Py_hash_t{-1}, [&](C& v) -> Py_hash_t {
      Py_hash_t h = 0;
      if (!take(std::invoke(F, v), h)) return -1;
      return h == -1 ? -2 : h;
    });
  });
}

// The parameter name of a slot's key, for the "while processing" note.
template <auto F>
struct SlotKey {
  static inline const char* name = "key";
};

// Converts a slot's key argument into K, with the note naming it.
template <auto F, class K>
bool load_key(PyObject* key, K& out, Keep& keep) {
  if (load(key, out, keep)) return true;
  add_argument_note(SlotKey<F>::name);
  return false;
}

template <auto F>
PyObject* getitem_slot(PyObject* self, PyObject* key) {
  using C = SelfOf<F>;
  using K = ArgValue<std::tuple_element_t<1, ArgsOf<F>>>;
  return guarded([&]() -> PyObject* {
    Keep keep;
    K k{};
    if (!load_key<F>(key, k, keep)) return nullptr;
    return with_value<C, BorrowMode::kShared>(self, static_cast<PyObject*>(nullptr),
                                              [&](C& v) { return to_py(std::invoke(F, v, k)); });
  });
}

template <auto F>
int contains_slot(PyObject* self, PyObject* key) {
  using C = SelfOf<F>;
  using K = ArgValue<std::tuple_element_t<1, ArgsOf<F>>>;
  return guarded_as<int>(-1, [&]() -> int {
    Keep keep;
    K k{};
    if (!load_key<F>(key, k, keep)) return -1;
    return with_value<C, BorrowMode::kShared>(self, -1, [&](C& v) -> int {
      bool b = false;
      return take(std::invoke(F, v, k), b) ? (b ? 1 : 0) : -1;
    });
  });
}

// Unary slots that answer an object: __iter__ (iterates over the list F returns), __repr__ and
// __str__.
template <auto F, bool kIter>
PyObject* object_slot(PyObject* self) {
  using C = SelfOf<F>;
  return guarded([&]() -> PyObject* {
    Owned r(with_value<C, BorrowMode::kShared>(self, static_cast<PyObject*>(nullptr),
                                               [&](C& v) { return to_py(std::invoke(F, v)); }));
    if (!r) return nullptr;
    if constexpr (kIter) {
      return PyObject_GetIter(r.get());
    } else {
      return r.release();
    }
  });
}

// A read-only property: F(const C&) answers its value.
template <auto F>
PyObject* property_getter(PyObject* self, void*) {
  using C = SelfOf<F>;
  return guarded([&]() -> PyObject* {
    return with_value<C, BorrowMode::kShared>(self, static_cast<PyObject*>(nullptr),
                                              [&](C& v) { return to_py(std::invoke(F, v)); });
  });
}

// Binary operators: both operands instances of C; anything else gives NotImplemented, so
// Python tries the reflected operation or raises its own TypeError.
template <class C, class R>
PyObject* operator_result(R&& r) {
  using V = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<V, C>) {
    return make_instance(std::forward<R>(r));
  } else if constexpr (std::is_same_v<V, Result<C>>) {
    if (!r.ok()) return raise(r.error());
    return make_instance(std::forward<R>(r).value());
  } else {
    return to_py(std::forward<R>(r));
  }
}

template <auto F>
PyObject* binary_slot(PyObject* a, PyObject* b) {
  using C = SelfOf<F>;
  if (!is_instance<C>(a) || !is_instance<C>(b)) Py_RETURN_NOTIMPLEMENTED;
  return guarded([&]() -> PyObject* {
    return with_value<C, BorrowMode::kShared>(a, static_cast<PyObject*>(nullptr), [&](C& x) {
      return with_value<C, BorrowMode::kShared>(b, static_cast<PyObject*>(nullptr), [&](C& y) {
        return operator_result<C>(std::invoke(F, static_cast<const C&>(x), y));
      });
    });
  });
}

// Comparison: eq answers == and !=, order (a three-way int) answers all six.
template <class C>
struct CompareOf {
  static inline bool (*eq)(const C&, const C&) = nullptr;
  static inline int (*order)(const C&, const C&) = nullptr;
};

template <class C>
PyObject* richcompare_slot(PyObject* a, PyObject* b, int op) {
  if (!is_instance<C>(a) || !is_instance<C>(b)) Py_RETURN_NOTIMPLEMENTED;
  const bool equality = op == Py_EQ || op == Py_NE;
  if (!equality && !CompareOf<C>::order) Py_RETURN_NOTIMPLEMENTED;
  return guarded([&]() -> PyObject* {
    return with_value<C, BorrowMode::kShared>(a, static_cast<PyObject*>(nullptr), [&](C& x) {
      return with_value<C, BorrowMode::kShared>(b, static_cast<PyObject*>(nullptr), [&](C& y) {
        bool answer;
        if (equality && CompareOf<C>::eq) {
          answer = CompareOf<C>::eq(x, y) == (op == Py_EQ);
        } else {
          const int c = CompareOf<C>::order(x, y);
          answer = op == Py_LT   ? c < 0
                   : op == Py_LE ? c <= 0
                   : op == Py_GT ? c > 0
                   : op == Py_GE ? c >= 0
                   : op == Py_EQ ? c == 0
                                 : c != 0;
        }
        return PyBool_FromLong(answer ? 1 : 0);
      });
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Pickling and repr

PyObject* raise_bad_state(const char* class_name, const char* why);
// The same for a state whose version is not from lo to hi (got: the version given).
PyObject* raise_bad_version(const char* class_name, PyObject* got, long lo, long hi);
// An error from restoring state is reported as a malformed state (ValueError), except running out
// of memory and internal failures.
PyObject* raise_state_error(const char* class_name, const Error& error);
// Turns the exception being raised by a state conversion into ValueError naming the class.
PyObject* reraise_as_bad_state(const char* class_name);
// The Python repr of a str holding s: quoted("it's") => "\"it's\"". For reprs built in C++.
std::string quoted(std::string_view s);
// The Python repr of a bool: "True" or "False".
inline const char* py_bool(bool b) { return b ? "True" : "False"; }
// "Name(a, key=b)" from the constructor arguments and the constructor's parameters.
PyObject* repr_from_arguments(PyObject* self, PyObject* args, const Signature* init);

template <class C, auto Args>
PyObject* arguments_of(PyObject* self) {
  return with_value<C, BorrowMode::kShared>(self, static_cast<PyObject*>(nullptr),
                                            [&](C& v) { return to_py(std::invoke(Args, v)); });
}

template <class C, auto Args>
PyObject* args_repr_slot(PyObject* self) {
  return guarded([&]() -> PyObject* {
    Owned args(arguments_of<C, Args>(self));
    if (!args) return nullptr;
    return repr_from_arguments(self, args.get(), ClassOf<C>::init_sig);
  });
}

template <auto G>
constexpr bool kNone = std::is_same_v<decltype(G), std::nullptr_t>;

// The state protocol (base/serial.hpp): a std::string state is the binary format and travels
// as bytes; any other state converts through its Caster.
template <class C>
concept HasState = requires(const C& c) { c.state(); };

template <class C>
using StateOf = std::remove_cvref_t<decltype(std::declval<const C&>().state())>;

template <class S>
using StateWire = std::conditional_t<std::is_same_v<S, std::string>, Bytes, S>;

template <class C>
constexpr int state_version() {
  if constexpr (requires { C::kStateVersion; }) {
    return C::kStateVersion;
  } else {
    return 1;
  }
}

template <class C>
StateWire<StateOf<C>> state_value(const C& v) {
  if constexpr (std::is_same_v<StateOf<C>, std::string>) {
    return Bytes{v.state()};
  } else {
    return v.state();
  }
}

template <class C>
const auto& restore_arg(const StateWire<StateOf<C>>& s) {
  if constexpr (std::is_same_v<StateOf<C>, std::string>) {
    return s.data;
  } else {
    return s;
  }
}

// The protocol as the (get_state, set_state) pair the pickling methods take.
template <class C>
StateWire<StateOf<C>> get_state(const C& v) {
  return state_value(v);
}
template <class C>
Result<void> restore_state(C& v, StateWire<StateOf<C>> s) {
  return v.restore(restore_arg<C>(s));
}
template <class C>
Result<void> restore_state_versioned(C& v, StateWire<StateOf<C>> s, int version) {
  return v.restore(restore_arg<C>(s), version);
}

template <class C>
constexpr bool kVersionedRestore =
    requires(C& c, const StateWire<StateOf<C>>& s) { c.restore(restore_arg<C>(s), 1); };

template <class C, auto Args, auto Get, int kVersion>
PyObject* reduce_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    Owned args(arguments_of<C, Args>(self));
    if (!args) return nullptr;
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(self));
    if constexpr (kNone<Get>) {
      return Py_BuildValue("(OO)", type, args.get());
    } else {
      Owned state(with_value<C, BorrowMode::kShared>(
          self, static_cast<PyObject*>(nullptr), [&](C& v) { return to_py(std::invoke(Get, v)); }));
      if (!state) return nullptr;
      return Py_BuildValue("(OO(iO))", type, args.get(), kVersion, state.get());
    }
  });
}

// A set_state whose last parameter is `int` reads every state version from 1 up to the current
// one and is told which it got; any other set_state reads the current version only.
template <auto Set>
constexpr bool kVersionedSet = [] {
  using Args = ArgsOf<Set>;
  return std::is_same_v<
      std::remove_cvref_t<std::tuple_element_t<std::tuple_size_v<Args> - 1, Args>>, int>;
}();

template <class C, auto Set, int kVersion>
PyObject* setstate_method(PyObject* self, PyObject* state) {
  return guarded([&]() -> PyObject* {
    const char* name = ClassOf<C>::name;
    if (!PyTuple_Check(state) || PyTuple_Size(state) != 2 ||
        !PyLong_Check(PyTuple_GetItem(state, 0))) {
      PyErr_Format(PyExc_ValueError,
                   "invalid state for %s: state must be a (version, state) tuple, got %R", name,
                   state);
      return nullptr;
    }
    const long version = PyLong_AsLong(PyTuple_GetItem(state, 0));
    constexpr bool kVersioned = kVersionedSet<Set>;
    if (kVersioned ? (version < 1 || version > kVersion) : version != kVersion) {
      PyErr_Clear();
      return raise_bad_version(name, PyTuple_GetItem(state, 0), kVersioned ? 1 : kVersion,
                               kVersion);
    }
    using Args = ArgsOf<Set>;
    constexpr size_t kArity = std::tuple_size_v<Args> - (kVersioned ? 1 : 0);
    using S = ArgValue<std::tuple_element_t<kArity - 1, Args>>;
    Keep keep;
    S s{};
    if (!load(PyTuple_GetItem(state, 1), s, keep)) return reraise_as_bad_state(name);
    auto call = [&](auto&&... head) {
      if constexpr (kVersioned) {
        return std::invoke(Set, head..., std::move(s), static_cast<int>(version));
      } else {
        return std::invoke(Set, head..., std::move(s));
      }
    };
    return with_value<C, BorrowMode::kExclusive>(
        self, static_cast<PyObject*>(nullptr), [&](C& value) -> PyObject* {
          if constexpr (kArity == 1) {
            Result<C> fresh = call();
            if (!fresh.ok()) return raise_state_error(name, fresh.error());
            value = std::move(fresh).value();
          } else {
            Result<void> done = call(value);
            if (!done.ok()) return raise_state_error(name, done.error());
          }
          Py_RETURN_NONE;
        });
  });
}

// ---------------------------------------------------------------------------------------------
// Class builder

// Builds a heap type for the class wrapping C. Methods and slots are added in order; type()
// creates the type object once per process and returns a new reference.
class ClassSpecBase {
 protected:
  ClassSpecBase(const char* name, const char* doc);
  PyObject* build(int basicsize, void* new_fn, void* dealloc_fn, PyTypeObject** cache,
                  const char** cached_name);
  void add_method(const char* name, void* fn, int flags, const char* doc);
  void add_slot(int slot, void* fn) { slots_.push_back({slot, fn}); }
  void add_getter(const char* name, void* fn, const char* doc);
  bool has_slot(int slot) const;
  const char* class_doc(std::initializer_list<Param> params);
  void declare_slot(const char* name, std::initializer_list<Param> params,
                    std::vector<TypeName> types, TypeName returns);

  std::string name_;
  std::string qualified_;
  const char* body_;
  const char* doc_ = nullptr;
  std::vector<PyMethodDef>* methods_;
  std::vector<PyGetSetDef>* getters_ = nullptr;
  std::vector<PyType_Slot> slots_;
  bool pickles_ = false;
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
    ClassOf<C>::init_sig = &SigOf<F>::sig;
    declare_callable(name_, "__init__", "init", params, arg_type_names<ArgsOf<F>>(), nullptr);
    new_fn_ = reinterpret_cast<void*>(&new_trampoline<C, F>);
    return *this;
  }

  // The constructor C(A...) with the converted arguments.
  template <class... A>
  Class& init(std::initializer_list<Param> params) {
    return init<&construct_from<C, A...>>(params);
  }

  // A constructor without arguments that default-constructs C.
  Class& init_default() { return init<&construct_default<C>>({}); }

  // An instance method: a member function of C, or a free function whose first parameter is
  // `const C&` (shared borrow) or `C&` (exclusive borrow).
  template <auto F>
  Class& method(const char* name, std::initializer_list<Param> params, const char* doc) {
    static_assert(std::is_same_v<SelfOf<F>, C>, "the method's instance is another class");
    std::string display = name_ + "." + name + "()";
    const char* full =
        make_signature(SigOf<F>::sig, display.c_str(), name, params, doc, /*is_method=*/true);
    add_method(name, reinterpret_cast<void*>(&method_trampoline<F>), METH_FASTCALL | METH_KEYWORDS,
               full);
    declare_callable(name_, name, "method", params,
                     arg_type_names<typename DropFirst<ArgsOf<F>>::type>(),
                     result_type_name<ReturnOf<F>>());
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
    declare_callable(name_, name, "static", params, arg_type_names<ArgsOf<F>>(),
                     result_type_name<ReturnOf<F>>());
    return *this;
  }

  // __len__: F(const C&) answers an integer.
  template <auto F>
  Class& len() {
    add_slot(Py_mp_length, reinterpret_cast<void*>(&len_slot<F>));
    declare_slot("__len__", {}, {}, &py_result_name<Py_ssize_t>);
    return *this;
  }

  // __getitem__: F(const C&, K) answers the item; the key converts like a parameter `key_name`.
  template <auto F>
  Class& getitem(const char* key_name = "key") {
    SlotKey<F>::name = key_name;
    add_slot(Py_mp_subscript, reinterpret_cast<void*>(&getitem_slot<F>));
    declare_slot("__getitem__", {{key_name}}, key_types<F>(), result_type_name<ReturnOf<F>>());
    return *this;
  }

  // __contains__: F(const C&, K) answers a bool.
  template <auto F>
  Class& contains(const char* key_name = "key") {
    SlotKey<F>::name = key_name;
    add_slot(Py_sq_contains, reinterpret_cast<void*>(&contains_slot<F>));
    declare_slot("__contains__", {{key_name}}, key_types<F>(), &py_result_name<bool>);
    return *this;
  }

  // __iter__: iterates over the list F(const C&) returns.
  template <auto F>
  Class& iter() {
    add_slot(Py_tp_iter, reinterpret_cast<void*>(&object_slot<F, true>));
    declare_slot("__iter__", {}, {}, result_type_name<ReturnOf<F>>());
    return *this;
  }

  // __repr__ and __str__: F(const C&) answers a string.
  template <auto F>
  Class& repr() {
    add_slot(Py_tp_repr, reinterpret_cast<void*>(&object_slot<F, false>));
    return *this;
  }
  template <auto F>
  Class& str() {
    add_slot(Py_tp_str, reinterpret_cast<void*>(&object_slot<F, false>));
    return *this;
  }

  // A read-only property: F(const C&) answers its value (a const member or free function).
  template <auto F>
  Class& property(const char* name, const char* doc) {
    add_getter(name, reinterpret_cast<void*>(&property_getter<F>), doc);
    declare_callable(name_, name, "property", {}, {}, result_type_name<ReturnOf<F>>());
    return *this;
  }

  // __bool__: F(const C&) answers a bool.
  template <auto F>
  Class& truth() {
    add_slot(Py_nb_bool, reinterpret_cast<void*>(&truth_slot<F>));
    declare_slot("__bool__", {}, {}, &py_result_name<bool>);
    return *this;
  }

  // __hash__: F(const C&) answers an integer. A class with eq or order and no hash is
  // unhashable (its __hash__ is None).
  template <auto F>
  Class& hash() {
    add_slot(Py_tp_hash, reinterpret_cast<void*>(&hash_slot<F>));
    declare_slot("__hash__", {}, {}, &py_result_name<Py_ssize_t>);
    return *this;
  }

  // == and != from F(const C&, const C&) -> bool.
  template <auto F>
  Class& eq() {
    CompareOf<C>::eq = +[](const C& a, const C& b) -> bool { return std::invoke(F, a, b); };
    add_compare();
    return *this;
  }

  // All six comparisons from F(const C&, const C&) -> int (negative, zero, positive).
  template <auto F>
  Class& order() {
    CompareOf<C>::order = +[](const C& a, const C& b) -> int { return std::invoke(F, a, b); };
    add_compare();
    return *this;
  }

  // A binary number operator (Py_nb_add, Py_nb_subtract, ...): F(const C&, const C&) -> R.
  template <int kSlot, auto F>
  Class& binary() {
    add_slot(kSlot, reinterpret_cast<void*>(&binary_slot<F>));
    declare_slot(operator_name(kSlot), {{"other"}}, {&py_result_name<New<C>>},
                 result_type_name<OperatorResult<ReturnOf<F>>>());
    return *this;
  }

  // Pickling, copy and deepcopy, and the default repr (see the top of this file).
  template <auto Args>
  Class& pickle() {
    if constexpr (HasState<C>) {
      if constexpr (kVersionedRestore<C>) {
        return pickle<Args, &get_state<C>, &restore_state_versioned<C>, state_version<C>()>();
      } else {
        return pickle<Args, &get_state<C>, &restore_state<C>, state_version<C>()>();
      }
    } else {
      add_method("__reduce__", reinterpret_cast<void*>(&reduce_method<C, Args, nullptr, 1>),
                 METH_NOARGS, "Return the constructor and arguments that rebuild this instance.");
      pickles_ = true;
      repr_fn_ = reinterpret_cast<void*>(&args_repr_slot<C, Args>);
      return *this;
    }
  }
  template <auto Args, auto Get, auto Set, int kVersion = 1>
  Class& pickle() {
    add_method("__reduce__", reinterpret_cast<void*>(&reduce_method<C, Args, Get, kVersion>),
               METH_NOARGS,
               "Return the constructor, arguments and state that rebuild this instance.");
    add_method("__setstate__", reinterpret_cast<void*>(&setstate_method<C, Set, kVersion>), METH_O,
               "Restore the state saved by __reduce__.");
    pickles_ = true;
    repr_fn_ = reinterpret_cast<void*>(&args_repr_slot<C, Args>);
    return *this;
  }

  // A raw type slot for what the helpers do not cover.
  Class& slot(int id, void* fn) {
    add_slot(id, fn);
    return *this;
  }

  PyObject* type() {
    if constexpr (std::is_empty_v<C>) {
      // A stateless class: its constructor arguments (none) are all there is to save.
      if (!pickles_ && ClassOf<C>::init_sig && ClassOf<C>::init_sig->params.empty()) {
        pickle<&no_arguments<C>>();
      }
    }
    if (repr_fn_ && !has_slot(Py_tp_repr)) add_slot(Py_tp_repr, repr_fn_);
    return build(static_cast<int>(sizeof(Object<C>)), new_fn_,
                 reinterpret_cast<void*>(&dealloc_trampoline<C>), &ClassOf<C>::type,
                 &ClassOf<C>::name);
  }

 private:
  template <class R>
  using OperatorResult = std::conditional_t<std::is_same_v<std::remove_cvref_t<R>, C> ||
                                                std::is_same_v<std::remove_cvref_t<R>, Result<C>>,
                                            New<C>, R>;

  template <auto F>
  static std::vector<TypeName> key_types() {
    return {&py_arg_name<ArgValue<std::tuple_element_t<1, ArgsOf<F>>>>};
  }

  static const char* operator_name(int slot) {
    switch (slot) {
      case Py_nb_add:
        return "__add__";
      case Py_nb_subtract:
        return "__sub__";
      case Py_nb_multiply:
        return "__mul__";
      case Py_nb_and:
        return "__and__";
      case Py_nb_or:
        return "__or__";
      case Py_nb_xor:
        return "__xor__";
      case Py_nb_true_divide:
        return "__truediv__";
      default:
        return "__op__";
    }
  }

  void add_compare() {
    if (has_slot(Py_tp_richcompare)) return;
    add_slot(Py_tp_richcompare, reinterpret_cast<void*>(&richcompare_slot<C>));
    declare_slot("__eq__", {{"other"}}, {&py_arg_name<PyObject*>}, &py_result_name<bool>);
  }

  void* new_fn_ = nullptr;
  void* repr_fn_ = nullptr;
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
    def.ml_meth =
        reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&function_trampoline<F>));
    def.ml_flags = METH_FASTCALL | METH_KEYWORDS;
    def.ml_doc = full;
    declare_callable("", name, "function", params, arg_type_names<ArgsOf<F>>(),
                     result_type_name<ReturnOf<F>>());
  }
  return &def;
}

}  // namespace mv::py
