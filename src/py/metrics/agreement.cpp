// Python functions krippendorff_alpha, fleiss_kappa and cohen_kappa: conversion only.
#include "metrics/agreement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "py/frame/frame.hpp"

namespace mv::py {
namespace {

// One rating: a real number, or None for a missing one (read as NaN, as is NaN itself).
struct Rating {
  // A missing rating is stored as a quiet NaN, so None and NaN cannot be told apart after loading.
  double value;
};

}  // namespace

// Lets any binding take Rating arguments: py_name is the type text shown in signatures, and load
// turns each Python object into a double or a NaN.
template <>
struct Caster<Rating> {
  static std::string py_name() { return "float | None"; }
  static bool load(PyObject* o, Rating& out, Keep&) {
    // None is accepted before load_double is tried, so it never reaches the numeric conversion and
    // never raises.
    if (o == Py_None) {
      out.value = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    // Anything else must convert as a float; load_double's failure is returned, and the caller
    // then sees the raised error.
    return load_double(o, out.value);
  }
};

namespace {

namespace mt = mv::metrics;

// Maps level to an AlphaLevel, with None meaning 'nominal'; any other string returns ValueError
// before the ratings are handed to mt::krippendorff_alpha.
Result<double> krippendorff_alpha(std::vector<std::vector<Rating>> data,
                                  std::optional<std::string_view> level) {
  const std::string_view name = level.value_or("nominal");
  mt::AlphaLevel lv;
  if (name == "nominal") {
    lv = mt::AlphaLevel::kNominal;
  } else if (name == "ordinal") {
    lv = mt::AlphaLevel::kOrdinal;
  } else if (name == "interval") {
    lv = mt::AlphaLevel::kInterval;
  } else if (name == "ratio") {
    lv = mt::AlphaLevel::kRatio;
  } else {
    return value_error("level must be 'nominal', 'ordinal', 'interval' or 'ratio', not '" +
                       std::string(name) + "'");
  }
  // Copies the ratings into plain doubles, keeping each row's length, so ragged rows stay ragged
  // and missing ratings stay NaN.
  std::vector<std::vector<double>> rows;
  rows.reserve(data.size());
  for (const auto& row : data) {
    auto& out = rows.emplace_back();
    out.reserve(row.size());
    for (const Rating& r : row) out.push_back(r.value);
  }
  return mt::krippendorff_alpha(rows, lv);
}

// Forwards the count table unchanged; the row-sum and rater-count rules in the docstring are left
// to mt::fleiss_kappa.
Result<double> fleiss_kappa(std::vector<std::vector<uint64_t>> counts) {
  return mt::fleiss_kappa(counts);
}

// Labels are all str or all int; each becomes its rank among the sorted labels of both lists.
struct Label {
  bool is_str;
  long long number;
  std::string_view text;
  // Compares using only this label's kind; that works because read_labels makes every label in
  // both lists the same kind.
  bool operator<(const Label& o) const { return is_str ? text < o.text : number < o.number; }
  bool operator==(const Label& o) const { return is_str ? text == o.text : number == o.number; }
};

// Appends one Label per item to out; kind is shared between calls, so the first label of a fixes
// the kind that the labels of b must match.
Result<void> read_labels(const std::vector<PyObject*>& items, const char* name,
                         std::optional<bool>& kind, std::vector<Label>& out) {
  for (PyObject* o : items) {
    // Starts as an int label with an empty text; the branches below fill in the part that is used.
    Label l{false, 0, {}};
    if (PyUnicode_Check(o)) {
      l.is_str = true;
      if (!load_str(o, l.text)) {
        add_argument_note(name);
        return already_raised();
      }
    } else if (PyLong_Check(o)) {
      if (!load_i64(o, l.number)) {
        add_argument_note(name);
        return already_raised();
      }
    } else {
      raise_not_instance(o, "str or int");
      add_argument_note(name);
      return already_raised();
    }
    // A label of the other kind gives ValueError; labels already appended to out stay there, but
    // the caller stops at this error.
    if (kind && *kind != l.is_str) return value_error("labels must be all str or all int");
    kind = l.is_str;
    out.push_back(l);
  }
  return {};
}

// Turns both label lists into ranks among their combined distinct labels and passes the number of
// distinct labels as the category count.
Result<double> cohen_kappa(std::vector<PyObject*> a, std::vector<PyObject*> b,
                           std::optional<std::string_view> weights) {
  mt::KappaWeights w = mt::KappaWeights::kNone;
  if (weights) {
    if (*weights == "linear") {
      w = mt::KappaWeights::kLinear;
    } else if (*weights == "quadratic") {
      w = mt::KappaWeights::kQuadratic;
    } else {
      return value_error("weights must be None, 'linear' or 'quadratic', not '" +
                         std::string(*weights) + "'");
    }
  }
  // Empty until the first label is read, and shared by both read_labels calls.
  std::optional<bool> kind;
  std::vector<Label> la, lb;
  MV_RETURN_IF_ERROR(read_labels(a, "a", kind, la));
  MV_RETURN_IF_ERROR(read_labels(b, "b", kind, lb));
  // Merges both lists, sorts them and removes duplicates; for example a = ["y", "n"] and b = ["n",
  // "m"] give sorted = ["m", "n", "y"].
  std::vector<Label> sorted = la;
  sorted.insert(sorted.end(), lb.begin(), lb.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // Every label is in sorted, so lower_bound lands on its exact index; in the example a becomes
  // [2, 1] and b becomes [1, 0].
  auto ranks = [&](const std::vector<Label>& ls) {
    std::vector<uint32_t> out;
    out.reserve(ls.size());
    for (const Label& l : ls) {
      out.push_back(static_cast<uint32_t>(std::lower_bound(sorted.begin(), sorted.end(), l) -
                                          sorted.begin()));
    }
    return out;
  };
  // The weighted modes use these ranks as distances, so int labels 1, 5 and 9 become ranks 0, 1
  // and 2, one apart each.
  return mt::cohen_kappa(ranks(la), ranks(lb), static_cast<uint32_t>(sorted.size()), w);
}

}  // namespace

// The level parameter shows 'nominal' as its default and str as its type in the signature.
const PyMethodDef* krippendorff_alpha_function() {
  return function<&krippendorff_alpha>(
      "krippendorff_alpha", {{"data"}, {"level", "'nominal'", "str"}},
      "Return Krippendorff's alpha for `data`: one row per rater, one column per item, None "
      "for a missing rating. `level` is 'nominal' (the default), 'ordinal', 'interval' or "
      "'ratio'. Items with fewer than two ratings do not count; ValueError when the data "
      "hold fewer than two distinct values or leave no room for disagreement.");
}

// Registers fleiss_kappa with its single counts argument.
const PyMethodDef* fleiss_kappa_function() {
  return function<&fleiss_kappa>(
      "fleiss_kappa", {{"counts"}},
      "Return Fleiss' kappa for `counts`: one row per subject, one column per category, each "
      "row summing to the same number of raters (at least two).");
}

// a and b are read as lists of plain objects, so their str-or-int type is only spelled out in the
// signature text given here.
const PyMethodDef* cohen_kappa_function() {
  return function<&cohen_kappa>(
      "cohen_kappa",
      {{"a", nullptr, "Sequence[str] | Sequence[int]"},
       {"b", nullptr, "Sequence[str] | Sequence[int]"},
       {"weights", "None", "str | None"}},
      "Return Cohen's kappa between the labels `a` and `b` (all str or all int). `weights` "
      "None counts every disagreement as 1; 'linear' and 'quadratic' weigh it by the "
      "distance of the two labels' ranks among the sorted labels, or its square.");
}

}  // namespace mv::py
