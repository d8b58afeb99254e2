// Python classes of the Snowball and regular-expression stemmers.
#include <string>
#include <string_view>
#include <vector>

#include "py/frame/frame.hpp"
#include "stem/regexp_stem.hpp"
#include "stem/snowball.hpp"

namespace mv::py {

namespace {

using mv::stem::SnowballStemmer;

// Doc shared by the stem methods of both classes in this file.
constexpr const char* kStemDoc = "Stem a single word.";

// SnowballStemmer ---------------------------------------------------------------------------

Result<SnowballStemmer> make_snowball(std::string_view language) {
  // An unknown language comes back as an error Result, so the Python constructor raises instead of
  // building an instance.
  return SnowballStemmer::create(language);
}

std::tuple<std::string_view> snowball_args(const SnowballStemmer& self) {
  // Pickling saves only the algorithm name, and unpickling passes it back to the constructor,
  // which runs create again.
  return {self.algorithm()};
}

// Each distinct stem becomes one str, shared by every position of the list that holds it.
StrList snowball_stem_many(const SnowballStemmer& self,
                           const std::vector<std::string_view>& words) {
  // The batch holds each distinct stem once in `stems`, and `index[i]` names the stem of input
  // position i. For words a, b, a with stems x and y, index is 0, 1, 0: two strs are made, and x
  // fills positions 0 and 2.
  Result<mv::stem::StemBatch> batch = self.stem_many(words);
  if (!batch) return {raise(batch.error())};
  std::vector<PyObject*> stems(batch->stems.size(), nullptr);
  // Py_XDECREF skips the null slots not yet built, so this releases exactly the strs created so
  // far.
  auto release = [&stems] {
    for (PyObject* s : stems) Py_XDECREF(s);
  };
  for (size_t i = 0; i < stems.size(); ++i) {
    stems[i] = str_from(batch->stem(i));
    if (!stems[i]) {
      release();
      return {nullptr};
    }
  }
  // If PyList_New fails, the fill is skipped and the null list is returned after every str is
  // released.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(words.size()));
  if (list) {
    for (size_t i = 0; i < words.size(); ++i) {
      PyObject* s = stems[batch->index[i]];
      // PyList_SetItem steals a reference, so each slot needs its own; after release below, a
      // stem's refcount equals the number of positions that share it.
      Py_INCREF(s);
      PyList_SetItem(list, static_cast<Py_ssize_t>(i), s);
    }
  }
  release();
  return {list};
}

// RegexpStemmer ------------------------------------------------------------------------------

using mv::stem::RegexpStemmer;

// Only min_length is pickled; the constructor takes nothing else, so the pattern is not part of
// the state.
std::tuple<size_t> regexp_args(const RegexpStemmer& self) { return {self.min_length()}; }

}  // namespace

PyObject* snowball_stemmer_type() {
  return Class<SnowballStemmer>(
             "SnowballStemmer",
             "Stem words with the Snowball algorithm of one language.\n\n"
             "`language` is a full name or a two-letter code, in any case: arabic (ar), danish "
             "(da), dutch (nl), english (en), finnish (fi), french (fr), german (de), hungarian "
             "(hu), italian (it), norwegian (no), portuguese (pt), romanian (ro), russian (ru), "
             "spanish (es), swedish (sv), turkish (tr). Words are stemmed as given, without "
             "lower-casing.")
      .init<&make_snowball>({{"language", "english"sv}})
      .method<&SnowballStemmer::stem>("stem", {{"word"}}, kStemDoc)
      .method<&snowball_stem_many>(
          "stem_many", {{"words"}},
          "Stem multiple words in batch (faster than calling `stem()` in a loop).")
      .pickle<&snowball_args>()
      .type();
}

PyObject* regexp_stemmer_type() {
  return Class<RegexpStemmer>(
             "RegexpStemmer",
             "Remove one English ending: the first match of the case-insensitive pattern "
             "`(?i)(ing|ed|s|ly|ness|ment|tion|able)$`.\n\n"
             "Words of at most `min_length` UTF-8 bytes are returned unchanged.")
      .init<size_t>({{"min_length", 0}})
      .method<&RegexpStemmer::stem>("stem", {{"word"}}, kStemDoc)
      .pickle<&regexp_args>()
      .type();
}

}  // namespace mv::py
