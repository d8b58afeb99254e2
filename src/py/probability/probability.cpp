// Python classes of the frequency and probability distributions.
#include <string>
#include <string_view>

#include "probability/freqdist.hpp"
#include "probability/probdist.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

using mv::probability::ConditionalFreqDist;
using mv::probability::CountRow;
using mv::probability::FreqDist;
using mv::probability::LaplaceProbDist;
using mv::probability::MLEProbDist;

// ---------------------------------------------------------------------------------------------
// Counting a Python sequence

// The UTF-8 bytes of a str item; raises the conversion TypeError (or the interpreter's encoding
// error for lone surrogates) otherwise.
inline bool item_view(PyObject* o, std::string_view& out) {
  if (Py_TYPE(o) != &PyUnicode_Type && !PyUnicode_Check(o)) return raise_not_instance(o, "str");
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(o, &n);
  if (!p) return false;
  out = std::string_view(p, static_cast<size_t>(n));
  return true;
}

// Turns the collector off for its lifetime (and back on only if it was on).
class NoCollection {
 public:
  NoCollection() : was_enabled_(PyGC_Disable()) {}
  ~NoCollection() {
    if (was_enabled_ > 0) PyGC_Enable();
  }
  NoCollection(const NoCollection&) = delete;
  NoCollection& operator=(const NoCollection&) = delete;

 private:
  int was_enabled_;
};

