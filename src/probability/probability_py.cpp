// Python classes of the frequency and probability distributions.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/frame.hpp"
#include "frame/registry.hpp"
#include "probability/freqdist.hpp"
#include "probability/probdist.hpp"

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

// Writes text to the process's standard output (file descriptor 1), after flushing Python's
// sys.stdout and C's stdout so that earlier prints come out first.
Result<void> write_stdout(const std::string& text) {
  if (text.empty()) return {};
  PyObject* out = PySys_GetObject("stdout");  // borrowed
  if (out && out != Py_None) {
    PyObject* r = PyObject_CallMethod(out, "flush", nullptr);
    if (r) {
      Py_DECREF(r);
    } else {
      PyErr_Clear();  // ordering is best effort; the write below still reports its own failure
    }
  }
  std::fflush(stdout);
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return internal_error(std::string("writing to standard output failed: ") +
                            std::strerror(errno));
    }
    p += n;
    left -= static_cast<size_t>(n);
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

uint64_t fd_n(const FreqDist& fd) { return fd.N(); }
uint64_t fd_b(const FreqDist& fd) { return fd.B(); }
double fd_freq(const FreqDist& fd, std::string_view sample) { return fd.freq(sample); }
std::optional<std::string_view> fd_max(const FreqDist& fd) { return fd.max(); }
std::vector<std::string_view> fd_hapaxes(const FreqDist& fd) { return fd.hapaxes(); }
std::vector<std::string_view> fd_samples(const FreqDist& fd) { return fd.samples(); }

Result<void> fd_update(FreqDist& fd, PyObject* samples) {
  if (!count_sequence(fd, samples, "samples")) return already_raised();
  return {};
}

Result<void> fd_inc(FreqDist& fd, std::string_view sample, uint64_t count) {
  return fd.inc(sample, count);
}

New<FreqDist> fd_copy(const FreqDist& fd) { return New<FreqDist>{fd}; }

std::vector<CountRow> fd_most_common(const FreqDist& fd, std::optional<uint64_t> n) {
  return fd.most_common(n);
}

Result<void> fd_tabulate(const FreqDist& fd, std::optional<uint64_t> n) {
  return write_stdout(fd.tabulate_text(n));
}

Result<void> fd_plot(const FreqDist& fd, std::optional<uint64_t> n) {
  return write_stdout(fd.plot_text(n));
}

// Protocol slots. Each converts its key like a `sample` argument and borrows shared.

Py_ssize_t fd_len(PyObject* self) {
  return guarded_as<Py_ssize_t>(-1, [&]() -> Py_ssize_t {
    auto* obj = object_of<FreqDist>(self);
    BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
    if (!borrow.ok()) return -1;
    return static_cast<Py_ssize_t>(obj->value.B());
  });
}

PyObject* fd_getitem(PyObject* self, PyObject* key) {
  return guarded([&]() -> PyObject* {
    std::string_view sample;
    if (!load_str(key, sample)) {
      add_argument_note("sample");
      return nullptr;
    }
    auto* obj = object_of<FreqDist>(self);
    BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
    if (!borrow.ok()) return nullptr;
    return to_py(obj->value.count(sample));
  });
}

// key in obj, for both distributions: key converts like the argument called name.
template <class C>
int contains_slot(PyObject* self, PyObject* key, const char* name) {
  return guarded_as<int>(-1, [&]() -> int {
    std::string_view k;
    if (!load_str(key, k)) {
      add_argument_note(name);
      return -1;
    }
    auto* obj = object_of<C>(self);
    BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
    if (!borrow.ok()) return -1;
    return obj->value.contains(k) ? 1 : 0;
  });
}

int fd_contains(PyObject* self, PyObject* key) {
  return contains_slot<FreqDist>(self, key, "sample");
}

