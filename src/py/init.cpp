// The shipped module's definition and init symbol: one execution step that adds the rows of the
// registration table.
#include <Python.h>

#include "py/module.hpp"

namespace mv::py {
namespace {

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_registry)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "_velkor",
    "The Python extension module: `morvane._velkor`.",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace mv::py

PyMODINIT_FUNC PyInit__velkor(void) { return PyModuleDef_Init(&mv::py::kModule); }
