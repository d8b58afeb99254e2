// Python class of the Porter stemmer.
#include "frame/frame.hpp"
#include "frame/registry.hpp"
#include "stem/porter.hpp"

namespace mv::py {

namespace {

// The stemmer holds no state; an instance is an empty record.
struct PorterStemmer {};

PorterStemmer make_porter() { return {}; }

std::string porter_stem_method(const PorterStemmer&, std::string_view word) {
  return mv::stem::porter_stem(word);
}

}  // namespace

PyObject* porter_stemmer_type() {
  return Class<PorterStemmer>(
             "PorterStemmer",
             "Stem English words with the five-step suffix-stripping scheme of Porter.\n\n"
             "Words are lower-cased first; words shorter than 3 bytes in UTF-8 are returned "
             "lower-cased and otherwise unchanged. Non-ASCII characters count as consonants.")
      .init<&make_porter>({})
      .method<&porter_stem_method>("stem", {{"word"}}, "Return the stem of `word` as a new str.")
      .type();
}

}  // namespace mv::py
