// The one registration table of every class and function, and the step that adds them to a
// module in order. Only this file knows every binding file's factories.
#include "py/module.hpp"

#include <Python.h>

#include <string_view>

#include "base/interrupt.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

// The module's names in registration order. Each row names the Python name and the prefix of the
// factory that its binding file exports: a class's `<prefix>_type()` returns a new reference to
// its type object (created once per process), a function's `<prefix>_function()` its definition
// (which lives for the process).
#define MV_ROWS(CLASS, FUNCTION)                                  \
  CLASS(SpaceTokenizer, space_tokenizer)                          \
  CLASS(TabTokenizer, tab_tokenizer)                              \
  CLASS(LineTokenizer, line_tokenizer)                            \
  CLASS(CharTokenizer, char_tokenizer)                            \
  CLASS(RegexpTokenizer, regexp_tokenizer)                        \
  CLASS(WhitespaceTokenizer, whitespace_tokenizer)                \
  CLASS(WordPunctTokenizer, word_punct_tokenizer)                 \
  CLASS(BlanklineTokenizer, blankline_tokenizer)                  \
  CLASS(TreebankWordTokenizer, treebank_word_tokenizer)           \
  CLASS(TreebankWordDetokenizer, treebank_word_detokenizer)       \
  CLASS(TweetTokenizer, tweet_tokenizer)                          \
  CLASS(PunktSentenceTokenizer, punkt_sentence_tokenizer)         \
  CLASS(SExprTokenizer, sexpr_tokenizer)                          \
  CLASS(ToktokTokenizer, toktok_tokenizer)                        \
  CLASS(MWETokenizer, mwe_tokenizer)                              \
  CLASS(TextTilingTokenizer, text_tiling_tokenizer)               \
  FUNCTION(sent_tokenize, sent_tokenize)                          \
  FUNCTION(word_tokenize, word_tokenize)                          \
  FUNCTION(veltra_word_tokenize, veltra_word_tokenize)            \
  CLASS(SnowballStemmer, snowball_stemmer)                        \
  CLASS(PorterStemmer, porter_stemmer)                            \
  CLASS(LancasterStemmer, lancaster_stemmer)                      \
  CLASS(ISRIStemmer, isri_stemmer)                                \
  CLASS(Cistem, cistem)                                           \
  CLASS(RSLPStemmer, rslp_stemmer)                                \
  CLASS(RegexpStemmer, regexp_stemmer)                            \
  CLASS(WordNetLemmatizer, wordnet_lemmatizer)                    \
  CLASS(ARLSTem, arlstem)                                         \
  CLASS(ARLSTem2, arlstem2)                                       \
  FUNCTION(find, find)                                            \
  CLASS(PerceptronTagger, perceptron_tagger)                      \
  CLASS(DefaultTagger, default_tagger)                            \
  CLASS(UnigramTagger, unigram_tagger)                            \
  CLASS(BigramTagger, bigram_tagger)                              \
  CLASS(TrigramTagger, trigram_tagger)                            \
  CLASS(AffixTagger, affix_tagger)                                \
  CLASS(RegexpTagger, regexp_tagger)                              \
  CLASS(TnT, tnt)                                                 \
  CLASS(HiddenMarkovModelTagger, hidden_markov_model_tagger)      \
  CLASS(FreqDist, freq_dist)                                      \
  CLASS(ConditionalFreqDist, conditional_freq_dist)               \
  CLASS(MLEProbDist, mle_prob_dist)                               \
  CLASS(LaplaceProbDist, laplace_prob_dist)                       \
  FUNCTION(edit_distance, edit_distance)                          \
  FUNCTION(jaro_similarity, jaro_similarity)                      \
  FUNCTION(jaro_winkler_similarity, jaro_winkler_similarity)      \
  FUNCTION(dice_similarity, dice_similarity)                      \
  FUNCTION(precision, precision)                                  \
  FUNCTION(recall, recall)                                        \
  FUNCTION(f_measure, f_measure)                                  \
  FUNCTION(jaccard_distance, jaccard_distance)                    \
  FUNCTION(binary_distance, binary_distance)                      \
  FUNCTION(masi_distance, masi_distance)                          \
  FUNCTION(windowdiff, windowdiff)                                \
  FUNCTION(pk, pk)                                                \
  CLASS(BigramAssocMeasures, bigram_assoc_measures)               \
  FUNCTION(kappa, kappa)                                          \
  FUNCTION(pi, pi)                                                \
  FUNCTION(alpha, alpha)                                          \
  FUNCTION(spearman, spearman)                                    \
  CLASS(MLE, mle)                                                 \
  CLASS(Lidstone, lidstone)                                       \
  CLASS(Laplace, laplace)                                         \
  CLASS(KneserNeyInterpolated, kneser_ney_interpolated)           \
  CLASS(WittenBellInterpolated, witten_bell_interpolated)         \
  CLASS(StupidBackoff, stupid_backoff)                            \
  CLASS(NaiveBayesClassifier, naive_bayes_classifier)             \
  CLASS(TextCat, text_cat)                                        \
  CLASS(MaxentClassifier, maxent_classifier)                      \
  CLASS(BigramCollocationFinder, bigram_collocation_finder)       \
  CLASS(TrigramCollocationFinder, trigram_collocation_finder)     \
  CLASS(QuadgramCollocationFinder, quadgram_collocation_finder)   \
  CLASS(SentimentIntensityAnalyzer, sentiment_intensity_analyzer) \
  FUNCTION(bleu_score, bleu_score)                                \
  FUNCTION(corpus_bleu, corpus_bleu)                              \
  CLASS(RegexpParser, regexp_parser)                              \
  CLASS(Category, category)                                       \
  FUNCTION(from_string, category_from_string)                     \
  CLASS(CCGChartParser, ccg_chart_parser)                         \
  CLASS(CCGLexicon, ccg_lexicon)                                  \
  CLASS(ProverResult, prover_result)                              \
  CLASS(TableauProver, tableau_prover)                            \
  CLASS(ResolutionProver, resolution_prover)                      \
  CLASS(DiscourseThread, discourse_thread)                        \
  CLASS(DefaultRule, default_rule)                                \
  CLASS(DefaultReasoner, default_reasoner)                        \
  CLASS(ClosedWorldReasoner, closed_world_reasoner)               \
  FUNCTION(parse_drs, parse_drs)                                  \
  FUNCTION(drs_to_fol, drs_to_fol)                                \
  CLASS(Chat, chat)                                               \
  CLASS(KMeansClusterer, kmeans_clusterer)                        \
  CLASS(PlaintextCorpusReader, plaintext_corpus_reader)           \
  CLASS(Tree, tree)                                               \
  CLASS(CFG, cfg)                                                 \
  CLASS(EarleyChartParser, earley_chart_parser)                   \
  FUNCTION(fromstring, fromstring)                                \
  FUNCTION(simplify, simplify)                                    \
  FUNCTION(evaluate_formula, evaluate_formula)                    \
  CLASS(KneserNeyLM, kneser_ney_lm)                               \
  FUNCTION(read_conllu, read_conllu)                              \
  CLASS(SentenceStream, sentence_stream)                          \
  FUNCTION(krippendorff_alpha, krippendorff_alpha)                \
  FUNCTION(fleiss_kappa, fleiss_kappa)                            \
  FUNCTION(cohen_kappa, cohen_kappa)                              \
  FUNCTION(_char_spans, char_spans)

