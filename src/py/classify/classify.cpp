// Python classes of the classifiers: NaiveBayesClassifier and MaxentClassifier.
#include <cstdio>
#include <map>
#include <memory>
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

// A feature dict of str names and str values, in its iteration order.
struct StrFeatures {
  absl::InlinedVector<Feature, 16> items;
};

// The names of the present features of a dict of str names and any values.
struct PresentFeatures {
  std::vector<std::string_view> items;
};

// Training data: a list of (features_dict, label) tuples, read straight into the training set.
struct NaiveBayesExamples {
  std::unique_ptr<NaiveBayesTrainingSet> set;
};
struct MaxentExamples {
  MaxentTrainingSet set;
};

// Reads the (name, value) str pairs of a feature dict in place: nothing here runs Python code,
// so the dict cannot change while it is walked.
template <class Add>
bool load_str_features(PyObject* dict, Add&& add) {
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    std::string_view k, v;
    if (!load_str(key, k) || !load_str(value, v)) return false;
    add(k, v);
  }
  return true;
}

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
// (its UTF-8 view lives as long as the key).
bool load_present_features(PyObject* dict, std::vector<std::string_view>& out, Keep& keep) {
  out.clear();
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    std::string_view name;
    if (!load_str(key, name)) return false;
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
  if (!load_str(label, text)) return already_raised();  // lone surrogates
  return std::pair<PyObject*, std::string_view>{dict, text};
}

// Walks a list of training items, calling add(dict, label, keep) for each; the item is held
// in `keep` while add runs, as a feature value's truth test may run code that changes the list.
template <class Add>
bool load_examples(PyObject* list, Add&& add) {
  if (!PyList_Check(list)) return raise_not_instance(list, "list");
  const Py_ssize_t n = PyList_Size(list);
  InterruptCheck interrupt;
  // A signal handler (run by the check) or a truth test may change the list: its size is read
  // afresh.
  for (Py_ssize_t i = 0; i < n && i < PyList_Size(list); ++i) {
    if (interrupt.stop()) return false;
    if (i >= PyList_Size(list)) break;
    PyObject* item = PyList_GetItem(list, i);
    Py_INCREF(item);
    Keep item_keep;
    item_keep.own(item);
    auto parts = training_item(item);
    if (!parts) return raise(parts.error()) != nullptr;
    if (!add(parts->first, parts->second, item_keep)) return false;
  }
  return true;
}

}  // namespace

template <>
struct Caster<StrFeatures> {
  static std::string py_name() { return "dict[str, str]"; }
  static bool load(PyObject* o, StrFeatures& out, Keep&) {
    if (!PyDict_Check(o)) return raise_not_instance(o, "dict");
    return load_str_features(o, [&](auto k, auto v) { out.items.emplace_back(k, v); });
  }
};

template <>
struct Caster<PresentFeatures> {
  static std::string py_name() { return "dict[str, Any]"; }
  static bool load(PyObject* o, PresentFeatures& out, Keep& keep) {
    if (!PyDict_Check(o)) return raise_not_instance(o, "dict");
    return load_present_features(o, out.items, keep);
  }
};

// Conversion interns every label, name and value while the list is read.
template <>
struct Caster<NaiveBayesExamples> {
  static std::string py_name() { return "list[tuple[dict[str, str], str]]"; }
  static bool load(PyObject* o, NaiveBayesExamples& out, Keep&) {
    out.set = std::make_unique<NaiveBayesTrainingSet>();
    return load_examples(o, [&](PyObject* dict, std::string_view label, Keep&) {
      out.set->begin_example(label);
      return load_str_features(dict, [&](auto k, auto v) { out.set->add_feature(k, v); });
    });
  }
};

template <>
struct Caster<MaxentExamples> {
  static std::string py_name() { return "list[tuple[dict[str, Any], str]]"; }
  static bool load(PyObject* o, MaxentExamples& out, Keep&) {
    std::vector<std::string_view> present;
    return load_examples(o, [&](PyObject* dict, std::string_view label, Keep& item_keep) {
      out.set.begin_example(label);
      if (!load_present_features(dict, present, item_keep)) return false;
      for (std::string_view name : present) out.set.add_feature(name);
      return true;
    });
  }
};

namespace {

// {label: probability}, in label order.
using Probabilities = std::map<std::string_view, double>;

Probabilities probability_map(const std::vector<std::pair<std::string_view, double>>& rows) {
  return Probabilities(rows.begin(), rows.end());
}

// classify and prob_classify of either classifier, over its own kind of feature dict.
template <class C, class Features>
Result<std::string_view> classify(const C& c, const Features& f) {
  return c.classify(f.items);
}
template <class C, class Features>
Probabilities prob_classify(const C& c, const Features& f) {
  return probability_map(c.prob_classify(f.items));
}

// ---------------------------------------------------------------------------------------------
// NaiveBayesClassifier

// The counting and the tables need no Python object, so they run with the lock released.
Result<void> nb_train(NaiveBayesClassifier& nb, NaiveBayesExamples examples, double alpha) {
  ReleaseGil unlocked;
  Result<void> result = nb.train(*examples.set, alpha);
  examples.set.reset();  // large inputs are freed without holding up other threads too
  return result;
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

Result<void> me_train(MaxentClassifier& me, const MaxentExamples& examples, uint64_t max_iter,
                      double sigma) {
  return me.train(examples.set, max_iter, sigma);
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
      .init_default()
      .method<&nb_train>("train", {{"labeled_featuresets"}, {"alpha", 1.0}},
                         "Train the classifier on labeled feature sets.\n\n"
                         "`labeled_featuresets` is a list of (dict, label) pairs whose dict maps "
                         "`feature_name` to `feature_value`.")
      .method<&classify<NaiveBayesClassifier, StrFeatures>>("classify", {{"features_dict"}},
                                                            "Classify a feature dictionary.")
      .method<&prob_classify<NaiveBayesClassifier, StrFeatures>>(
          "prob_classify", {{"features_dict"}}, "Return probabilities for each label.")
      .method<&NaiveBayesClassifier::labels>("labels", {}, "Return the list of known labels.")
      .method<&NaiveBayesClassifier::most_informative_features>(
          "show_most_informative_features", {{"n", 10}},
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
      .init_default()
      .method<&me_train>(
          "train", {{"labeled_featuresets"}, {"max_iter", 100}, {"gaussian_prior_sigma", 0.0}},
          "Train the classifier using Generalized Iterative Scaling.\n\n"
          "The weights form a dense labels x features table: a model of more "
          "than 16,777,216 weights is refused with ValueError before training.")
      .method<&classify<MaxentClassifier, PresentFeatures>>("classify", {{"features_dict"}},
                                                            "Classify a single feature dict.")
      .method<&prob_classify<MaxentClassifier, PresentFeatures>>(
          "prob_classify", {{"features_dict"}}, "Return probability distribution over labels.")
      .method<&MaxentClassifier::labels>("labels", {}, "Return the list of labels.")
      .method<&MaxentClassifier::most_informative_features>(
          "show_most_informative_features", {{"n"}}, "Show most informative features.")
      .repr<&me_repr>()
      .pickle<&no_arguments<MaxentClassifier>>()
      .type();
}

}  // namespace mv::py
