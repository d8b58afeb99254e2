// The binding frame: how C++ components become Python classes and functions.
//
// One umbrella over the frame's parts:
//   errors.hpp   the one place where failures become Python exceptions; lock release
//   cast.hpp     Caster<T>: conversions from and to Python, and stub type names
//   classes.hpp  instances and borrowing, trampolines, protocol slots, pickling, Class<C>
//   strings.hpp  str objects and lists of them made straight from UTF-8 bytes
//
// A binding file includes this header, declares its classes with Class<C> and its functions
// with function<F>, and defines the factories that the registration table (module.cpp) lists:
//
//   PyObject* porter_stemmer_type() {
//     return Class<PorterStemmer>("PorterStemmer", "A word stemmer ...")
//         .init_default()
//         .method<&PorterStemmer::stem>("stem", {{"word"}}, "Return the stem of `word`.")
//         .type();
//   }
#pragma once

#include "py/frame/cast.hpp"
#include "py/frame/classes.hpp"
#include "py/frame/errors.hpp"
#include "py/frame/strings.hpp"
