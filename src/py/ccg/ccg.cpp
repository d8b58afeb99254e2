// Python classes Category, CCGLexicon and CCGChartParser, and the function from_string.
#include <string>
#include <tuple>
#include <utility>

#include "ccg/category.hpp"
#include "ccg/chart.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

using mv::ccg::Category;
using mv::ccg::CcgChartParser;
using mv::ccg::Lexicon;

// A category or lexicon result becomes a new instance.
template <>
struct Caster<Category> : Caster<New<Category>> {
  // make_instance moves the category into a new Python object, so each category a bound function
  // returns reaches Python as a new Category instance.
  static PyObject* cast(Category c) { return make_instance(std::move(c)); }
};
// Lexicon results, such as the one lexicon_new builds and the one in parser_args' tuple, become
// new CCGLexicon objects in the same way.
template <>
struct Caster<Lexicon> : Caster<New<Lexicon>> {
  static PyObject* cast(Lexicon l) { return make_instance(std::move(l)); }
};

namespace {

// The shift drops the lowest bit of the category's hash, so the value handed to Python always has
// its top bit clear; equal categories still hash equal, as __eq__ requires.
size_t category_hash(const Category& c) { return c.hash() >> 1; }

// A category has no constructor: it pickles as from_string(its slash notation).
Result<PyObject*> category_reduce(const Category& c) {
  // from_string is looked up on the module at call time, so the pickle refers to the module-level
  // function. Each later step runs only if the one before it succeeded. A null at any point
  // returns already_raised with the exception the failing call set. Owned releases module, fn and
  // text on every path, and "O" in Py_BuildValue takes its own references, so the tuple
  // (from_string, (text,)) outlives them.
  Owned module(PyImport_ImportModule("morvane._velkor"));
  if (!module) return already_raised();
  Owned fn(PyObject_GetAttrString(module.get(), "from_string"));
  Owned text(fn ? to_py(c.to_string()) : nullptr);
  PyObject* out = text ? Py_BuildValue("(O(O))", fn.get(), text.get()) : nullptr;
  if (!out) return already_raised();
  return out;
}

using EntryArgs = std::vector<std::pair<std::string_view, std::string_view>>;

// With entries left as None the lexicon stays empty. Otherwise the pairs are added in order, and
// the first add that fails, such as one with an unreadable category string, returns its error and
// drops the partly built lexicon.
Result<Lexicon> lexicon_new(std::optional<EntryArgs> entries) {
  Lexicon lex;
  if (entries) {
    for (const auto& [word, cat] : *entries) MV_RETURN_IF_ERROR(lex.add(word, cat));
  }
  return lex;
}

// lookup gives null for an unknown word, which becomes an empty list rather than an error. A known
// word's categories are copied out, so the Python list never points into the lexicon.
std::vector<Category> lexicon_lookup(const Lexicon& lex, std::string_view word) {
  const auto* cats = lex.lookup(word);
  return cats ? *cats : std::vector<Category>{};
}

// Each word keeps the order of lex.entries(), and its categories are rendered as slash-notation
// strings in their stored order.
std::vector<std::pair<std::string, std::vector<std::string>>> lexicon_entries(const Lexicon& lex) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& [word, cats] : lex.entries()) {
    std::vector<std::string> texts;
    for (const Category& c : cats) texts.push_back(c.to_string());
    out.emplace_back(word, std::move(texts));
  }
  return out;
}

// Constructor arguments that rebuild a lexicon: every (word, category) pair, by word.
std::tuple<std::optional<std::vector<std::pair<std::string, std::string>>>> lexicon_args(
    const Lexicon& lex) {
  // One pair per category lets lexicon_new replay the add calls in the same order, so each word's
  // list comes back in insertion order. For example, saw → [(S\NP)/NP, N] becomes ("saw",
  // "(S\NP)/NP"), ("saw", "N").
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [word, cats] : lex.entries()) {
    for (const Category& c : cats) pairs.emplace_back(word, c.to_string());
  }
  return {std::move(pairs)};
}

// lexicon must already be a CCGLexicon instance, and max_span defaults to 20 in the binding below.
CcgChartParser parser_new(Ref<Lexicon> lexicon, size_t max_span) {
  return CcgChartParser(*lexicon, max_span);
}

// A chart that passes one of its limits comes back as the Result's error, and the binding raises
// it; it is not a partial list.
Result<std::vector<std::string>> parser_parse(const CcgChartParser& p,
                                              std::vector<std::string_view> words) {
  return p.parse(words);
}

// Unpickling calls parser_new with these values, and the lexicon passes through Caster<Lexicon>
// into a new CCGLexicon.
std::tuple<Lexicon, size_t> parser_args(const CcgChartParser& p) {
  return {p.lexicon(), p.max_span()};
}

}  // namespace

PyObject* category_type() {
  // There is no init: Python gets categories only from from_string and other bound results, and
  // __reduce__ takes the place of a pickle argument tuple.
  return Class<Category>("Category",
                         "A CCG category: primitive (N, NP, S, PP) or functional (A/B, A\\B).")
             .method<&Category::is_primitive>("is_primitive", {},
                                              "Return True for a primitive category such as NP.")
             .method<&Category::is_functional>(
                 "is_functional", {}, "Return True for a functional category such as S\\NP.")
             .method<&category_reduce>(
                 "__reduce__", {},
                 "Return from_string and the slash notation that rebuild this "
                 "category.")
             .str<&Category::to_string>()
             .repr<&Category::to_string>()
             .eq < &Category::operator==>().hash<&category_hash>().type();
}

const PyMethodDef* category_from_string_function() {
  return function<&Category::parse>(
      "from_string", {{"s"}},
      "Read a CCG category in slash notation: (S\\NP)/NP; chains group to the right.");
}

PyObject* ccg_lexicon_type() {
  return Class<Lexicon>("CCGLexicon",
                        "A CCG lexicon: each word with its categories in the order added.")
      .init<&lexicon_new>({{"entries", "None"}})
      .method<&lexicon_lookup>("lookup", {{"word"}},
                               "Return copies of the word's categories, in insertion order.")
      .method<&Lexicon::add>("add", {{"word"}, {"cat_str"}},
                             "Append the category read from `cat_str` to the word's list.")
      .method<&lexicon_entries>("entries", {},
                                "Return (word, category strings) tuples sorted by word.")
      .pickle<&lexicon_args>()
      .type();
}

PyObject* ccg_chart_parser_type() {
  return Class<CcgChartParser>("CCGChartParser",
                               "The CCG chart parser, using CKY-style dynamic programming\n"
                               "with flat 3D array (span × start → edges) for O(1) cell access.")
      .init<&parser_new>({{"lexicon"}, {"max_span", 20}})
      .method<&parser_parse>("parse", {{"words"}},
                             "Return one derivation line per analysis of the whole sentence.\n\n"
                             "A chart that passes one of its limits (edges per cell and in all, "
                             "edge pairs tried, chart steps, bytes of categories built) raises "
                             "ValueError naming it; CKY tries (n^3 - n) / 6 split points for n "
                             "words, so sentences of more than about 1,000 words are refused.")
      .pickle<&parser_args>()
      .type();
}

}  // namespace mv::py
