// Python classes of the Snowball, RSLP, Cistem and regular-expression stemmers.
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.hpp"
#include "frame/registry.hpp"
#include "stem/cistem.hpp"
#include "stem/regexp_stem.hpp"
#include "stem/rslp.hpp"
#include "stem/snowball.hpp"

namespace mv::py {

namespace {

using mv::stem::SnowballStemmer;

// RSLP and Cistem hold no state; an instance is an empty record.
struct RSLPStemmer {};
struct Cistem {};

// One docstring shared by the stem method of all four classes.
constexpr const char* kStemDoc = "Stem a single word.";

// SnowballStemmer ---------------------------------------------------------------------------

Result<SnowballStemmer> make_snowball(std::optional<std::string_view> language) {
  // A call without `language` stems English; an unknown name comes back as the ValueError produced
  // by create.
  return SnowballStemmer::create(language.value_or("english"));
}

Result<std::string> snowball_stem(const SnowballStemmer& self, std::string_view word) {
  return self.stem(word);
}

// Each distinct stem becomes one str, shared by every position of the list that holds it.
PyObject* snowball_stem_many(const SnowballStemmer& self,
                             const std::vector<std::string_view>& words) {
  // A failed batch is turned into a Python exception before any Python object is built.
  Result<mv::stem::StemBatch> batch = self.stem_many(words);
  if (!batch) return raise(batch.error());
  // Entries start null so that release can run at any point: Py_XDECREF skips the slots not yet
  // filled.
  std::vector<PyObject*> stems(batch->stems.size(), nullptr);
  auto release = [&stems] {
    for (PyObject* s : stems) Py_XDECREF(s);
  };
  for (size_t i = 0; i < stems.size(); ++i) {
    // One str per distinct stem, not per word: for ["cats", "dogs", "cats"] only the two strs
    // "cat" and "dog" are made.
    stems[i] = str_from(batch->stem(i));
    if (!stems[i]) {
      // Drops the strs made so far before returning null.
      release();
      return nullptr;
    }
  }
  // The list has one slot per input word, so it is longer than stems whenever words repeat.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(words.size()));
  // When PyList_New fails, list is null; the strs are still released below and the null is
  // returned.
  if (list) {
    for (size_t i = 0; i < words.size(); ++i) {
      // index[i] picks the shared str for word i; with index [0, 1, 0] slots 0 and 2 get the same
      // "cat" object.
      PyObject* s = stems[batch->index[i]];
      // PyList_SetItem takes over one reference, so each slot needs its own; the vector keeps the
      // reference that release drops.
      Py_INCREF(s);
      PyList_SetItem(list, static_cast<Py_ssize_t>(i), s);
    }
  }
  // Drops the vector's own reference on success and on failure, so each str ends up owned only by
  // the list slots that hold it.
  release();
  return list;
}

// RSLPStemmer and Cistem -------------------------------------------------------------------------

RSLPStemmer make_rslp() { return {}; }
std::string rslp_stem(const RSLPStemmer&, std::string_view word) {
  return mv::stem::rslp_stem(word);
}

Cistem make_cistem() { return {}; }
std::string cistem_stem(const Cistem&, std::string_view word) {
  return mv::stem::cistem_stem(word);
}

// RegexpStemmer ------------------------------------------------------------------------------

using mv::stem::RegexpStemmer;

RegexpStemmer make_regexp(std::optional<size_t> min_length) {
  // Without `min_length` the bound is 0, so only an empty word is returned unchanged by the length
  // rule.
  return RegexpStemmer(min_length.value_or(0));
}

Result<std::string> regexp_stem(const RegexpStemmer& self, std::string_view word) {
  // The Result passes any error from RegexpStemmer::stem on to Python.
  return self.stem(word);
}

}  // namespace

PyObject* snowball_stemmer_type() {
  // The "english" default declared below matches the one make_snowball applies.
  return Class<SnowballStemmer>(
             "SnowballStemmer",
             "Stem words with the Snowball algorithm of one language.\n\n"
             "`language` is a full name or a two-letter code, in any case: arabic (ar), danish "
             "(da), dutch (nl), english (en), finnish (fi), french (fr), german (de), hungarian "
             "(hu), italian (it), norwegian (no), portuguese (pt), romanian (ro), russian (ru), "
             "spanish (es), swedish (sv), turkish (tr). Words are stemmed as given, without "
             "lower-casing.")
      .init<&make_snowball>({{"language", "\"english\""}})
      .method<&snowball_stem>("stem", {{"word"}}, kStemDoc)
      .method<&snowball_stem_many>(
          "stem_many", {{"words"}},
          "Stem multiple words in batch (faster than calling `stem()` in a loop).")
      .type();
}

PyObject* cistem_type() {
  return Class<Cistem>("Cistem",
                       "A compact German stemmer: lower-cases the word, removes the \"ge\" "
                       "prefix of longer words and at most one ending.")
      .init<&make_cistem>({})
      .method<&cistem_stem>("stem", {{"word"}}, kStemDoc)
      .type();
}

PyObject* rslp_stemmer_type() {
  return Class<RSLPStemmer>("RSLPStemmer",
                            "A compact Portuguese stemmer: lower-cases the word and removes "
                            "plural, feminine and a few verb endings.")
      .init<&make_rslp>({})
      .method<&rslp_stem>("stem", {{"word"}}, kStemDoc)
      .type();
}

PyObject* regexp_stemmer_type() {
  // The declared default "0" matches the value make_regexp uses when the argument is absent.
  return Class<RegexpStemmer>(
             "RegexpStemmer",
             "Remove one English ending: the first match of the case-insensitive pattern "
             "`(?i)(ing|ed|s|ly|ness|ment|tion|able)$`.\n\n"
             "Words of at most `min_length` UTF-8 bytes are returned unchanged.")
      .init<&make_regexp>({{"min_length", "0"}})
      .method<&regexp_stem>("stem", {{"word"}}, kStemDoc)
      .type();
}

}  // namespace mv::py
