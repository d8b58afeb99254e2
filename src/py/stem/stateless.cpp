// Python classes of the stemmers that hold no state: each is an empty record whose `stem`
// calls one core function. Instances pickle and print as their constructor call,
// `PorterStemmer()`.
#include <string>
#include <string_view>

#include "py/frame/frame.hpp"
#include "stem/arlstem.hpp"
#include "stem/cistem.hpp"
#include "stem/isri.hpp"
#include "stem/lancaster.hpp"
#include "stem/porter.hpp"
#include "stem/rslp.hpp"

namespace mv::py {

namespace {

// One distinct empty class per stemming function.
template <auto kStem>
struct Stemmer {};

// The instance argument is there only so the frame can bind this function as a method; Stemmer
// holds nothing, so the result depends on word and kStem alone.
template <auto kStem>
std::string stem_word(const Stemmer<kStem>&, std::string_view word) {
  // kStem is a compile-time function pointer, so each instantiation calls exactly one core stemmer
  // with no dispatch at run time.
  return kStem(word);
}

// Default doc of stem, used by the Porter and Lancaster classes; the other classes pass their own
// text.
constexpr const char* kStemDoc = "Return the stem of `word` as a new str.";

// Each kStem gives a distinct Stemmer type, so every Python class wraps its own C++ type even
// though all of them are empty. `word` is the Python parameter name of stem: the two ARLSTem
// classes pass {"token"}, so their keyword form is stem(token=...).
template <auto kStem>
PyObject* stemmer_type(const char* name, const char* doc, Param word = {"word"},
                       const char* stem_doc = kStemDoc) {
  // `.template` is required because Class<Stemmer<kStem>> depends on the template parameter;
  // init_default gives a constructor that takes no arguments.
  return Class<Stemmer<kStem>>(name, doc)
      .init_default()
      .template method<&stem_word<kStem>>("stem", {word}, stem_doc)
      .type();
}

}  // namespace

PyObject* porter_stemmer_type() {
  // Uses the default parameter name and doc of stem.
  return stemmer_type<&stem::porter_stem>(
      "PorterStemmer",
      "Stem English words with the five-step suffix-stripping scheme of Porter.\n\n"
      "Words are lower-cased first; words shorter than 3 bytes in UTF-8 are returned "
      "lower-cased and otherwise unchanged. Non-ASCII characters count as consonants.");
}

PyObject* lancaster_stemmer_type() {
  // Like Porter, keeps the defaults, so stem takes `word` and has the shared doc.
  return stemmer_type<&stem::lancaster_stem>(
      "LancasterStemmer",
      "Stem English words with the iterative Paice/Husk (Lancaster) rules.\n\n"
      "Words are lower-cased, measurement prefixes (kilo, micro, milli, intra, ultra, "
      "mega, nano, pico, pseudo) are cut, and the suffix rules keyed by the last letter "
      "are applied until one says stop or none fits.");
}

PyObject* cistem_type() {
  // Passes {"word"} explicitly only to reach the stem_doc argument, which comes after it.
  return stemmer_type<&stem::cistem_stem>(
      "Cistem",
      "A compact German stemmer: lower-cases the word, removes the \"ge\" prefix of longer "
      "words and at most one ending.",
      {"word"}, "Stem a single word.");
}

PyObject* rslp_stemmer_type() {
  // Same shape as Cistem: an explicit {"word"} so that its own short doc can follow.
  return stemmer_type<&stem::rslp_stem>(
      "RSLPStemmer",
      "A compact Portuguese stemmer: lower-cases the word and removes plural, feminine and a "
      "few verb endings.",
      {"word"}, "Stem a single word.");
}

PyObject* isri_stemmer_type() {
  return stemmer_type<&stem::isri_stem>(
      "ISRIStemmer",
      "Light stemmer for Arabic written in Latin letters.\n\n"
      "Each ASCII letter stands for one Arabic letter and the article is written \"al\". "
      "The word is trimmed of Unicode whitespace and lower-cased; then the article, one "
      "prefix letter (b, f, l, n, s, t, w, y) and one pronoun or plural ending are "
      "stripped while enough of the word remains. Lengths are counted in UTF-8 bytes, so "
      "text in Arabic script is only trimmed and lower-cased.",
      {"word"},
      "Return the stem of `word`.\n\n"
      "ISRIStemmer().stem(\"wktbwn\") returns \"ktb\".");
}

PyObject* arlstem_type() {
  return stemmer_type<&stem::arlstem_stem>(
      "ARLSTem",
      "ARLSTem light stemmer for Arabic script.\n\n"
      "Normalises the word (drops diacritics, unifies alef forms, maps teh marbuta to heh "
      "and alef maksura to yeh), then removes one prefix, one suffix and a plural ending "
      "or broken-plural alef; words that lost no prefix also lose verb affixes. Lengths "
      "are counted in characters and every removal leaves at least two.",
      {"token"},
      "Return the stem of `token` (\"\" for \"\").\n\n"
      "ARLSTem().stem(\"\u0648\u0627\u0644\u0643\u062A\u0627\u0628\") "
      "returns \"\u0643\u062A\u0627\u0628\".");
}

PyObject* arlstem2_type() {
  // Shares the token parameter name with ARLSTem; only the core function and the docs differ.
  return stemmer_type<&stem::arlstem2_stem>(
      "ARLSTem2",
      "ARLSTem2 light stemmer for Arabic script.\n\n"
      "The ARLSTem pipeline with a larger verb-prefix set and a larger verb-suffix table "
      "(adding the object pronouns of the verb).",
      {"token"},
      "Return the stem of `token` (\"\" for \"\").\n\n"
      "ARLSTem2().stem(\"\u0643\u062A\u0628\u0647\u0645\u064A\") "
      "returns \"\u0643\u062A\u0628\".");
}

}  // namespace mv::py