PyObject* fd_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    auto* obj = object_of<FreqDist>(self);
    BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
    if (!borrow.ok()) return nullptr;
    std::string text = "<FreqDist with " + std::to_string(obj->value.B()) + " samples and " +
                       std::to_string(obj->value.N()) + " outcomes>";
    return to_py(text);
  });
}

bool is_freqdist(PyObject* o) {
  return ClassOf<FreqDist>::type && PyObject_TypeCheck(o, ClassOf<FreqDist>::type);
}

// fd1 + fd2 and fd1 - fd2; any other operand gives NotImplemented so Python raises its own
// TypeError (or tries the reflected operation).
template <bool kPlus>
PyObject* fd_arith(PyObject* a, PyObject* b) {
  if (!is_freqdist(a) || !is_freqdist(b)) Py_RETURN_NOTIMPLEMENTED;
  return guarded([&]() -> PyObject* {
    auto* left = object_of<FreqDist>(a);
    auto* right = object_of<FreqDist>(b);
    BorrowGuard left_borrow(&left->borrow, BorrowMode::kShared);
    if (!left_borrow.ok()) return nullptr;
    BorrowGuard right_borrow(&right->borrow, BorrowMode::kShared);
    if (!right_borrow.ok()) return nullptr;
    if constexpr (kPlus) {
      Result<FreqDist> sum = left->value.plus(right->value);
      if (!sum.ok()) return raise(sum.error());
      return make_instance(std::move(sum).value());
    } else {
      return make_instance(left->value.minus(right->value));
    }
  });
}

// ---------------------------------------------------------------------------------------------
// ConditionalFreqDist

ConditionalFreqDist cfd_new() { return {}; }

std::vector<std::string_view> cfd_conditions(const ConditionalFreqDist& cfd) {
  return cfd.conditions();
}
uint64_t cfd_n(const ConditionalFreqDist& cfd) { return cfd.N(); }
Result<void> cfd_inc(ConditionalFreqDist& cfd, std::string_view condition,
                     std::string_view sample) {
  return cfd.inc(condition, sample);
}

std::optional<New<FreqDist>> cfd_freqdist(const ConditionalFreqDist& cfd,
                                          std::string_view condition) {
  const FreqDist* fd = cfd.find(condition);
  if (!fd) return std::nullopt;
  return New<FreqDist>{*fd};
}

std::vector<std::pair<std::string_view, std::vector<CountRow>>> cfd_most_common(
    const ConditionalFreqDist& cfd, std::optional<uint64_t> n) {
  return cfd.most_common(n);
}

PyObject* cfd_getitem(PyObject* self, PyObject* key) {
  return guarded([&]() -> PyObject* {
    std::string_view condition;
    if (!load_str(key, condition)) {
      add_argument_note("condition");
      return nullptr;
    }
    auto* obj = object_of<ConditionalFreqDist>(self);
    BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
    if (!borrow.ok()) return nullptr;
    const FreqDist* fd = obj->value.find(condition);
    if (!fd) Py_RETURN_NONE;
    return make_instance(FreqDist(*fd));
  });
}

int cfd_contains(PyObject* self, PyObject* key) {
  return contains_slot<ConditionalFreqDist>(self, key, "condition");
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

template <class D>
double pd_prob(const D& d, std::string_view sample) {
  return d.prob(sample);
}
template <class D>
std::optional<std::string_view> pd_max(const D& d) {
  return d.max();
}
template <class D>
std::vector<std::string_view> pd_samples(const D& d) {
  return d.samples();
}
template <class D>
New<FreqDist> pd_freqdist(const D& d) {
  return New<FreqDist>{d.freqdist()};
}

template <class D>
PyObject* prob_dist_type(const char* name, const char* doc, const char* bins_name) {
  Class<D> cls(name, doc);
  if constexpr (std::is_same_v<D, MLEProbDist>) {
    cls.template init<&mle_new>({{"freqdist"}, {bins_name, "None"}});
  } else {
    cls.template init<&laplace_new>({{"freqdist"}, {bins_name, "None"}});
  }
  return cls
      .template method<&pd_prob<D>>("prob", {{"sample"}},
                                    "Return the probability of `sample` as a float.")
      .template method<&pd_max<D>>(
          "max", {}, "Return a sample with the highest count, or None when there is none.")
      .template method<&pd_samples<D>>(
          "samples", {}, "Return every sample of the distribution, sorted by UTF-8 bytes.")
      .template method<&pd_freqdist<D>>(
          "freqdist", {}, "Return a copy of the frequency distribution behind this distribution.")
      .type();
}

}  // namespace

