// The one registration table of every class and function, and the step that adds them to a
// module in order.
#include <Python.h>

#include <string_view>

#include "frame/frame.hpp"
#include "base/interrupt.hpp"
#include "frame/registry.hpp"

namespace mv::py {
namespace {

// Each row names one module attribute and how to make it. Every row of kRegistry sets exactly one
// of the two factory pointers, and exec_registry tests type first, so a row with type set is added
// as a class.
struct Row {
  const char* name;
  // Returns a new reference, which exec_registry releases once the module holds its own.
  PyObject* (*type)();             // a class row
  // Returns a definition that exec_registry turns into a builtin function, with the module as its
  // self.
  const PyMethodDef* (*function)();  // a function row
};

// The module's names in registration order.
const Row kRegistry[] = {
    {"SpaceTokenizer", &space_tokenizer_type, nullptr},
    {"TabTokenizer", &tab_tokenizer_type, nullptr},
    {"LineTokenizer", &line_tokenizer_type, nullptr},
    {"CharTokenizer", &char_tokenizer_type, nullptr},
    {"RegexpTokenizer", &regexp_tokenizer_type, nullptr},
    {"WhitespaceTokenizer", &whitespace_tokenizer_type, nullptr},
    {"WordPunctTokenizer", &word_punct_tokenizer_type, nullptr},
    {"BlanklineTokenizer", &blankline_tokenizer_type, nullptr},
    {"TreebankWordTokenizer", &treebank_word_tokenizer_type, nullptr},
    {"TreebankWordDetokenizer", &treebank_word_detokenizer_type, nullptr},
    {"TweetTokenizer", &tweet_tokenizer_type, nullptr},
    {"PunktSentenceTokenizer", &punkt_sentence_tokenizer_type, nullptr},
    {"SExprTokenizer", &sexpr_tokenizer_type, nullptr},
    {"ToktokTokenizer", &toktok_tokenizer_type, nullptr},
    {"MWETokenizer", &mwe_tokenizer_type, nullptr},
    {"TextTilingTokenizer", &text_tiling_tokenizer_type, nullptr},
    {"sent_tokenize", nullptr, &sent_tokenize_function},
    {"word_tokenize", nullptr, &word_tokenize_function},
    {"veltra_word_tokenize", nullptr, &veltra_word_tokenize_function},
    {"SnowballStemmer", &snowball_stemmer_type, nullptr},
    {"PorterStemmer", &porter_stemmer_type, nullptr},
    {"LancasterStemmer", &lancaster_stemmer_type, nullptr},
    {"ISRIStemmer", &isri_stemmer_type, nullptr},
    {"Cistem", &cistem_type, nullptr},
    {"RSLPStemmer", &rslp_stemmer_type, nullptr},
    {"RegexpStemmer", &regexp_stemmer_type, nullptr},
    {"WordNetLemmatizer", &wordnet_lemmatizer_type, nullptr},
    {"ARLSTem", &arlstem_type, nullptr},
    {"ARLSTem2", &arlstem2_type, nullptr},
    {"find", nullptr, &find_function},
    {"PerceptronTagger", &perceptron_tagger_type, nullptr},
    {"DefaultTagger", &default_tagger_type, nullptr},
    {"UnigramTagger", &unigram_tagger_type, nullptr},
    {"BigramTagger", &bigram_tagger_type, nullptr},
    {"TrigramTagger", &trigram_tagger_type, nullptr},
    {"AffixTagger", &affix_tagger_type, nullptr},
    {"RegexpTagger", &regexp_tagger_type, nullptr},
    {"TnT", &tnt_type, nullptr},
    {"HiddenMarkovModelTagger", &hidden_markov_model_tagger_type, nullptr},
    {"FreqDist", &freq_dist_type, nullptr},
    {"ConditionalFreqDist", &conditional_freq_dist_type, nullptr},
    {"MLEProbDist", &mle_prob_dist_type, nullptr},
    {"LaplaceProbDist", &laplace_prob_dist_type, nullptr},
    {"edit_distance", nullptr, &edit_distance_function},
    {"jaro_similarity", nullptr, &jaro_similarity_function},
    {"jaro_winkler_similarity", nullptr, &jaro_winkler_similarity_function},
    {"dice_similarity", nullptr, &dice_similarity_function},
    {"precision", nullptr, &precision_function},
    {"recall", nullptr, &recall_function},
    {"f_measure", nullptr, &f_measure_function},
    {"jaccard_distance", nullptr, &jaccard_distance_function},
    {"binary_distance", nullptr, &binary_distance_function},
    {"masi_distance", nullptr, &masi_distance_function},
    {"windowdiff", nullptr, &windowdiff_function},
    {"pk", nullptr, &pk_function},
    {"BigramAssocMeasures", &bigram_assoc_measures_type, nullptr},
    {"kappa", nullptr, &kappa_function},
    {"pi", nullptr, &pi_function},
    {"alpha", nullptr, &alpha_function},
    {"spearman", nullptr, &spearman_function},
    {"MLE", &mle_type, nullptr},
    {"Lidstone", &lidstone_type, nullptr},
    {"Laplace", &laplace_type, nullptr},
    {"KneserNeyInterpolated", &kneser_ney_interpolated_type, nullptr},
    {"WittenBellInterpolated", &witten_bell_interpolated_type, nullptr},
    {"StupidBackoff", &stupid_backoff_type, nullptr},
    {"NaiveBayesClassifier", &naive_bayes_classifier_type, nullptr},
    {"TextCat", &text_cat_type, nullptr},
    {"MaxentClassifier", &maxent_classifier_type, nullptr},
    {"BigramCollocationFinder", &bigram_collocation_finder_type, nullptr},
    {"TrigramCollocationFinder", &trigram_collocation_finder_type, nullptr},
    {"QuadgramCollocationFinder", &quadgram_collocation_finder_type, nullptr},
    {"SentimentIntensityAnalyzer", &sentiment_intensity_analyzer_type, nullptr},
    {"bleu_score", nullptr, &bleu_score_function},
    {"corpus_bleu", nullptr, &corpus_bleu_function},
    {"RegexpParser", &regexp_parser_type, nullptr},
    {"Category", &category_type, nullptr},
    {"from_string", nullptr, &category_from_string_function},
    {"CCGChartParser", &ccg_chart_parser_type, nullptr},
    {"CCGLexicon", &ccg_lexicon_type, nullptr},
    {"ProverResult", &prover_result_type, nullptr},
    {"TableauProver", &tableau_prover_type, nullptr},
    {"ResolutionProver", &resolution_prover_type, nullptr},
    {"DiscourseThread", &discourse_thread_type, nullptr},
    {"DefaultRule", &default_rule_type, nullptr},
    {"DefaultReasoner", &default_reasoner_type, nullptr},
    {"ClosedWorldReasoner", &closed_world_reasoner_type, nullptr},
    {"parse_drs", nullptr, &parse_drs_function},
    {"drs_to_fol", nullptr, &drs_to_fol_function},
    {"Chat", &chat_type, nullptr},
    {"KMeansClusterer", &kmeans_clusterer_type, nullptr},
    {"PlaintextCorpusReader", &plaintext_corpus_reader_type, nullptr},
    {"Tree", &tree_type, nullptr},
    {"CFG", &cfg_type, nullptr},
    {"EarleyChartParser", &earley_chart_parser_type, nullptr},
    {"fromstring", nullptr, &fromstring_function},
    {"simplify", nullptr, &simplify_function},
    {"evaluate_formula", nullptr, &evaluate_formula_function},
};

}  // namespace

// Adds rows one by one in table order, and the first failure stops the loop. Names from earlier
// rows stay on the module, -1 is returned and a Python exception is set.
int exec_registry(PyObject* module) {
  // A non-module argument is rejected before any process-wide set-up or table work runs.
  if (!PyModule_Check(module)) {
    raise_not_instance(module, "module");
    return -1;
  }
  // Both process-wide set-up steps run before the first row, so every factory called below runs
  // after them.
  if (!init_ascii_chars()) return -1;
  set_interrupt_poll(&poll_signals);
  // This is a new reference. It is passed to each function row as its __module__ value and
  // released on every exit path below.
  PyObject* module_name = PyModule_GetNameObject(module);
  if (!module_name) return -1;
  for (const Row& row : kRegistry) {
    PyObject* obj = nullptr;
    if (row.type) {
      obj = row.type();
      // This keeps the rule that -1 always comes with an exception. A factory that returns null
      // without raising gets a RuntimeError naming its row, e.g. "failed to create type object for
      // `Tree`".
      if (!obj && !PyErr_Occurred()) {
        PyErr_Format(PyExc_RuntimeError, "failed to create type object for `%s`", row.name);
      }
    } else {
      // The module becomes the function's self and module_name its __module__. The const_cast only
      // fits the C API signature, which takes a non-const definition.
      obj = PyCFunction_NewEx(const_cast<PyMethodDef*>(row.function()), module, module_name);
    }
    // PyModule_AddObjectRef adds its own reference instead of taking obj's, so obj is released
    // both here on failure and below on success. Py_XDECREF also covers a null obj.
    if (!obj || PyModule_AddObjectRef(module, row.name, obj) < 0) {
      Py_XDECREF(obj);
      Py_DECREF(module_name);
      return -1;
    }
    // Drops the local reference, leaving the module's own reference in place.
    Py_DECREF(obj);
  }
  Py_DECREF(module_name);
  return 0;
}

}  // namespace mv::py
