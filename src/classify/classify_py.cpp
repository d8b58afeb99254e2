// Python classes of the classifiers: NaiveBayesClassifier and MaxentClassifier.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "classify/naivebayes.hpp"
#include "frame/frame.hpp"
#include "frame/registry.hpp"

namespace mv::py {

namespace {

using mv::classify::Feature;
using mv::classify::NaiveBayesClassifier;
using mv::classify::NaiveBayesTrainingSet;

using Features = absl::InlinedVector<Feature, 16>;

// Raises ValueError(message). Returns the Error that passes it on.
Error raise_value(const char* message) {
  PyErr_SetString(PyExc_ValueError, message);
  return already_raised();
}

// The IndexError of reading past the end of a short tuple, as item access raises it.
Error raise_tuple_index() {
  PyErr_SetString(PyExc_IndexError, "tuple index out of range");
  return already_raised();
}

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
  if (!PyTuple_Check(item)) return raise_value("Expected (features_dict, label) tuples");
  const Py_ssize_t size = PyTuple_Size(item);
  if (size < 1) return raise_tuple_index();
  PyObject* dict = PyTuple_GetItem(item, 0);
  if (!PyDict_Check(dict)) return raise_value("Expected dict as first element");
  if (size < 2) return raise_tuple_index();
  PyObject* label = PyTuple_GetItem(item, 1);
  if (!PyUnicode_Check(label)) return raise_value("Expected string label as second element");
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

// Builds a dict {label: probability} from (label, probability) rows.
PyObject* probability_dict(const std::vector<std::pair<std::string_view, double>>& rows) {
  PyObject* d = PyDict_New();
  if (!d) return nullptr;
  for (const auto& [label, p] : rows) {
    PyObject* k = str_from(label);
    PyObject* v = k ? PyFloat_FromDouble(p) : nullptr;
    if (!v || PyDict_SetItem(d, k, v) < 0) {
      Py_XDECREF(k);
      Py_XDECREF(v);
      Py_DECREF(d);
      return nullptr;
    }
    Py_DECREF(k);
    Py_DECREF(v);
  }
  return d;
}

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
  for (Py_ssize_t i = 0; i < n; ++i) {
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

PyObject* nb_prob_classify(const NaiveBayesClassifier& nb, PyObject* features_dict) {
  Features features;
  if (!load_str_features(features_dict, features, "features_dict")) return nullptr;
  return probability_dict(nb.prob_classify(features));
}

std::vector<std::string_view> nb_labels(const NaiveBayesClassifier& nb) { return nb.labels(); }

std::vector<std::string_view> nb_most_informative(const NaiveBayesClassifier& nb,
                                                  std::optional<uint64_t> n) {
  return nb.most_informative_features(n.value_or(10));
}

// Repr, pickled state: wired to the frame's pickling facility.
std::string nb_repr(const NaiveBayesClassifier& nb) {
  if (!nb.trained()) return "<NaiveBayesClassifier (untrained)>";
  char alpha[32];
  std::snprintf(alpha, sizeof alpha, "%.17g", nb.alpha());
  return "<NaiveBayesClassifier with " + std::to_string(nb.labels().size()) + " labels, " +
         std::to_string(nb.vocabulary_size()) + " features, alpha=" + alpha + ">";
}
[[maybe_unused]] std::string nb_get_state(const NaiveBayesClassifier& nb) {
  return nb.save_state();
}
[[maybe_unused]] Result<void> nb_set_state(NaiveBayesClassifier& nb, std::string state) {
  return nb.load_state(state);
}

PyObject* nb_repr_slot(PyObject* self) {
  return guarded([&]() -> PyObject* {
    auto* obj = object_of<NaiveBayesClassifier>(self);
    BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
    if (!borrow.ok()) return nullptr;
    return to_py(nb_repr(obj->value));
  });
}

}  // namespace

PyObject* naive_bayes_classifier_type() {
  return Class<NaiveBayesClassifier>(
             "NaiveBayesClassifier",
             "Multinomial Naive Bayes over \"name=value\" feature tokens with additive "
             "smoothing.")
      .init<&nb_new>({})
      .method<&nb_train>("train", {{"labeled_featuresets"}, {"alpha", "1.0"}},
                         "Train the classifier on labeled feature sets.\n\n"
                         "`labeled_featuresets` is a list of (dict, label) pairs whose dict maps "
                         "`feature_name` to `feature_value`.")
      .method<&nb_classify>("classify", {{"features_dict"}}, "Classify a feature dictionary.")
      .method<&nb_prob_classify>("prob_classify", {{"features_dict"}},
                                 "Return probabilities for each label.")
      .method<&nb_labels>("labels", {}, "Return the list of known labels.")
      .method<&nb_most_informative>("show_most_informative_features", {{"n", "10"}},
                                    "Show the most informative features.")
      .slot(Py_tp_repr, reinterpret_cast<void*>(&nb_repr_slot))
      .type();
}

}  // namespace mv::py
