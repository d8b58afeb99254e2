// The one place where failures become Python exceptions.
//
// Core code returns Error values (base/result.hpp); binding code returns them too, or
// `already_raised()` after Python code it ran has set an exception. Any C++ exception that
// escapes a component is caught by `guarded` at the trampoline: std::bad_alloc and
// std::length_error become MemoryError, anything else the internal-failure exception (derived from
// BaseException).
#pragma once

#include <Python.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace mv::py {

// Raises the Python exception an Error stands for. When a Python exception is already set
// (binding code ran Python code that failed), that exception is the cause and is kept as is.
// Always returns nullptr.
PyObject* raise(const Error& error);
// The Error a binding function returns after Python code it called has set an exception.
inline Error already_raised() { return raised_error("a Python exception is already set"); }
// Raises the internal-failure exception (derived from BaseException). Returns nullptr.
PyObject* raise_internal(const char* message);
// Raises MemoryError. Returns nullptr.
PyObject* raise_no_memory();
// Adds the note "while processing '<name>'" to the exception being raised.
void add_argument_note(const char* name);
// The type name of an object for messages: "'int' object is not an instance of 'str'".
std::string type_name(PyObject* o);
// Raises TypeError "'<type of o>' object is not an instance of '<expected>'". Returns false.
bool raise_not_instance(PyObject* o, const char* expected);
bool raise_out_of_range();
// The RuntimeError for a list that changed size while its items were being converted.
bool raise_list_changed();

// Runs body; a C++ exception that escapes becomes MemoryError (std::bad_alloc) or the
// internal-failure exception, and failure_value is returned.
template <class R, class Body>
R guarded_as(R failure_value, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    raise_no_memory();
  } catch (const std::length_error&) {
    // A container asked for more elements than it can ever hold: a size the input drove.
    raise_no_memory();
  } catch (const std::exception& e) {
    raise_internal(e.what());
  } catch (...) {
    raise_internal("unknown C++ exception");
  }
  return failure_value;
}

template <class Body>
PyObject* guarded(Body&& body) noexcept {
  return guarded_as<PyObject*>(nullptr, std::forward<Body>(body));
}

// Releases the interpreter lock for its lifetime. Touch no Python object while it lives.
// Long work inside it still stops on Ctrl-C: the interrupt poll takes the lock back for a
// moment to run the signal handlers (see poll_signals).
class ReleaseGil {
 public:
  ReleaseGil() : state_(PyEval_SaveThread()), outer_(current_) { current_ = this; }
  ~ReleaseGil() {
    current_ = outer_;
    PyEval_RestoreThread(state_);
  }
  ReleaseGil(const ReleaseGil&) = delete;
  ReleaseGil& operator=(const ReleaseGil&) = delete;

  // The innermost release on this thread, or nullptr when the thread holds the lock.
  static ReleaseGil* current() { return current_; }
  // Runs the signal handlers with the lock held for a moment; true when one raised (the
  // exception stays pending in this thread's state).
  bool run_signal_handlers() {
    PyEval_RestoreThread(state_);
    const bool raised = PyErr_CheckSignals() < 0;
    state_ = PyEval_SaveThread();
    return raised;
  }

 private:
  PyThreadState* state_;
  ReleaseGil* outer_;
  static inline thread_local ReleaseGil* current_ = nullptr;
};

// The interrupt poll the module installs (base/interrupt.hpp): runs the signal handlers on the
// calling thread, with the lock held or taken back for a moment.
bool poll_signals();

// Python objects kept alive until the end of a call: snapshots of sequences, and the items of
// lists that converted values point into (a str whose UTF-8 buffer a view borrows). A list may
// change while the call runs (a signal handler run by the Ctrl-C poll, another thread while the
// lock is released); the items held here outlive that.
class Keep {
 public:
  Keep() = default;
  Keep(const Keep&) = delete;
  Keep& operator=(const Keep&) = delete;
  ~Keep() {
    for (PyObject* o : objects_) Py_DECREF(o);
  }
  // Takes over a new reference.
  void own(PyObject* o) { objects_.push_back(o); }
  // Takes a reference of its own to a borrowed object.
  void hold(PyObject* o) {
    Py_INCREF(o);
    objects_.push_back(o);
  }
  void reserve_more(size_t n) {
    if (objects_.capacity() < objects_.size() + n) {
      objects_.reserve(std::max(objects_.size() + n, 2 * objects_.capacity()));
    }
  }

 private:
  std::vector<PyObject*> objects_;
};

// A new reference that is released unless handed on with release().
class Owned {
 public:
  Owned() = default;
  explicit Owned(PyObject* o) : o_(o) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : o_(other.release()) {}
  ~Owned() { Py_XDECREF(o_); }
  PyObject* get() const { return o_; }
  PyObject* release() { return std::exchange(o_, nullptr); }
  explicit operator bool() const { return o_ != nullptr; }

 private:
  PyObject* o_ = nullptr;
};

}  // namespace mv::py
