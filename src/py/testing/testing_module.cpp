// The test-only extension `_velkor_testing`: the whole module plus private diagnostics that the
// shipped module does not carry (frame self-checks, conversion probes, the declarations the
// stub generator reads). Built by `make build` for the test suite; never installed.
#include <Python.h>

#include "py/frame/frame.hpp"
#include "py/module.hpp"
#include "py/testing/testing.hpp"

namespace mv::py {
namespace {

// [(owner, name, kind, [(parameter, default or None, type)], return type)], in declaration
// order: every class, method, slot and function of the module with its Python types.
PyObject* declarations_list() {
  Owned out(PyList_New(0));
  if (!out) return nullptr;
  for (const Declaration& d : declarations()) {
    Owned params(PyList_New(0));
    if (!params) return nullptr;
    for (size_t i = 0; i < d.params.size(); ++i) {
      const Param& p = d.params[i];
      std::string type = p.type ? p.type : (i < d.types.size() ? d.types[i]() : "Any");
      Owned item(p.def ? Py_BuildValue("(sss)", p.name, p.def, type.c_str())
                       : Py_BuildValue("(sOs)", p.name, Py_None, type.c_str()));
      if (!item || PyList_Append(params.get(), item.get()) < 0) return nullptr;
    }
    std::string returns = d.returns ? d.returns() : "None";
    Owned row(Py_BuildValue("(sssOs)", d.owner.c_str(), d.name.c_str(), d.kind.c_str(),
                            params.get(), returns.c_str()));
    if (!row || PyList_Append(out.get(), row.get()) < 0) return nullptr;
  }
  return out.release();
}

const PyMethodDef* declarations_function() {
  return function<&declarations_list>(
      "_declarations", {},
      "Return every declared class member and function with its Python types.");
}

int exec_testing(PyObject* module) {
  if (exec_registry(module) < 0) return -1;
  PyObject* name = PyModule_GetNameObject(module);
  if (!name) return -1;
  for (const PyMethodDef* def :
       {selftest_function(), convert_probe_function(), declarations_function(),
        regex_probe_function(), regex_thread_selftest_function(), word_segments_function(),
        word_breaks_function()}) {
    PyObject* fn = PyCFunction_NewEx(const_cast<PyMethodDef*>(def), module, name);
    if (!fn || PyModule_AddObjectRef(module, def->ml_name, fn) < 0) {
      Py_XDECREF(fn);
      Py_DECREF(name);
      return -1;
    }
    Py_DECREF(fn);
  }
  Py_DECREF(name);
  return 0;
}

}  // namespace
}  // namespace mv::py

PyMODINIT_FUNC PyInit__velkor_testing(void) {
  return mv::py::init_module<&mv::py::exec_testing>(
      "_velkor_testing", "Test-only twin of morvane._velkor with private diagnostics.");
}
