// Factories for every Python-visible class and function, one per registration row.
//
// Each subsystem's binding file defines its factories here declared; the one registration table
// in registry.cpp lists them in the module's order.
#pragma once

#include <Python.h>

namespace mv::py {

// Class factories return a new reference to the type object (created once per process).
// Function factories return the function's definition, which lives for the process.

// tokenize/simple_py.cpp
PyObject* space_tokenizer_type();
PyObject* tab_tokenizer_type();
PyObject* line_tokenizer_type();
PyObject* char_tokenizer_type();
PyObject* whitespace_tokenizer_type();
PyObject* word_punct_tokenizer_type();
PyObject* blankline_tokenizer_type();

// tokenize/regexp_py.cpp
PyObject* regexp_tokenizer_type();

// tokenize/treebank_py.cpp, tokenize/lexer_py.cpp
PyObject* treebank_word_tokenizer_type();
PyObject* treebank_word_detokenizer_type();
const PyMethodDef* sent_tokenize_function();
const PyMethodDef* word_tokenize_function();
const PyMethodDef* veltra_word_tokenize_function();

// corpus/corpus_py.cpp
const PyMethodDef* find_function();
PyObject* plaintext_corpus_reader_type();

// probability/probability_py.cpp
PyObject* freq_dist_type();
PyObject* conditional_freq_dist_type();
PyObject* mle_prob_dist_type();
PyObject* laplace_prob_dist_type();

// stem/porter_py.cpp, stem/lancaster_py.cpp
PyObject* porter_stemmer_type();
PyObject* lancaster_stemmer_type();

// stem/arabic_py.cpp
PyObject* isri_stemmer_type();
PyObject* arlstem_type();
PyObject* arlstem2_type();

// stem/stemmers_py.cpp
PyObject* snowball_stemmer_type();
PyObject* cistem_type();
PyObject* rslp_stemmer_type();
PyObject* regexp_stemmer_type();

// stem/wordnet_py.cpp
PyObject* wordnet_lemmatizer_type();

// metrics/metrics_py.cpp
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

// translate/bleu_py.cpp
const PyMethodDef* bleu_score_function();
const PyMethodDef* corpus_bleu_function();
// tag/tag_py.cpp
PyObject* perceptron_tagger_type();
PyObject* default_tagger_type();
PyObject* unigram_tagger_type();
PyObject* bigram_tagger_type();
PyObject* trigram_tagger_type();
PyObject* affix_tagger_type();
PyObject* regexp_tagger_type();
PyObject* tnt_type();
PyObject* hidden_markov_model_tagger_type();
// tokenize/sexpr_mwe_py.cpp, punkt_py.cpp, tweet_toktok_py.cpp, texttiling_py.cpp
PyObject* tweet_tokenizer_type();
PyObject* punkt_sentence_tokenizer_type();
PyObject* sexpr_tokenizer_type();
PyObject* toktok_tokenizer_type();
PyObject* mwe_tokenizer_type();
PyObject* text_tiling_tokenizer_type();

// sentiment/sentiment_py.cpp
PyObject* sentiment_intensity_analyzer_type();

// chat/chat_py.cpp
PyObject* chat_type();

// frame/selftest_py.cpp
const PyMethodDef* selftest_function();
const PyMethodDef* convert_probe_function();
// tree/tree_py.cpp, parse/parse_py.cpp, chunk/chunk_py.cpp, ccg/ccg_py.cpp
PyObject* tree_type();
PyObject* cfg_type();
PyObject* earley_chart_parser_type();
PyObject* regexp_parser_type();
PyObject* category_type();
const PyMethodDef* category_from_string_function();
PyObject* ccg_chart_parser_type();
PyObject* ccg_lexicon_type();
// classify/classify_py.cpp
PyObject* naive_bayes_classifier_type();
PyObject* maxent_classifier_type();

// langid/textcat_py.cpp
PyObject* text_cat_type();

// cluster/kmeans_py.cpp
PyObject* kmeans_clusterer_type();
// inference/inference_py.cpp
PyObject* prover_result_type();
PyObject* tableau_prover_type();
PyObject* resolution_prover_type();

// drt/drt_py.cpp
PyObject* discourse_thread_type();
const PyMethodDef* parse_drs_function();
const PyMethodDef* drs_to_fol_function();

// logic/reasoners_py.cpp
PyObject* default_rule_type();
PyObject* default_reasoner_type();
PyObject* closed_world_reasoner_type();

// logic/logic_py.cpp
const PyMethodDef* fromstring_function();
const PyMethodDef* simplify_function();
const PyMethodDef* evaluate_formula_function();
// frame/module.cpp: adds every row of the registration table to module, in order (the
// module's execution step). 0 on success, -1 with the exception set.
int exec_registry(PyObject* module);
// lm/lm_py.cpp
PyObject* mle_type();
PyObject* lidstone_type();
PyObject* laplace_type();
PyObject* kneser_ney_interpolated_type();
PyObject* witten_bell_interpolated_type();
PyObject* stupid_backoff_type();

// collocations/collocations_py.cpp
PyObject* bigram_assoc_measures_type();
PyObject* bigram_collocation_finder_type();
PyObject* trigram_collocation_finder_type();
PyObject* quadgram_collocation_finder_type();

// frame/selftest_py.cpp
const PyMethodDef* selftest_function();
const PyMethodDef* convert_probe_function();

}  // namespace mv::py
