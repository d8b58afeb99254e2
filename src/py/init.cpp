// The shipped module's definition and init symbol: one execution step that adds the rows of the
// registration table.
#include <Python.h>

#include "py/module.hpp"

PyMODINIT_FUNC PyInit__velkor(void) {
  return mv::py::init_module<&mv::py::exec_registry>(
      "_velkor", "The Python extension module: `morvane._velkor`.");
}
