// Python classes of the classifiers: NaiveBayesClassifier and MaxentClassifier.
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "base/interrupt.hpp"
#include "classify/maxent.hpp"
#include "classify/naivebayes.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

using mv::classify::Feature;
using mv::classify::MaxentClassifier;
using mv::classify::MaxentTrainingSet;
using mv::classify::NaiveBayesClassifier;
using mv::classify::NaiveBayesTrainingSet;

using Features = absl::InlinedVector<Feature, 16>;

// Reads the (name, value) str pairs of a feature dict in its iteration order. The views borrow
// the dict's strings, which stay alive for the call: nothing here runs Python code, so the
// dict cannot change while it is walked. On failure the conversion error carries the note
// naming `param`.
bool load_str_features(PyObject* dict, Features& out, const char* param) {
  if (!PyDict_Check(dict)) {
    raise_not_instance(dict, "dict");
    add_argument_note(param);
    return false;
  }
  out.clear();
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    std::string_view k, v;
    if (!load_str(key, k) || !load_str(value, v)) {
      add_argument_note(param);
      return false;
    }
    out.emplace_back(k, v);
  }
  return true;
}

// Checks one training item's shape, in the order item access meets the faults, and returns its
// dict and label (borrowed).
Result<std::pair<PyObject*, std::string_view>> training_item(PyObject* item) {
  if (!PyTuple_Check(item)) return value_error("Expected (features_dict, label) tuples");
  const Py_ssize_t size = PyTuple_Size(item);
  if (size < 1) return index_error("tuple index out of range");
  PyObject* dict = PyTuple_GetItem(item, 0);
  if (!PyDict_Check(dict)) return value_error("Expected dict as first element");
  if (size < 2) return index_error("tuple index out of range");
  PyObject* label = PyTuple_GetItem(item, 1);
  if (!PyUnicode_Check(label)) return value_error("Expected string label as second element");
  std::string_view text;
  if (!load_str(label, text)) {  // lone surrogates
    add_argument_note("labeled_featuresets");
    return already_raised();
  }
  return std::pair<PyObject*, std::string_view>{dict, text};
}

bool check_list(PyObject* o, const char* param) {
  if (PyList_Check(o)) return true;
  raise_not_instance(o, "list");
  add_argument_note(param);
  return false;
}

// {label: probability}, in label order.
using Probabilities = std::map<std::string_view, double>;

Probabilities probability_map(const std::vector<std::pair<std::string_view, double>>& rows) {
  return Probabilities(rows.begin(), rows.end());
}

// Stub types of the parameters read by hand.
constexpr const char* kFeatureSetsType = "list[tuple[dict[str, str], str]]";
constexpr const char* kFeaturesType = "dict[str, str]";

// ---------------------------------------------------------------------------------------------
// NaiveBayesClassifier

NaiveBayesClassifier nb_new() { return {}; }

Result<void> nb_train(NaiveBayesClassifier& nb, PyObject* labeled_featuresets,
                      std::optional<double> alpha) {
  if (!check_list(labeled_featuresets, "labeled_featuresets")) return already_raised();
  // Conversion interns every label, name and value while the list is read; the counting and
  // the tables that follow need no Python object, so they run with the lock released.
  auto set = std::make_unique<NaiveBayesTrainingSet>();
  const Py_ssize_t n = PyList_Size(labeled_featuresets);
  InterruptCheck interrupt;
  // A signal handler (run by the check) may change the list: its size is read afresh.
  for (Py_ssize_t i = 0; i < PyList_Size(labeled_featuresets) && i < n; ++i) {
    if (interrupt.stop()) return interrupted();
    if (i >= PyList_Size(labeled_featuresets)) break;
    MV_ASSIGN_OR_RETURN(auto item, training_item(PyList_GetItem(labeled_featuresets, i)));
    set->begin_example(item.second);
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(item.first, &pos, &key, &value)) {
      std::string_view k, v;
      if (!load_str(key, k) || !load_str(value, v)) {
        add_argument_note("labeled_featuresets");
        return already_raised();
      }
      set->add_feature(k, v);
    }
  }
  Result<void> result;
  {
    ReleaseGil unlocked;
    result = nb.train(*set, alpha.value_or(1.0));
    set.reset();  // large inputs are freed without holding up other threads too
  }
  return result;
}

