// Python bindings of the string distances and the evaluation, agreement, ranking and
// segmentation metrics: conversion only.
#include <optional>
#include <string_view>
#include <vector>

#include "metrics/edit_distance.hpp"
#include "metrics/jaro.hpp"
#include "metrics/mod.hpp"
#include "metrics/segmentation.hpp"
#include "metrics/spearman.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {
namespace {

namespace mt = mv::metrics;
using Labels = std::vector<std::string_view>;

// Leaving substitution_cost out gives a cost of 1, and leaving transpositions out gives False; an
// error from mt::edit_distance is returned as is.
Result<double> edit_distance(std::string_view s1, std::string_view s2,
                             std::optional<uint32_t> substitution_cost,
                             std::optional<bool> transpositions) {
  // The distance comes back as a uint64_t and is converted to double, so Python always gets a
  // float, as the docstring states.
  MV_ASSIGN_OR_RETURN(const uint64_t d, mt::edit_distance(s1, s2, substitution_cost.value_or(1),
                                                          transpositions.value_or(false)));
  return static_cast<double>(d);
}

// Forwards both strings straight to mt::jaro_similarity.
double jaro_similarity(std::string_view x, std::string_view y) { return mt::jaro_similarity(x, y); }

// Uses the defaults p = 0.1 and max_l = 4 when those arguments are None or left out, the same
// values the registered signature shows.
double jaro_winkler_similarity(std::string_view x, std::string_view y, std::optional<double> p,
                               std::optional<uint64_t> max_l) {
  return mt::jaro_winkler_similarity(x, y, p.value_or(0.1), max_l.value_or(4));
}

// Forwards both strings straight to mt::dice_similarity.
double dice_similarity(std::string_view x, std::string_view y) { return mt::dice_similarity(x, y); }

// These label metrics take lists of views and forward them unchanged; the set or multiset
// treatment described in each docstring is done by the metrics library.
double precision(Labels reference, Labels test) { return mt::precision(reference, test); }
double recall(Labels reference, Labels test) { return mt::recall(reference, test); }
// alpha defaults to 0.5, which weighs precision and recall equally in the formula given in its
// docstring.
double f_measure(Labels reference, Labels test, std::optional<double> alpha) {
  return mt::f_measure(reference, test, alpha.value_or(0.5));
}

// These three distances forward their label lists straight to the metrics library.
double jaccard_distance(Labels s1, Labels s2) { return mt::jaccard_distance(s1, s2); }
double binary_distance(Labels s1, Labels s2) { return mt::binary_distance(s1, s2); }
double masi_distance(Labels x, Labels y) { return mt::masi_distance(x, y); }

// Picks the boundary character: None or an empty string gives '1', and otherwise only the first
// byte counts, so "xy" acts as 'x'.
char boundary_byte(const std::optional<std::string_view>& boundary) {
  if (!boundary || boundary->empty()) return '1';
  return (*boundary)[0];
}

// k defaults to 3 here, so mt::windowdiff always gets a concrete window size.
Result<double> windowdiff(std::string_view reference, std::string_view hypothesis,
                          std::optional<uint64_t> k, std::optional<std::string_view> boundary) {
  return mt::windowdiff(reference, hypothesis, k.value_or(3), boundary_byte(boundary));
}

// Unlike windowdiff, k is passed on as an optional, so choosing the window size when it is None is
// up to mt::pk.
Result<double> pk(std::string_view reference, std::string_view hypothesis,
                  std::optional<uint64_t> k, std::optional<std::string_view> boundary) {
  return mt::pk(reference, hypothesis, k, boundary_byte(boundary));
}

// Returns (observed - expected) / (1 - expected) through mt::kappa, as the registered docstring
// states.
double kappa(double observed, double expected) { return mt::kappa(observed, expected); }
// Calls mt::kappa as well, so pi and kappa give the same value for the same inputs, matching their
// identical docstring formulas.
double pi(double observed, double expected) { return mt::kappa(observed, expected); }
// Forwards the rating rows to mt::alpha, whose simplified formula is given in the docstring below.
double alpha(std::vector<std::vector<double>> data) { return mt::alpha(data); }
// Returns mt::spearman's Result unchanged, so its errors reach Python.
Result<double> spearman(std::vector<double> x, std::vector<double> y) { return mt::spearman(x, y); }

}  // namespace

