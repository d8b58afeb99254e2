// The module's execution step, shared by the shipped module and the test-only extension.
#pragma once

#include <Python.h>

namespace mv::py {

// Adds every row of the registration table to module, in order. 0 on success, -1 with the
// exception set.
int exec_registry(PyObject* module);

// The module object of a PyInit_ function: multi-phase initialisation with one execution step,
// Exec. Called once per process, from the init symbol.
template <int (*Exec)(PyObject*)>
PyObject* init_module(const char* name, const char* doc) {
  static PyModuleDef_Slot slots[] = {
      {Py_mod_exec, reinterpret_cast<void*>(Exec)},
      {0, nullptr},
  };
  static PyModuleDef def = {
      PyModuleDef_HEAD_INIT, name, doc, 0, nullptr, slots, nullptr, nullptr, nullptr,
  };
  return PyModuleDef_Init(&def);
}

}  // namespace mv::py