Result<std::string_view> nb_classify(const NaiveBayesClassifier& nb, PyObject* features_dict) {
  Features features;
  if (!load_str_features(features_dict, features, "features_dict")) return already_raised();
  return nb.classify(features);
}

Result<Probabilities> nb_prob_classify(const NaiveBayesClassifier& nb, PyObject* features_dict) {
  Features features;
  if (!load_str_features(features_dict, features, "features_dict")) return already_raised();
  return probability_map(nb.prob_classify(features));
}

std::vector<std::string_view> nb_labels(const NaiveBayesClassifier& nb) { return nb.labels(); }

Result<std::vector<std::string_view>> nb_most_informative(const NaiveBayesClassifier& nb,
                                                          std::optional<uint64_t> n) {
  return nb.most_informative_features(n.value_or(10));
}

std::string nb_repr(const NaiveBayesClassifier& nb) {
  if (!nb.trained()) return "<NaiveBayesClassifier (untrained)>";
  char alpha[32];
  std::snprintf(alpha, sizeof alpha, "%.17g", nb.alpha());
  return "<NaiveBayesClassifier with " + std::to_string(nb.labels().size()) + " labels, " +
         std::to_string(nb.vocabulary_size()) + " features, alpha=" + alpha + ">";
}

// ---------------------------------------------------------------------------------------------
// MaxentClassifier

// Whether a feature value makes its feature present: true in Python's sense, or else a float
// conversion that gives something other than 0.0; a failed conversion (or truth test) counts
// as absent and its error is dropped.
bool present_value(PyObject* v) {
  const int truth = PyObject_IsTrue(v);
  if (truth > 0) return true;
  if (truth < 0) PyErr_Clear();
  const double d = PyFloat_AsDouble(v);
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return d != 0.0;
}

// Values whose truth and float conversion run no Python code.
bool plain_value(PyObject* v) {
  return v == Py_None || PyBool_Check(v) || PyLong_CheckExact(v) || PyFloat_CheckExact(v) ||
         PyUnicode_CheckExact(v);
}

// Reads the names of the present features of a dict. Keys must be str. A value's truth test
// may run Python code that changes the dict, so every key whose name is kept is held in `keep`
// (its UTF-8 view lives as long as the key). On failure the conversion error carries the note
// naming `param`.
bool load_present_features(PyObject* dict, std::vector<std::string_view>& out, Keep& keep,
                           const char* param) {
  out.clear();
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    std::string_view name;
    if (!load_str(key, name)) {
      add_argument_note(param);
      return false;
    }
    if (plain_value(value)) {
      if (present_value(value)) out.push_back(name);
      continue;
    }
    Py_INCREF(key);
    keep.own(key);
    Py_INCREF(value);
    const bool present = present_value(value);
    Py_DECREF(value);
    if (present) out.push_back(name);
  }
  return true;
}

MaxentClassifier me_new() { return {}; }

Result<void> me_train(MaxentClassifier& me, PyObject* labeled_featuresets,
                      std::optional<uint64_t> max_iter, std::optional<double> sigma) {
  if (!check_list(labeled_featuresets, "labeled_featuresets")) return already_raised();
  MaxentTrainingSet set;
  std::vector<std::string_view> present;
  const Py_ssize_t n = PyList_Size(labeled_featuresets);
  InterruptCheck interrupt;
  for (Py_ssize_t i = 0; i < PyList_Size(labeled_featuresets) && i < n; ++i) {
    if (interrupt.stop()) return interrupted();
    if (i >= PyList_Size(labeled_featuresets)) break;  // a signal handler changed the list
    // Held: a feature value's truth test may run code that changes the list.
    PyObject* item = PyList_GetItem(labeled_featuresets, i);
    Py_INCREF(item);
    Keep keep;
    keep.own(item);
    MV_ASSIGN_OR_RETURN(auto parts, training_item(item));
    set.begin_example(parts.second);
    if (!load_present_features(parts.first, present, keep, "labeled_featuresets")) {
      return already_raised();
    }
    for (std::string_view name : present) set.add_feature(name);
  }
  return me.train(set, max_iter.value_or(100), sigma.value_or(0.0));
}