// The defaults shown here, 1 and False, match the value_or fallbacks in edit_distance.
const PyMethodDef* edit_distance_function() {
  return function<&edit_distance>(
      "edit_distance", {{"s1"}, {"s2"}, {"substitution_cost", "1"}, {"transpositions", "False"}},
      "Return the Levenshtein distance between `s1` and `s2`, counted in characters, as a "
      "float.\n\nInsertions and deletions cost 1 and a substitution `substitution_cost`; with "
      "`transpositions`, swapping two adjacent characters also costs `substitution_cost` "
      "(optimal string alignment).");
}

const PyMethodDef* jaro_similarity_function() {
  return function<&jaro_similarity>(
      "jaro_similarity", {{"x"}, {"y"}},
      "Return the Jaro similarity of `x` and `y` (0.0 to 1.0).\n\nThe match window spans the "
      "whole string: each character of `x` matches the first unmatched equal character "
      "anywhere in `y`.");
}

// The defaults shown here match the value_or fallbacks in jaro_winkler_similarity.
const PyMethodDef* jaro_winkler_similarity_function() {
  return function<&jaro_winkler_similarity>(
      "jaro_winkler_similarity", {{"x"}, {"y"}, {"p", "0.1"}, {"max_l", "4"}},
      "Return the Jaro-Winkler similarity of `x` and `y`: the Jaro similarity j plus "
      "`p` * l * (1 - j), where l is the common prefix length capped at `max_l`.");
}

const PyMethodDef* dice_similarity_function() {
  return function<&dice_similarity>(
      "dice_similarity", {{"x"}, {"y"}},
      "Return the Dice coefficient of the sets of adjacent character pairs of `x` and `y`.");
}

const PyMethodDef* precision_function() {
  return function<&precision>(
      "precision", {{"reference"}, {"test"}},
      "Return the share of `test` entries (with repetition) that occur in `reference`.");
}

const PyMethodDef* recall_function() {
  return function<&recall>("recall", {{"reference"}, {"test"}},
                           "Return the share of distinct `reference` labels that occur in `test`.");
}

const PyMethodDef* f_measure_function() {
  return function<&f_measure>("f_measure", {{"reference"}, {"test"}, {"alpha", "0.5"}},
                              "Return 1 / (`alpha` / precision + (1 - `alpha`) / recall).");
}

const PyMethodDef* jaccard_distance_function() {
  return function<&jaccard_distance>(
      "jaccard_distance", {{"s1"}, {"s2"}},
      "Return 1 - |A & B| / |A | B| for the label sets of `s1` and `s2`.");
}

const PyMethodDef* binary_distance_function() {
  return function<&binary_distance>(
      "binary_distance", {{"s1"}, {"s2"}},
      "Return 0.0 when the label sets of `s1` and `s2` are equal, otherwise 1.0.");
}

const PyMethodDef* masi_distance_function() {
  return function<&masi_distance>("masi_distance", {{"x"}, {"y"}},
                                  "Return the MASI distance of the label sets of `x` and `y`.");
}

// The boundary default "1" shown here matches boundary_byte's fallback for None.
const PyMethodDef* windowdiff_function() {
  return function<&windowdiff>(
      "windowdiff", {{"reference"}, {"hypothesis"}, {"k", "3"}, {"boundary", "\"1\""}},
      "Return the share of windows of `k` positions in which the two segmentations hold "
      "different numbers of boundaries.");
}

// k is shown as None because pk forwards the optional as it is.
const PyMethodDef* pk_function() {
  return function<&pk>(
      "pk", {{"reference"}, {"hypothesis"}, {"k", "None"}, {"boundary", "\"1\""}},
      "Return the Pk error: the share of windows in which exactly one segmentation has a "
      "boundary.");
}

const PyMethodDef* kappa_function() {
  return function<&kappa>("kappa", {{"observed"}, {"expected"}},
                          "Return Cohen's kappa: (`observed` - `expected`) / (1 - `expected`).");
}

const PyMethodDef* pi_function() {
  return function<&pi>("pi", {{"observed"}, {"expected"}},
                       "Return Scott's pi: (`observed` - `expected`) / (1 - `expected`).");
}

// Registers alpha with one argument, a list of rating rows of floats.
const PyMethodDef* alpha_function() {
  return function<&alpha>(
      "alpha", {{"data"}},
      "Return a simplified agreement alpha over items of ratings: 1 - (mean absolute "
      "difference of each item's first two ratings) / (mean absolute deviation of those "
      "ratings).");
}

// Ties are ranked by position, so equal values get different ranks rather than shared ones.
const PyMethodDef* spearman_function() {
  return function<&spearman>(
      "spearman", {{"x"}, {"y"}},
      "Return the Spearman rank correlation of `x` and `y`; equal values are ranked in order "
      "of position.");
}

}  // namespace mv::py
