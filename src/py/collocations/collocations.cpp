// Python classes of the association measures and the collocation finders.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "collocations/assoc.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

using mv::collocations::Finder;

// ---------------------------------------------------------------------------------------------
// BigramAssocMeasures: a namespace of static measures.

struct AssocMeasures {};

double pmi(double count, double n, double n_ii, double n_ix, double n_xi) {
  (void)count;  // accepted and converted; the measure does not use it
  return mv::collocations::pmi(n, n_ii, n_ix, n_xi);
}
double chi_sq(double count, double n, double n_ii, double n_ix, double n_xi) {
  (void)count;
  return mv::collocations::chi_sq(n, n_ii, n_ix, n_xi);
}
double likelihood_ratio(double count, double n, double n_ii, double n_ix, double n_xi) {
  (void)count;
  return mv::collocations::likelihood_ratio(n, n_ii, n_ix, n_xi);
}
double dice(double n_ii, double n_ix, double n_xi) {
  return mv::collocations::dice(n_ii, n_ix, n_xi);
}

// ---------------------------------------------------------------------------------------------
// Finders: one C++ type per class, sharing the Finder core.

template <int W>
struct FinderOf {
  Finder f;
};
using BigramFinder = FinderOf<2>;
using TrigramFinder = FinderOf<3>;
using QuadgramFinder = FinderOf<4>;

template <int W>
Result<FinderOf<W>> finder_new(Dict<PyObject*, PyObject*> word_fd,
                               Dict<PyObject*, PyObject*> ngram_fd) {
  (void)word_fd;
  (void)ngram_fd;
  return value_error(std::string("Use ") + ClassOf<FinderOf<W>>::name + ".from_words(words)");
}

// Counts the words, every one checked by the conversion before any is counted.
template <int W>
Result<New<FinderOf<W>>> from_words(const std::vector<std::string_view>& words,
                                    uint64_t window_size) {
  MV_ASSIGN_OR_RETURN(
      Finder f, Finder::from_source(words.size(), window_size, [&](size_t i) { return words[i]; }));
  return New<FinderOf<W>>{FinderOf<W>{std::move(f)}};
}

// Each window goes out as a list of its words. The str of a word is made once per call and
// shared by every window that holds it, so a result of many long windows costs a reference per
// word rather than a new str.
class WindowLists {
 public:
  explicit WindowLists(const Finder& f) : f_(f), strs_(f.word_types(), nullptr) {}
  WindowLists(const WindowLists&) = delete;
  WindowLists& operator=(const WindowLists&) = delete;
  ~WindowLists() {
    for (PyObject* o : strs_) Py_XDECREF(o);
  }

  // A new list of the window's words, or nullptr with an exception set.
  PyObject* list(uint32_t window) {
    const size_t w = f_.window_size();
    Owned out(PyList_New(static_cast<Py_ssize_t>(w)));
    if (!out) return nullptr;
    for (size_t j = 0; j < w; ++j) {
      const uint32_t id = f_.window_word(window, j);
      PyObject*& s = strs_[id];
      if (!s && !(s = str_from(f_.word(id)))) return nullptr;
      Py_INCREF(s);
      PyList_SetItem(out.get(), static_cast<Py_ssize_t>(j), s);
    }
    return out.release();
  }

 private:
  const Finder& f_;
  std::vector<PyObject*> strs_;  // by word id, owned
};

// Ranked windows, best first: each a list of its words, with its score when kScored.
template <bool kScored>
struct RankedWindows {
  const Finder& f;
  std::vector<Finder::Ranked> ranked;
};

template <int W>
RankedWindows<true> score_ngrams(const FinderOf<W>& self, std::string_view score_fn) {
  return {self.f, self.f.rank(score_fn, std::nullopt)};
}

template <int W>
RankedWindows<false> nbest(const FinderOf<W>& self, std::string_view score_fn, uint64_t n) {
  return {self.f, n > 0 ? self.f.rank(score_fn, n) : std::vector<Finder::Ranked>{}};
}

