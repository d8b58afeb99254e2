// Private diagnostics for the test suite: properties of the frame that Python cannot observe
// through the public classes.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/parallel.hpp"
#include "py/frame/allocator.hpp"
#include "py/frame/frame.hpp"
#include "py/testing/testing.hpp"

namespace mv::py {

namespace {

// The message of the RuntimeError being raised, cleared afterwards.
std::string error_text() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  std::string text;
  bool runtime = type == PyExc_RuntimeError;
  if (value) {
    PyObject* s = PyObject_Str(value);
    if (s) {
      Py_ssize_t n = 0;
      const char* p = PyUnicode_AsUTF8AndSize(s, &n);
      if (p) text.assign(p, static_cast<size_t>(n));
      Py_DECREF(s);
    }
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  PyErr_Clear();
  return runtime ? text : "";
}

// "heap": True when a string buffer allocated inside the module lies in mimalloc's heap (None
// in a sanitizer build, which brings its own allocator).
// "internal_failure" and "exception" report an internal failure, as a returned error and as an
// escaping C++ exception.
// "borrow": True when shared and exclusive borrows exclude each other with the right messages.
// "parallel_map": True when the pool maps 100000 items in input order and reports the first
// failing item's error.
Result<std::optional<bool>> selftest(std::string_view check) {
  if (check == "heap") {
#ifdef MORVANE_NO_MIMALLOC
    return std::optional<bool>();
#else
    auto owned = std::make_unique<std::string>(100, 'x');  // past the inline buffer
    return std::optional<bool>(in_module_heap(owned->data()) && in_module_heap(owned.get()));
#endif
  }
  if (check == "parallel_map") {
    std::vector<int> in(100000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int>(i);
    auto squared = parallel_map(std::span<const int>(in),
                                [](const int& v) { return static_cast<long long>(v) * v; });
    bool ok = squared.ok() && squared->size() == in.size();
    for (size_t i = 0; ok && i < in.size(); ++i) ok = (*squared)[i] == (long long)i * (long long)i;
    auto failing = parallel_map(std::span<const int>(in), [](const int& v) -> Result<int> {
      if (v % 5000 == 4999) return value_error("item " + std::to_string(v));
      return v;
    });
    ok = ok && !failing.ok() && failing.error().message == "item 4999";
    auto throwing = parallel_map(std::span<const int>(in), [](const int& v) -> int {
      if (v == 77) throw std::runtime_error("boom");
      return v;
    });
    ok = ok && !throwing.ok() && throwing.error().kind == ErrorKind::kInternal;
    // An early item that fails late still wins over a later item that fails at once: item 5
    // holds its worker until item 90000 has failed, and item 10 must still run.
    for (int round = 0; round < 3 && ok; ++round) {
      auto delayed = parallel_map(std::span<const int>(in), [](const int& v) -> Result<int> {
        if (v == 5) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (v == 10) return value_error("item 10");
        if (v == 90000) return value_error("item 90000");
        return v;
      });
      ok = !delayed.ok() && delayed.error().message == "item 10";
    }
    return std::optional<bool>(ok);
  }
  if (check == "borrow") {
    // Shared borrows stack; an exclusive one excludes everything; guards give borrows back.
    std::atomic<intptr_t> counter{0};
    bool ok;
    {
      BorrowGuard a(&counter, BorrowMode::kShared);
      BorrowGuard b(&counter, BorrowMode::kShared);
      ok = a.ok() && b.ok() && counter.load() == 2;
      BorrowGuard c(&counter, BorrowMode::kExclusive);
      ok = ok && !c.ok() && error_text() == "Already borrowed";
    }
    ok = ok && counter.load() == 0;
    {
      BorrowGuard ex(&counter, BorrowMode::kExclusive);
      BorrowGuard sh(&counter, BorrowMode::kShared);
      ok = ok && ex.ok() && !sh.ok() && error_text() == "Already mutably borrowed";
      BorrowGuard ex2(&counter, BorrowMode::kExclusive);
      ok = ok && !ex2.ok() && error_text() == "Already borrowed";
    }
    return std::optional<bool>(ok && counter.load() == 0);
  }
  if (check == "internal_failure") {
    return internal_error("self-test internal failure");
  }
  if (check == "exception") {
    throw std::runtime_error("self-test exception");
  }
  return value_error("unknown self-test '" + std::string(check) + "'");
}

// Converts value with the parameter conversion named by kind and hands the native value back
// through the result conversion, so the tests can walk the whole conversion table.
template <class T>
PyObject* round_trip(PyObject* value) {
  Keep keep;
  T native{};
  if (!load(value, native, keep)) {
    add_argument_note("value");
    return nullptr;
  }
  return to_py(std::move(native));
}

// Converts value to T and returns how many leaf items it held: times the conversion alone.
template <class T>
size_t leaves(const T& v) {
  if constexpr (IsVector<T>::value) {
    size_t n = 0;
    for (const auto& x : v) n += leaves(x);
    return n;
  } else {
    return 1;
  }
}
template <class T>
PyObject* load_count(PyObject* value) {
  Keep keep;
  T native{};
  if (!load(value, native, keep)) return nullptr;
  if constexpr (requires {
                  native.items;
                  native.ends;
                }) {
    return to_py(native.items.size());
  } else {
    return to_py(leaves(native));
  }
}

PyObject* convert_probe(std::string_view kind, PyObject* value) {
  // Conversion only (for benchmarks): sentences, tagged sentences, labelled feature sets.
  if (kind == "count:str_rows") return load_count<Rows<std::string_view>>(value);
  if (kind == "count:str_list_list") {
    return load_count<std::vector<std::vector<std::string_view>>>(value);
  }
  if (kind == "count:tagged_sents") {
    return load_count<std::vector<std::vector<std::pair<std::string_view, std::string_view>>>>(
        value);
  }
  if (kind == "count:featuresets") {
    return load_count<std::vector<std::pair<Dict<std::string_view, PyObject*>, std::string_view>>>(
        value);
  }
  if (kind == "str") return round_trip<std::string_view>(value);
  if (kind == "bool") return round_trip<bool>(value);
  if (kind == "i8") return round_trip<int8_t>(value);
  if (kind == "u32") return round_trip<uint32_t>(value);
  if (kind == "i64") return round_trip<int64_t>(value);
  if (kind == "u64") return round_trip<uint64_t>(value);
  if (kind == "float") return round_trip<double>(value);
  if (kind == "float_list") return round_trip<std::vector<double>>(value);
  if (kind == "str_list") return round_trip<std::vector<std::string_view>>(value);
  if (kind == "str_list_list") return round_trip<std::vector<std::vector<std::string_view>>>(value);
  if (kind == "pair") return round_trip<std::pair<std::string_view, std::string_view>>(value);
  if (kind == "pair_list") {
    return round_trip<std::vector<std::pair<std::string_view, std::string_view>>>(value);
  }
  if (kind == "dict") {
    Keep keep;
    Dict<std::string_view, double> native;
    if (!load(value, native, keep)) {
      add_argument_note("value");
      return nullptr;
    }
    std::map<std::string_view, double> out(native.items.begin(), native.items.end());
    return to_py(out);
  }
  return raise(value_error("unknown conversion '" + std::string(kind) + "'"));
}

}  // namespace

const PyMethodDef* convert_probe_function() {
  return function<&convert_probe>(
      "_convert_probe", {{"kind"}, {"value"}},
      "Convert value with one of the frame's parameter conversions and back (for the test suite).");
}

const PyMethodDef* selftest_function() {
  return function<&selftest>("_selftest", {{"check"}},
                             "Run one of the frame's internal self-checks (for the test suite).");
}

}  // namespace mv::py
