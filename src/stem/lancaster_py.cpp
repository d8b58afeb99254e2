// Python class of the Lancaster stemmer.
#include "frame/frame.hpp"
#include "frame/registry.hpp"
#include "stem/lancaster.hpp"

namespace mv::py {

namespace {

// The stemmer holds no state (its rule table is shared by the process); an instance is an
// empty record.
struct LancasterStemmer {};

LancasterStemmer make_lancaster() { return {}; }

std::string lancaster_stem_method(const LancasterStemmer&, std::string_view word) {
  return mv::stem::lancaster_stem(word);
}

}  // namespace

PyObject* lancaster_stemmer_type() {
  return Class<LancasterStemmer>(
             "LancasterStemmer",
             "Stem English words with the iterative Paice/Husk (Lancaster) rules.\n\n"
             "Words are lower-cased, measurement prefixes (kilo, micro, milli, intra, ultra, "
             "mega, nano, pico, pseudo) are cut, and the suffix rules keyed by the last letter "
             "are applied until one says stop or none fits.")
      .init<&make_lancaster>({})
      .method<&lancaster_stem_method>("stem", {{"word"}}, "Return the stem of `word` as a new str.")
      .type();
}

}  // namespace mv::py
