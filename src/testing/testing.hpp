// Diagnostics of the test-only extension.
#pragma once

#include <Python.h>

namespace mv::py {

// testing/selftest_py.cpp
const PyMethodDef* selftest_function();
const PyMethodDef* convert_probe_function();

}  // namespace mv::py
