// Factories for every Python-visible class and function, one per registration row.
//
// Each subsystem's binding file defines its factories here declared; the one registration table
// in registry.cpp lists them in the module's order.
#pragma once

#include <Python.h>

namespace mv::py {

// Class factories return a new reference to the type object (created once per process).
// Function factories return the function's definition, which lives for the process.

// tokenize/simple_py.cpp
PyObject* space_tokenizer_type();
PyObject* tab_tokenizer_type();
PyObject* line_tokenizer_type();
PyObject* char_tokenizer_type();
PyObject* whitespace_tokenizer_type();
PyObject* word_punct_tokenizer_type();
PyObject* blankline_tokenizer_type();

// tokenize/regexp_py.cpp
// (RegexpTokenizer)

// tokenize/treebank_py.cpp, tokenize/lexer_py.cpp
PyObject* treebank_word_tokenizer_type();
PyObject* treebank_word_detokenizer_type();
const PyMethodDef* sent_tokenize_function();
const PyMethodDef* word_tokenize_function();
// (veltra_word_tokenize)

// corpus/corpus_py.cpp
const PyMethodDef* find_function();
PyObject* plaintext_corpus_reader_type();

// probability/probability_py.cpp
// (FreqDist, ConditionalFreqDist, MLEProbDist, LaplaceProbDist)

// stem/porter_py.cpp, stem/lancaster_py.cpp
// (PorterStemmer, LancasterStemmer)

// stem/arabic_py.cpp
// (ISRIStemmer, ARLSTem, ARLSTem2)

// stem/stemmers_py.cpp
// (SnowballStemmer, Cistem, RSLPStemmer, RegexpStemmer)

// stem/wordnet_py.cpp
// (WordNetLemmatizer)

// frame/selftest_py.cpp
const PyMethodDef* heap_selftest_function();

}  // namespace mv::py