PyObject* freq_dist_type() {
  return Class<FreqDist>("FreqDist", "A frequency distribution for a list of samples.")
      .init<&fd_new>({{"samples", "None"}})
      .method<&fd_n>("N", {}, "Return the total number of sample outcomes counted.")
      .method<&fd_b>("B", {}, "Return the number of bins (distinct samples, count 0 included).")
      .method<&fd_freq>("freq", {{"sample"}},
                        "Return the count of `sample` divided by N, or 0.0 when N is 0.")
      .method<&fd_max>("max", {},
                       "Return a sample with the highest count, or None when there is none.")
      .method<&fd_hapaxes>("hapaxes", {}, "Return the samples that occur exactly once.")
      .method<&fd_samples>("samples", {}, "Return every sample, sorted by UTF-8 bytes.")
      .method<&fd_update>("update", {{"samples"}}, "Count each str of `samples` once, in order.")
      .method<&fd_inc>("inc", {{"sample"}, {"count"}},
                       "Add `count` outcomes of `sample`, creating its entry if absent.")
      .method<&fd_copy>("copy", {}, "Return an independent copy of this distribution.")
      .method<&fd_most_common>(
          "most_common", {{"n", "None"}},
          "Return (sample, count) tuples by count descending, ties by sample, cut to `n`.")
      .method<&fd_tabulate>("tabulate", {{"n", "None"}},
                            "Print the rows of most_common(n) as a table to standard output.")
      .method<&fd_plot>("plot", {{"n", "None"}},
                        "Print a text bar chart of most_common(n) to standard output.")
      .slot(Py_mp_length, reinterpret_cast<void*>(&fd_len))
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&fd_getitem))
      .slot(Py_sq_contains, reinterpret_cast<void*>(&fd_contains))
      .slot(Py_nb_add, reinterpret_cast<void*>(&fd_arith<true>))
      .slot(Py_nb_subtract, reinterpret_cast<void*>(&fd_arith<false>))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&fd_repr))
      .type();
}

PyObject* conditional_freq_dist_type() {
  return Class<ConditionalFreqDist>(
             "ConditionalFreqDist",
             "A conditional frequency distribution: {condition: `FreqDist`}.")
      .init<&cfd_new>({})
      .method<&cfd_conditions>("conditions", {}, "Return every condition, sorted by UTF-8 bytes.")
      .method<&cfd_n>("N", {}, "Return the sum of N over all conditions.")
      .method<&cfd_inc>("inc", {{"condition"}, {"sample"}},
                        "Count one outcome of `sample` under `condition`.")
      .method<&cfd_freqdist>(
          "freqdist", {{"condition"}},
          "Return a copy of the distribution of `condition`, or None if it was never seen.")
      .method<&cfd_most_common>("most_common", {{"n", "None"}},
                                "Return (condition, most_common(n)) tuples, one per condition.")
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&cfd_getitem))
      .slot(Py_sq_contains, reinterpret_cast<void*>(&cfd_contains))
      .type();
}

PyObject* mle_prob_dist_type() {
  return prob_dist_type<MLEProbDist>(
      "MLEProbDist", "Maximum Likelihood Estimation probability distribution.", "_bins");
}

PyObject* laplace_prob_dist_type() {
  return prob_dist_type<LaplaceProbDist>(
      "LaplaceProbDist", "Laplace (add-one) smoothed probability distribution.", "bins");
}

}  // namespace mv::py
