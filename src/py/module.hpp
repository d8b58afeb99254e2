// The module's execution step, shared by the shipped module and the test-only extension.
#pragma once

#include <Python.h>

namespace mv::py {

// Adds every row of the registration table to module, in order. 0 on success, -1 with the
// exception set.
int exec_registry(PyObject* module);

}  // namespace mv::py