template <int W>
void apply_freq_filter(FinderOf<W>& self, uint64_t min_freq) {
  self.f.apply_freq_filter(min_freq);
}

// update(other): other's counts are added; f.update(f) doubles every count.
template <int W>
Result<void> update(FinderOf<W>& self, PyObject* other) {
  using C = FinderOf<W>;
  if (!is_instance<C>(other)) {
    return Error{ErrorKind::kType, std::string("other must be a ") + ClassOf<C>::name};
  }
  Object<C>* obj = object_of<C>(other);
  if (&obj->value == &self) return self.f.merge(self.f);
  BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
  if (!borrow.ok()) return Error{ErrorKind::kRaised, "other is borrowed"};
  return self.f.merge(obj->value.f);
}

// a + b: a new finder with the counts of both; a and b are unchanged.
template <int W>
Result<FinderOf<W>> plus(const FinderOf<W>& a, const FinderOf<W>& b) {
  FinderOf<W> out{a.f};
  MV_RETURN_IF_ERROR(out.f.merge(b.f));
  return out;
}

// Pickling: a finder cannot be built by calling its class, so it is rebuilt as
// Class.from_words([], window_size) and then given its counts by __setstate__.
template <int W>
PyObject* reduce(const FinderOf<W>& self) {
  PyObject* op = PyImport_ImportModule("operator");
  if (!op) return nullptr;
  PyObject* empty = PyList_New(0);
  PyObject* caller =
      empty ? PyObject_CallMethod(op, "methodcaller", "sOK", "from_words", empty,
                                  static_cast<unsigned long long>(self.f.window_size()))
            : nullptr;
  Py_XDECREF(empty);
  Py_DECREF(op);
  if (!caller) return nullptr;
  PyObject* args = PyTuple_Pack(1, reinterpret_cast<PyObject*>(ClassOf<FinderOf<W>>::type));
  if (!args) {
    Py_DECREF(caller);
    return nullptr;
  }
  const std::string state = self.f.state();
  PyObject* bytes = PyBytes_FromStringAndSize(state.data(), static_cast<Py_ssize_t>(state.size()));
  PyObject* r = bytes ? PyTuple_Pack(3, caller, args, bytes) : nullptr;
  Py_XDECREF(bytes);
  Py_DECREF(args);
  Py_DECREF(caller);
  return r;
}

// A state that cannot be read is reported as every class reports it: "invalid state for
// <Class>: <why>".
template <int W>
Result<void> setstate(FinderOf<W>& self, Bytes state) {
  Result<void> done = self.f.restore(state.data);
  if (!done.ok() && done.error().kind == ErrorKind::kValue) {
    return value_error("invalid state for " + std::string(ClassOf<FinderOf<W>>::name) + ": " +
                       done.error().message);
  }
  return done;
}

template <int W>
std::string repr(const FinderOf<W>& self) {
  const Finder& f = self.f;
  return "<" + std::string(ClassOf<FinderOf<W>>::name) + " with " + std::to_string(f.word_total()) +
         " words and " + std::to_string(f.window_types()) + " windows of " +
         std::to_string(f.window_size()) + " words>";
}

