// Python classes of the Arabic light stemmers.
#include "frame/frame.hpp"
#include "frame/registry.hpp"
#include "stem/arlstem.hpp"
#include "stem/isri.hpp"

namespace mv::py {

namespace {

// The stemmers hold no state; an instance is an empty record.
struct ISRIStemmer {};
struct ARLSTem {};
struct ARLSTem2 {};

// Serves as the constructor of each class; with an empty argument list the Python constructors
// accept no arguments.
template <class C>
C make_empty() {
  return C{};
}

// The instance is ignored; the word goes straight to the library function and its result is
// returned as a new str.
std::string isri_stem(const ISRIStemmer&, std::string_view word) {
  return mv::stem::isri_stem(word);
}

// Shares the ARLSTem pipeline with arlstem2_stem; the two differ only in which verb-affix tables
// that pipeline uses.
std::string arlstem_stem(const ARLSTem&, std::string_view token) {
  return mv::stem::arlstem_stem(token);
}

// Uses the larger verb-prefix letter set and verb-suffix table of the second variant.
std::string arlstem2_stem(const ARLSTem2&, std::string_view token) {
  return mv::stem::arlstem2_stem(token);
}

}  // namespace

// Builds a class with a no-argument constructor and a single stem method; the same shape is used
// by both other stemmer classes below.
PyObject* isri_stemmer_type() {
  return Class<ISRIStemmer>(
             "ISRIStemmer",
             "Light stemmer for Arabic written in Latin letters.\n\n"
             "Each ASCII letter stands for one Arabic letter and the article is written \"al\". "
             "The word is trimmed of Unicode whitespace and lower-cased; then the article, one "
             "prefix letter (b, f, l, n, s, t, w, y) and one pronoun or plural ending are "
             "stripped while enough of the word remains. Lengths are counted in UTF-8 bytes, so "
             "text in Arabic script is only trimmed and lower-cased.")
      .init<&make_empty<ISRIStemmer>>({})
      .method<&isri_stem>("stem", {{"word"}},
                          "Return the stem of `word`.\n\n"
                          "ISRIStemmer().stem(\"wktbwn\") returns \"ktb\".")
      .type();
}

// The docstring's example removes the prefix and keeps the four-letter stem; an empty token
// returns an empty string before any table is consulted.
PyObject* arlstem_type() {
  return Class<ARLSTem>(
             "ARLSTem",
             "ARLSTem light stemmer for Arabic script.\n\n"
             "Normalises the word (drops diacritics, unifies alef forms, maps teh marbuta to heh "
             "and alef maksura to yeh), then removes one prefix, one suffix and a plural ending "
             "or broken-plural alef; words that lost no prefix also lose verb affixes. Lengths "
             "are counted in characters and every removal leaves at least two.")
      .init<&make_empty<ARLSTem>>({})
      .method<&arlstem_stem>("stem", {{"token"}},
                             "Return the stem of `token` (\"\" for \"\").\n\n"
                             "ARLSTem().stem(\"\u0648\u0627\u0644\u0643\u062A\u0627\u0628\") "
                             "returns \"\u0643\u062A\u0627\u0628\".")
      .type();
}

// Differs from arlstem_type only in name, docstring and the stem function bound.
PyObject* arlstem2_type() {
  return Class<ARLSTem2>(
             "ARLSTem2",
             "ARLSTem2 light stemmer for Arabic script.\n\n"
             "The ARLSTem pipeline with a larger verb-prefix set and a larger verb-suffix table "
             "(adding the object pronouns of the verb).")
      .init<&make_empty<ARLSTem2>>({})
      .method<&arlstem2_stem>("stem", {{"token"}},
                              "Return the stem of `token` (\"\" for \"\").\n\n"
                              "ARLSTem2().stem(\"\u0643\u062A\u0628\u0647\u0645\u064A\") "
                              "returns \"\u0643\u062A\u0628\".")
      .type();
}

}  // namespace mv::py
