// Private diagnostics for the test suite: checks that the module's own allocations are served
// by mimalloc.
#include <memory>
#include <string>

#include "frame/frame.hpp"
#include "frame/registry.hpp"

#ifndef MORVANE_NO_MIMALLOC
#include <mimalloc.h>
#endif

namespace mv::py {

namespace {

// Returns True when a string buffer allocated inside the module lies in mimalloc's heap, None
// in a build without the replacement (sanitizers bring their own allocator).
PyObject* heap_selftest() {
#ifdef MORVANE_NO_MIMALLOC
  Py_RETURN_NONE;
#else
  auto owned = std::make_unique<std::string>(100, 'x');  // past the inline buffer
  return PyBool_FromLong(mi_is_in_heap_region(owned->data()) &&
                         mi_is_in_heap_region(owned.get()));
#endif
}

}  // namespace

const PyMethodDef* heap_selftest_function() {
  return function<&heap_selftest>(
      "_heap_selftest", {}, "Check that module allocations come from the module's allocator.");
}

}  // namespace mv::py
