// Diagnostics of the test-only extension.
#pragma once

#include <Python.h>

namespace mv::py {

// testing/selftest_py.cpp
const PyMethodDef* selftest_function();
const PyMethodDef* convert_probe_function();

// testing/regex_probe_py.cpp
const PyMethodDef* regex_probe_function();
const PyMethodDef* regex_thread_selftest_function();

// testing/word_segments_py.cpp
const PyMethodDef* word_segments_function();
const PyMethodDef* word_breaks_function();

}  // namespace mv::py
