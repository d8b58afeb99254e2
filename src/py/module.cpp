// The one registration table of every class and function, and the step that adds them to a
// module in order. Only this file knows every binding file's factories.
#include "py/module.hpp"

#include <Python.h>

#include <string_view>

#include "base/interrupt.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

// The factories each binding file exports: a class's returns a new reference to its type
// object (created once per process), a function's its definition (which lives for the process).
// py/tokenize/simple.cpp
PyObject* space_tokenizer_type();
PyObject* tab_tokenizer_type();
PyObject* line_tokenizer_type();
PyObject* char_tokenizer_type();
PyObject* whitespace_tokenizer_type();
PyObject* word_punct_tokenizer_type();
PyObject* blankline_tokenizer_type();

// py/tokenize/regexp.cpp
PyObject* regexp_tokenizer_type();

// py/tokenize/treebank.cpp
PyObject* treebank_word_tokenizer_type();
PyObject* treebank_word_detokenizer_type();
const PyMethodDef* sent_tokenize_function();
const PyMethodDef* word_tokenize_function();

// py/tokenize/lexer.cpp
const PyMethodDef* veltra_word_tokenize_function();

// py/corpus/corpus.cpp
const PyMethodDef* find_function();
PyObject* plaintext_corpus_reader_type();

// py/probability/probability.cpp
PyObject* freq_dist_type();
PyObject* conditional_freq_dist_type();
PyObject* mle_prob_dist_type();
PyObject* laplace_prob_dist_type();

// py/stem/stateless.cpp
PyObject* porter_stemmer_type();
PyObject* lancaster_stemmer_type();
PyObject* isri_stemmer_type();
PyObject* arlstem_type();
PyObject* arlstem2_type();
PyObject* cistem_type();
PyObject* rslp_stemmer_type();

// py/stem/stemmers.cpp
PyObject* snowball_stemmer_type();
PyObject* regexp_stemmer_type();

// py/stem/wordnet.cpp
PyObject* wordnet_lemmatizer_type();

// py/metrics/metrics.cpp
const PyMethodDef* edit_distance_function();
const PyMethodDef* jaro_similarity_function();
const PyMethodDef* jaro_winkler_similarity_function();
const PyMethodDef* dice_similarity_function();
const PyMethodDef* precision_function();
const PyMethodDef* recall_function();
const PyMethodDef* f_measure_function();
const PyMethodDef* jaccard_distance_function();
const PyMethodDef* binary_distance_function();
const PyMethodDef* masi_distance_function();
const PyMethodDef* windowdiff_function();
const PyMethodDef* pk_function();
const PyMethodDef* kappa_function();
const PyMethodDef* pi_function();
const PyMethodDef* alpha_function();
const PyMethodDef* spearman_function();

// py/translate/bleu.cpp
const PyMethodDef* bleu_score_function();
const PyMethodDef* corpus_bleu_function();

// py/tag/tag.cpp
PyObject* perceptron_tagger_type();
PyObject* default_tagger_type();
PyObject* unigram_tagger_type();
PyObject* bigram_tagger_type();
PyObject* trigram_tagger_type();
PyObject* affix_tagger_type();
PyObject* regexp_tagger_type();
PyObject* tnt_type();
PyObject* hidden_markov_model_tagger_type();

// py/tokenize/tweet_toktok.cpp
PyObject* tweet_tokenizer_type();
PyObject* toktok_tokenizer_type();

// py/tokenize/punkt.cpp
PyObject* punkt_sentence_tokenizer_type();

// py/tokenize/sexpr_mwe.cpp
PyObject* sexpr_tokenizer_type();
PyObject* mwe_tokenizer_type();

// py/tokenize/texttiling.cpp
PyObject* text_tiling_tokenizer_type();

// py/sentiment/sentiment.cpp
PyObject* sentiment_intensity_analyzer_type();

// py/chat/chat.cpp
PyObject* chat_type();

// py/tree/tree.cpp
PyObject* tree_type();

// py/parse/parse.cpp
PyObject* cfg_type();
PyObject* earley_chart_parser_type();

// py/chunk/chunk.cpp
PyObject* regexp_parser_type();

// py/ccg/ccg.cpp
PyObject* category_type();
const PyMethodDef* category_from_string_function();
PyObject* ccg_chart_parser_type();
PyObject* ccg_lexicon_type();

// py/classify/classify.cpp
PyObject* naive_bayes_classifier_type();
PyObject* maxent_classifier_type();

// py/langid/textcat.cpp
PyObject* text_cat_type();

// py/cluster/kmeans.cpp
PyObject* kmeans_clusterer_type();

// py/inference/inference.cpp
PyObject* prover_result_type();
PyObject* tableau_prover_type();
PyObject* resolution_prover_type();

// py/drt/drt.cpp
PyObject* discourse_thread_type();
const PyMethodDef* parse_drs_function();
const PyMethodDef* drs_to_fol_function();

// py/logic/reasoners.cpp
PyObject* default_rule_type();
PyObject* default_reasoner_type();
PyObject* closed_world_reasoner_type();

// py/logic/logic.cpp
const PyMethodDef* fromstring_function();
const PyMethodDef* simplify_function();
const PyMethodDef* evaluate_formula_function();

// py/lm/lm.cpp
PyObject* mle_type();
PyObject* lidstone_type();
PyObject* laplace_type();
PyObject* kneser_ney_interpolated_type();
PyObject* witten_bell_interpolated_type();
PyObject* stupid_backoff_type();

// py/lm/kneser_ney.cpp
PyObject* kneser_ney_lm_type();

// py/collocations/collocations.cpp
PyObject* bigram_assoc_measures_type();
PyObject* bigram_collocation_finder_type();
PyObject* trigram_collocation_finder_type();
PyObject* quadgram_collocation_finder_type();

namespace {

struct Row {
  const char* name;
  PyObject* (*type)();               // a class row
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
    // Additions after the table's 98 rows.
    {"KneserNeyLM", &kneser_ney_lm_type, nullptr},
};

}  // namespace

int exec_registry(PyObject* module) {
  if (!PyModule_Check(module)) {
    raise_not_instance(module, "module");
    return -1;
  }
  if (!init_ascii_chars()) return -1;
  set_interrupt_poll(&poll_signals);
  PyObject* module_name = PyModule_GetNameObject(module);
  if (!module_name) return -1;
  for (const Row& row : kRegistry) {
    PyObject* obj = nullptr;
    if (row.type) {
      obj = row.type();
      if (!obj && !PyErr_Occurred()) {
        raise(runtime_error(std::string("failed to create type object for `") + row.name + "`"));
      }
    } else {
      obj = PyCFunction_NewEx(const_cast<PyMethodDef*>(row.function()), module, module_name);
    }
    if (!obj || PyModule_AddObjectRef(module, row.name, obj) < 0) {
      Py_XDECREF(obj);
      Py_DECREF(module_name);
      return -1;
    }
    Py_DECREF(obj);
  }
  Py_DECREF(module_name);
  return 0;
}

}  // namespace mv::py