bool me_features(PyObject* features_dict, std::vector<std::string_view>& present, Keep& keep) {
  if (!PyDict_Check(features_dict)) {
    raise_not_instance(features_dict, "dict");
    add_argument_note("features_dict");
    return false;
  }
  return load_present_features(features_dict, present, keep, "features_dict");
}

Result<std::string_view> me_classify(const MaxentClassifier& me, PyObject* features_dict) {
  Keep keep;
  std::vector<std::string_view> present;
  if (!me_features(features_dict, present, keep)) return already_raised();
  return me.classify(present);
}

Result<Probabilities> me_prob_classify(const MaxentClassifier& me, PyObject* features_dict) {
  Keep keep;
  std::vector<std::string_view> present;
  if (!me_features(features_dict, present, keep)) return already_raised();
  return probability_map(me.prob_classify(present));
}

std::vector<std::string_view> me_labels(const MaxentClassifier& me) { return me.labels(); }

std::vector<std::string> me_most_informative(const MaxentClassifier& me, uint64_t n) {
  return me.most_informative_features(n);
}

std::string me_repr(const MaxentClassifier& me) {
  if (!me.trained()) return "<MaxentClassifier (untrained)>";
  return "<MaxentClassifier with " + std::to_string(me.labels().size()) + " labels, " +
         std::to_string(me.feature_count()) + " features>";
}

}  // namespace

PyObject* naive_bayes_classifier_type() {
  return Class<NaiveBayesClassifier>(
             "NaiveBayesClassifier",
             "Multinomial Naive Bayes over \"name=value\" feature tokens with additive "
             "smoothing.")
      .init<&nb_new>({})
      .method<&nb_train>("train",
                         {{"labeled_featuresets", nullptr, kFeatureSetsType}, {"alpha", "1.0"}},
                         "Train the classifier on labeled feature sets.\n\n"
                         "`labeled_featuresets` is a list of (dict, label) pairs whose dict maps "
                         "`feature_name` to `feature_value`.")
      .method<&nb_classify>("classify", {{"features_dict", nullptr, kFeaturesType}},
                            "Classify a feature dictionary.")
      .method<&nb_prob_classify>("prob_classify", {{"features_dict", nullptr, kFeaturesType}},
                                 "Return probabilities for each label.")
      .method<&nb_labels>("labels", {}, "Return the list of known labels.")
      .method<&nb_most_informative>("show_most_informative_features", {{"n", "10"}},
                                    "Show the most informative features.\n\n"
                                    "One call lists at most 10,000,000 records; asking for more "
                                    "(when the model holds more) raises ValueError.")
      .repr<&nb_repr>()
      .pickle<&no_arguments<NaiveBayesClassifier>>()
      .type();
}

PyObject* maxent_classifier_type() {
  return Class<MaxentClassifier>(
             "MaxentClassifier",
             "Maximum-entropy classifier over present-or-absent features, trained with "
             "Generalized Iterative Scaling.")
      .init<&me_new>({})
      .method<&me_train>("train",
                         {{"labeled_featuresets", nullptr, "list[tuple[dict[str, Any], str]]"},
                          {"max_iter", "100"},
                          {"gaussian_prior_sigma", "0.0"}},
                         "Train the classifier using Generalized Iterative Scaling.\n\n"
                         "The weights form a dense labels x features table: a model of more "
                         "than 16,777,216 weights is refused with ValueError before training.")
      .method<&me_classify>("classify", {{"features_dict", nullptr, "dict[str, Any]"}},
                            "Classify a single feature dict.")
      .method<&me_prob_classify>("prob_classify", {{"features_dict", nullptr, "dict[str, Any]"}},
                                 "Return probability distribution over labels.")
      .method<&me_labels>("labels", {}, "Return the list of labels.")
      .method<&me_most_informative>("show_most_informative_features", {{"n"}},
                                    "Show most informative features.")
      .repr<&me_repr>()
      .pickle<&no_arguments<MaxentClassifier>>()
      .type();
}

}  // namespace mv::py