// Expands each class row into a declaration of its binding file's factory, so this file needs no
// header from any binding file; for example CLASS(FreqDist, freq_dist) declares `PyObject*
// freq_dist_type();`.
#define MV_DECLARE_CLASS(name, prefix) PyObject* prefix##_type();
// The prefix of a function row can differ from its Python name: FUNCTION(from_string,
// category_from_string) declares `category_from_string_function()` but registers the attribute
// "from_string".
#define MV_DECLARE_FUNCTION(name, prefix) const PyMethodDef* prefix##_function();
// The same row list feeds both these declarations and the table below, so the declarations and the
// registered entries cannot drift apart when a row is added or removed.
MV_ROWS(MV_DECLARE_CLASS, MV_DECLARE_FUNCTION)

namespace {

// One registration entry, built only by the two row macros below, which set exactly one of the two
// factory pointers; exec_registry tests `type` first, so a non-null `type` makes the row a class.
struct Row {
  // The row's first macro argument turned into a string literal by `#name`, so the pointer stays
  // valid for the whole program.
  const char* name;
  // Returns a new reference, or null on failure.
  PyObject* (*type)();               // a class row
  // Returns a definition that must outlive every function object made from it, since
  // PyCFunction_NewEx keeps only a pointer to it.
  const PyMethodDef* (*function)();  // a function row
};

// For example CLASS(TnT, tnt) becomes {"TnT", &tnt_type, nullptr}.
#define MV_CLASS_ROW(name, prefix) {#name, &prefix##_type, nullptr},
// Leaving `type` null is what sends exec_registry to its function branch.
#define MV_FUNCTION_ROW(name, prefix) {#name, nullptr, &prefix##_function},
// The array keeps the MV_ROWS order, and exec_registry walks it front to back, so the module's
// attributes are added in that order.
const Row kRegistry[] = {MV_ROWS(MV_CLASS_ROW, MV_FUNCTION_ROW)};

}  // namespace