template <int W>
PyObject* finder_type(const char* name, const char* doc) {
  using C = FinderOf<W>;
  return Class<C>(name, doc)
      .template init<&finder_new<W>>({{"_word_fd"}, {"_ngram_fd"}})
      .template static_method<&from_words<W>>(
          "from_words", {{"words"}, {"window_size", W}},
          "Count the words of `words` and every window of `window_size` consecutive words.")
      .template method<&score_ngrams<W>>(
          "score_ngrams", {{"score_fn"}},
          "Return (window, score) tuples, best first, scored by the measure named `score_fn`.\n\n"
          "Each window is a list of its `window_size` words, so the result holds windows x "
          "window_size references (the str of a word is shared between windows).")
      .template method<&nbest<W>>("nbest", {{"score_fn"}, {"n", 10}},
                                  "Return the `n` best windows by the measure named `score_fn`.")
      .template method<&apply_freq_filter<W>>(
          "apply_freq_filter", {{"min_freq"}},
          "Drop every window counted fewer than `min_freq` times.")
      .template method<&update<W>>(
          "update", {{"other", nullptr, name}},
          "Add the word and window counts of `other`, a finder of the same class and window "
          "size, to this one's. Windows never cross from one finder's words to the other's: the "
          "result equals counting each document's windows on their own, so a corpus split into "
          "partitions counts no window across a partition boundary. Among equal scores, "
          "windows first seen in `other` rank after this finder's. `a + b` returns the merged "
          "finder as a new one and leaves both unchanged. A finder of another window size, or "
          "one filtered with apply_freq_filter (its dropped counts are gone), is refused with "
          "ValueError, and this finder is then unchanged.")
      .template binary<Py_nb_add, &plus<W>>()
      .template method<&reduce<W>>("__reduce__", {}, "Return the state for pickling.")
      .template method<&setstate<W>>("__setstate__", {{"state"}},
                                     "Restore the state saved by __reduce__.")
      .template repr<&repr<W>>()
      .type();
}

}  // namespace

// Built in one pass, the str of each word made once and shared by every window that holds it.
template <bool kScored>
struct Caster<RankedWindows<kScored>> {
  static std::string py_name() {
    return kScored ? "list[tuple[list[str], float]]" : "list[list[str]]";
  }
  static PyObject* cast(const RankedWindows<kScored>& r) {
    WindowLists lists(r.f);
    Owned out(PyList_New(static_cast<Py_ssize_t>(r.ranked.size())));
    if (!out) return nullptr;
    // An item costs about window_size steps.
    InterruptCheck interrupt(
        static_cast<uint32_t>(std::clamp<uint64_t>(8192 / r.f.window_size(), 1, 256)));
    for (size_t i = 0; i < r.ranked.size(); ++i) {
      if (interrupt.stop()) return nullptr;  // the handler's exception is set
      PyObject* o = lists.list(r.ranked[i].window);
      if (o && kScored) o = pair_of(o, PyFloat_FromDouble(r.ranked[i].score));
      if (!o) return nullptr;
      PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), o);
    }
    return out.release();
  }
};

PyObject* bigram_assoc_measures_type() {
  return Class<AssocMeasures>("BigramAssocMeasures",
                              "Association measures for bigrams, computed from contingency counts.")
      .static_method<&pmi>("pmi", {{"_count"}, {"n"}, {"n_ii"}, {"n_ix"}, {"n_xi"}},
                           "Return the pointwise mutual information of the pair, in bits.")
      .static_method<&chi_sq>("chi_sq", {{"_count"}, {"n"}, {"n_ii"}, {"n_ix"}, {"n_xi"}},
                              "Return Pearson's chi-square statistic of the 2x2 table.")
      .static_method<&likelihood_ratio>(
          "likelihood_ratio", {{"_count"}, {"n"}, {"n_ii"}, {"n_ix"}, {"n_xi"}},
          "Return the G-squared log-likelihood ratio of the 2x2 table.")
      .static_method<&dice>("dice", {{"n_ii"}, {"n_ix"}, {"n_xi"}},
                            "Return the Dice coefficient 2 * n_ii / (n_ix + n_xi).")
      .type();
}

PyObject* bigram_collocation_finder_type() {
  return finder_type<2>("BigramCollocationFinder",
                        "A tool for finding and ranking bigram collocations.");
}

PyObject* trigram_collocation_finder_type() {
  return finder_type<3>("TrigramCollocationFinder",
                        "A tool for finding and ranking trigram collocations.");
}

PyObject* quadgram_collocation_finder_type() {
  return finder_type<4>("QuadgramCollocationFinder",
                        "A tool for finding and ranking quadgram collocations.");
}

}  // namespace mv::py