// Counts every str of the sequence `samples` into fd, in order. On failure fd is as before and
// the Python exception (with the note naming the argument) is set.
//
// The items are read and counted in one pass. A failed item stops it, and the items counted so
// far are taken back from exactly what was counted: items [0, i) of the sequence, read again
// before any Python code can have changed them. Raising the conversion error is the only place
// where Python code could run (a collection, and a __del__ that edits or empties the caller's
// list), so the collector is off for the whole pass; the items are then still the ones counted,
// and each still borrows its str from the sequence.
bool count_sequence(FreqDist& fd, PyObject* samples, const char* name) {
  PyObject* snapshot = nullptr;
  PyObject* seq = samples;
  if (!PyList_CheckExact(seq) && !PyTuple_CheckExact(seq)) {
    snapshot = sequence_snapshot(seq);  // refuses str and non-sequences
    if (!snapshot) {
      add_argument_note(name);
      return false;
    }
    seq = snapshot;
  }
  const bool is_list = PyList_CheckExact(seq);
  const Py_ssize_t size = is_list ? PyList_Size(seq) : PyTuple_Size(seq);
  size_t failed_at = static_cast<size_t>(-1);
  PyObject *err_type = nullptr, *err_value = nullptr, *err_tb = nullptr;
  Result<void> counted;
  {
    NoCollection no_collection;
    auto sample_at = [&](size_t i) {
      const auto k = static_cast<Py_ssize_t>(i);
      PyObject* o = is_list ? PyList_GetItem(seq, k) : PyTuple_GetItem(seq, k);
      std::string_view s;
      if (!item_view(o, s)) {
        // Held aside while the counted items are taken back, raised again below.
        PyErr_Fetch(&err_type, &err_value, &err_tb);
        failed_at = i;
      }
      return s;
    };
    counted = fd.update_each(static_cast<size_t>(size), sample_at,
                             [&] { return failed_at != static_cast<size_t>(-1); });
  }
  Py_XDECREF(snapshot);
  if (failed_at != static_cast<size_t>(-1)) {
    PyErr_Restore(err_type, err_value, err_tb);
    add_argument_note(name);
    return false;
  }
  if (!counted.ok()) {
    raise(counted.error());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Standard output

// The text of the pending Python exception, which is cleared.
std::string take_exception_text() {
  PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
  PyErr_Fetch(&type, &value, &trace);
  PyErr_NormalizeException(&type, &value, &trace);
  std::string text = "unknown error";
  if (value) {
    Owned str(PyObject_Str(value));
    std::string_view view;
    if (str && load_str(str.get(), view)) text = std::string(view);
  }
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(trace);
  return text;
}

// Writes text through Python's sys.stdout, as print() does, so that notebooks and redirected
// streams (contextlib.redirect_stdout) see it, in order with earlier prints. The stream is
// flushed so that a failed write fails this call. Without a sys.stdout (None, as under
// pythonw) the text goes nowhere, as print's does.
Result<void> write_stdout(const std::string& text) {
  if (text.empty()) return {};
  PyObject* borrowed = PySys_GetObject("stdout");
  if (!borrowed || borrowed == Py_None) return {};
  Py_INCREF(borrowed);
  Owned out(borrowed);  // held: the stream's own write may replace sys.stdout
  Owned str(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!str) return already_raised();
  Owned written(PyObject_CallMethod(out.get(), "write", "O", str.get()));
  Owned flushed(written ? PyObject_CallMethod(out.get(), "flush", nullptr) : nullptr);
  if (!flushed) {
    // Ctrl-C and SystemExit stay what they are; a stream that fails is an internal failure.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return already_raised();
    return internal_error("writing to standard output failed: " + take_exception_text());
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// FreqDist

Result<FreqDist> fd_new(std::optional<PyObject*> samples) {
  FreqDist fd;
  if (samples && !count_sequence(fd, *samples, "samples")) return already_raised();
  return fd;
}

Result<void> fd_update(FreqDist& fd, PyObject* samples) {
  if (!count_sequence(fd, samples, "samples")) return already_raised();
  return {};
}

New<FreqDist> fd_copy(const FreqDist& fd) { return New<FreqDist>{fd}; }

Result<void> fd_tabulate(const FreqDist& fd, std::optional<uint64_t> n) {
  return write_stdout(fd.tabulate_text(n));
}

Result<void> fd_plot(const FreqDist& fd, std::optional<uint64_t> n) {
  return write_stdout(fd.plot_text(n));
}

std::string fd_repr(const FreqDist& fd) {
  return "<FreqDist with " + std::to_string(fd.B()) + " samples and " + std::to_string(fd.N()) +
         " outcomes>";
}

// ---------------------------------------------------------------------------------------------
// ConditionalFreqDist

std::optional<New<FreqDist>> cfd_freqdist(const ConditionalFreqDist& cfd,
                                          std::string_view condition) {
  const FreqDist* fd = cfd.find(condition);
  if (!fd) return std::nullopt;
  return New<FreqDist>{*fd};
}

// N of every condition together: each fits 64 bits, their sum may not.
unsigned __int128 cfd_n(const ConditionalFreqDist& cfd) { return cfd.N(); }

// update(other): other's counts are added; cfd.update(cfd) doubles every count.
Result<void> cfd_update(ConditionalFreqDist& self, PyObject* other) {
  if (!is_instance<ConditionalFreqDist>(other)) {
    return Error{ErrorKind::kType, "other must be a ConditionalFreqDist"};
  }
  Object<ConditionalFreqDist>* obj = object_of<ConditionalFreqDist>(other);
  if (&obj->value == &self) return self.merge(self);
  BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
  if (!borrow.ok()) return Error{ErrorKind::kRaised, "other is borrowed"};
  return self.merge(obj->value);
}

std::string cfd_repr(const ConditionalFreqDist& cfd) {
  return "<ConditionalFreqDist with " + std::to_string(cfd.size()) + " conditions>";
}

// ---------------------------------------------------------------------------------------------
// MLEProbDist and LaplaceProbDist

MLEProbDist mle_new(Ref<FreqDist> freqdist, std::optional<uint64_t> bins) {
  (void)bins;  // accepted for compatibility; it changes no result
  return MLEProbDist(*freqdist);
}

LaplaceProbDist laplace_new(Ref<FreqDist> freqdist, std::optional<uint64_t> bins) {
  return LaplaceProbDist(*freqdist, bins);
}

std::tuple<New<FreqDist>, std::optional<uint64_t>> mle_args(const MLEProbDist& d) {
  return {New<FreqDist>{d.freqdist()}, std::nullopt};
}

std::tuple<New<FreqDist>, std::optional<uint64_t>> laplace_args(const LaplaceProbDist& d) {
  return {New<FreqDist>{d.freqdist()}, d.bins()};
}

template <class D>
New<FreqDist> pd_freqdist(const D& d) {
  return New<FreqDist>{d.freqdist()};
}

template <class D, auto kNew, auto kArgs>
PyObject* prob_dist_type(const char* name, const char* doc, const char* bins_name) {
  return Class<D>(name, doc)
      .template init<kNew>({{"freqdist"}, {bins_name, "None"}})
      .template method<&D::prob>("prob", {{"sample"}},
                                 "Return the probability of `sample` as a float.")
      .template method<&D::max>(
          "max", {}, "Return a sample with the highest count, or None when there is none.")
      .template method<&D::samples>(
          "samples", {}, "Return every sample of the distribution, sorted by UTF-8 bytes.")
      .template method<&pd_freqdist<D>>(
          "freqdist", {}, "Return a copy of the frequency distribution behind this distribution.")
      .template pickle<kArgs>()
      .type();
}

}  // namespace

PyObject* freq_dist_type() {
  return Class<FreqDist>("FreqDist", "A frequency distribution for a list of samples.")
      .init<&fd_new>({{"samples", "None", kStrSequence}})
      .method<&FreqDist::N>("N", {}, "Return the total number of sample outcomes counted.")
      .method<&FreqDist::B>("B", {},
                            "Return the number of bins (distinct samples, count 0 included).")
      .method<&FreqDist::freq>("freq", {{"sample"}},
                               "Return the count of `sample` divided by N, or 0.0 when N is 0.")
      .method<&FreqDist::max>("max", {},
                              "Return a sample with the highest count, or None when there is none.")
      .method<&FreqDist::hapaxes>("hapaxes", {}, "Return the samples that occur exactly once.")
      .method<&FreqDist::samples>("samples", {}, "Return every sample, sorted by UTF-8 bytes.")
      .method<&fd_update>("update", {{"samples", nullptr, kStrSequence}},
                          "Count each str of `samples` once, in order.")
      .method<&FreqDist::inc>("inc", {{"sample"}, {"count"}},
                              "Add `count` outcomes of `sample`, creating its entry if absent.")
      .method<&fd_copy>("copy", {}, "Return an independent copy of this distribution.")
      .method<&FreqDist::most_common>(
          "most_common", {{"n", "None"}},
          "Return (sample, count) tuples by count descending, ties by sample, cut to `n`.")
      .method<&fd_tabulate>("tabulate", {{"n", "None"}},
                            "Print the rows of most_common(n) as a table to sys.stdout.")
      .method<&fd_plot>("plot", {{"n", "None"}},
                        "Print a text bar chart of most_common(n) to sys.stdout.")
      .len<&FreqDist::B>()
      .getitem<&FreqDist::count>("sample")
      .contains<&FreqDist::contains>("sample")
      .binary<Py_nb_add, &FreqDist::plus>()
      .binary<Py_nb_subtract, &FreqDist::minus>()
      .repr<&fd_repr>()
      .pickle<&no_arguments<FreqDist>>()
      .type();
}

PyObject* conditional_freq_dist_type() {
  return Class<ConditionalFreqDist>(
             "ConditionalFreqDist",
             "A conditional frequency distribution: {condition: `FreqDist`}.")
      .init_default()
      .method<&ConditionalFreqDist::conditions>("conditions", {},
                                                "Return every condition, sorted by UTF-8 bytes.")
      .method<&cfd_n>("N", {}, "Return the sum of N over all conditions.")
      .method<&ConditionalFreqDist::inc>("inc", {{"condition"}, {"sample"}},
                                         "Count one outcome of `sample` under `condition`.")
      .method<&cfd_freqdist>(
          "freqdist", {{"condition"}},
          "Return a copy of the distribution of `condition`, or None if it was never seen.")
      .method<&ConditionalFreqDist::most_common>(
          "most_common", {{"n", "None"}},
          "Return (condition, most_common(n)) tuples, one per condition.")
      .method<&cfd_update>("update", {{"other", nullptr, "ConditionalFreqDist"}},
                           "Add every condition's counts of `other` to this distribution's: the "
                           "result equals counting both sources into one. `a + b` returns the "
                           "sum as a new ConditionalFreqDist and leaves both unchanged. Raises "
                           "OverflowError, with nothing changed, when a count would pass "
                           "2**64-1.")
      .binary<Py_nb_add, &ConditionalFreqDist::plus>()
      .getitem<&cfd_freqdist>("condition")
      .contains<&ConditionalFreqDist::contains>("condition")
      .repr<&cfd_repr>()
      .pickle<&no_arguments<ConditionalFreqDist>>()
      .type();
}

PyObject* mle_prob_dist_type() {
  return prob_dist_type<MLEProbDist, &mle_new, &mle_args>(
      "MLEProbDist", "Maximum Likelihood Estimation probability distribution.", "_bins");
}

PyObject* laplace_prob_dist_type() {
  return prob_dist_type<LaplaceProbDist, &laplace_new, &laplace_args>(
      "LaplaceProbDist", "Laplace (add-one) smoothed probability distribution.", "bins");
}

}  // namespace mv::py