// Returns 0 once every row is on the module, or -1 with a Python exception set at the first
// failure; the rows added before that failure stay on the module.
int exec_registry(PyObject* module) {
  // Checked before PyModule_GetNameObject and PyModule_AddObjectRef are used on the argument.
  if (!PyModule_Check(module)) {
    raise_not_instance(module, "module");
    return -1;
  }
  // Runs before any factory is called; a false result ends execution with -1 before any row is
  // added.
  if (!init_ascii_chars()) return -1;
  // Installed before any row is added; a repeated execution installs the same pointer again.
  set_interrupt_poll(&poll_signals);
  // A new reference, passed as each function's module name; every return below must release it.
  PyObject* module_name = PyModule_GetNameObject(module);
  // PyModule_GetNameObject sets the exception itself when it fails, so returning -1 is enough.
  if (!module_name) return -1;
  for (const Row& row : kRegistry) {
    PyObject* obj = nullptr;
    // A class row: the factory's new reference becomes obj.
    if (row.type) {
      obj = row.type();
      // A factory that returns null without setting an exception would make this function return
      // -1 with no exception, which the interpreter turns into a SystemError; this raises an error
      // that names the row instead.
      if (!obj && !PyErr_Occurred()) {
        raise(runtime_error(std::string("failed to create type object for `") + row.name + "`"));
      }
    } else {
      // The module becomes the function's self and module_name its __module__; the const_cast is
      // needed only because the C API takes a non-const PyMethodDef pointer.
      obj = PyCFunction_NewEx(const_cast<PyMethodDef*>(row.function()), module, module_name);
    }
    // When obj is null the add is skipped by short-circuit. PyModule_AddObjectRef takes its own
    // reference and leaves obj's alone, so both kinds of failure release references the same way.
    if (!obj || PyModule_AddObjectRef(module, row.name, obj) < 0) {
      // XDECREF rather than DECREF, because obj is null when creating it failed.
      Py_XDECREF(obj);
      Py_DECREF(module_name);
      return -1;
    }
    // Drops this function's reference; the module's attribute now keeps the object alive.
    Py_DECREF(obj);
  }
  // Released only after the loop, because every function row uses it.
  Py_DECREF(module_name);
  return 0;
}

}  // namespace mv::py
