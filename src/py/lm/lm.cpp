// Python classes of the language models: MLE, Lidstone, Laplace (n-gram counts) and
// KneserNeyInterpolated, WittenBellInterpolated, StupidBackoff (unigram counts).
#include "py/lm/lm.hpp"

#include <absl/container/inlined_vector.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lm/ngram.hpp"
#include "lm/unigram.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

// ---------------------------------------------------------------------------------------------
// Token sequences read straight from Python

bool str_item(PyObject* o, std::string_view& out) {
  if (!PyUnicode_Check(o)) return raise_not_instance(o, "str");
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(o, &n);
  if (!p) return false;
  out = std::string_view(p, static_cast<size_t>(n));
  return true;
}

bool SeqView::open(PyObject* o, Keep& keep) {
  if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
    seq = o;
  } else {
    seq = sequence_snapshot(o);  // refuses str, sets and non-sequences
    if (!seq) return false;
    keep.own(seq);
  }
  is_list = PyList_CheckExact(seq);
  size = is_list ? PyList_Size(seq) : PyTuple_Size(seq);
  return true;
}

bool for_each_sentence(PyObject* sentences, const char* name, const std::function<void()>& begin,
                       const std::function<bool(const std::string_view*, size_t)>& count) {
  Keep keep;
  SeqView outer;
  if (!outer.open(sentences, keep)) {
    add_argument_note(name);
    return false;
  }
  // Pass 1: every sentence must be a sequence and every token a str. Each sentence is held by
  // a reference of our own for pass 2.
  std::vector<SeqView> inner(static_cast<size_t>(outer.size));
  std::string_view v;
  for (Py_ssize_t i = 0; i < outer.size; ++i) {
    SeqView& s = inner[static_cast<size_t>(i)];
    if (!s.open(outer[i], keep)) {
      add_argument_note(name);
      return false;
    }
    Py_INCREF(s.seq);
    keep.own(s.seq);
    for (Py_ssize_t j = 0; j < s.size; ++j) {
      if (!str_item(s[j], v)) {
        add_argument_note(name);
        return false;
      }
    }
  }
  begin();
  // Pass 2 reads each sentence again as it is counted. Counting checks for signals, and a
  // signal handler is Python code that may change a sentence list, so the size and the items
  // are read afresh (and a token's view is used only until count returns).
  std::vector<std::string_view> tokens;
  for (SeqView& s : inner) {
    s.size = s.is_list ? PyList_Size(s.seq) : PyTuple_Size(s.seq);
    tokens.resize(static_cast<size_t>(s.size));
    for (Py_ssize_t j = 0; j < s.size; ++j) {
      if (!str_item(s[j], tokens[static_cast<size_t>(j)])) {
        add_argument_note(name);
        return false;
      }
    }
    if (!count(tokens.data(), tokens.size())) return false;
  }
  return true;
}

namespace {

using mv::lm::NgramModel;
using mv::lm::UnigramModel;

// A context or seed argument: None, or a sequence of str read in place.
using Words = absl::InlinedVector<std::string_view, 8>;

// ---------------------------------------------------------------------------------------------
// One C++ type per Python class, so that each class has its own type object.

template <NgramModel::Kind K>
struct Ngram : NgramModel {
  using Model = NgramModel;
};
using Mle = Ngram<NgramModel::Kind::kMle>;
using Lidstone = Ngram<NgramModel::Kind::kLidstone>;
using Laplace = Ngram<NgramModel::Kind::kLaplace>;

template <UnigramModel::Kind K>
struct Unigram : UnigramModel {
  using Model = UnigramModel;
};
using KneserNey = Unigram<UnigramModel::Kind::kKneserNey>;
using WittenBell = Unigram<UnigramModel::Kind::kWittenBell>;
using StupidBackoff = Unigram<UnigramModel::Kind::kStupidBackoff>;

Mle mle_new(uint64_t order) { return Mle{NgramModel(NgramModel::Kind::kMle, order)}; }
Laplace laplace_new(uint64_t order) {
  return Laplace{NgramModel(NgramModel::Kind::kLaplace, order)};
}
Lidstone lidstone_new(uint64_t order, double gamma) {
  return Lidstone{NgramModel(NgramModel::Kind::kLidstone, order, gamma)};
}
KneserNey kn_new(uint64_t order, std::optional<double> discount) {
  return KneserNey{UnigramModel(UnigramModel::Kind::kKneserNey, order, discount.value_or(0.75))};
}
WittenBell wb_new(uint64_t order) {
  return WittenBell{UnigramModel(UnigramModel::Kind::kWittenBell, order)};
}
StupidBackoff sb_new(uint64_t order, std::optional<double> alpha) {
  return StupidBackoff{
      UnigramModel(UnigramModel::Kind::kStupidBackoff, order, alpha.value_or(0.4))};
}

// fit: every sentence is checked before anything is counted, and the counts reach the model
// only when every sentence is counted, so a failed or interrupted fit leaves the model exactly
// as it was (unfitted if it was).
template <class C>
Result<void> fit(C& self, PyObject* sentences) {
  if constexpr (std::is_same_v<typename C::Model, NgramModel>) {
    MV_RETURN_IF_ERROR(self.check_fit());
  }
  Error failure;
  bool failed = false;
  // Ends the fit on every way out; only the one below keeps it.
  struct Drop {
    typename C::Model& m;
    ~Drop() { m.end_fit(false); }
  } drop{self};
  const bool ok = for_each_sentence(
      sentences, "sentences", [&] { self.begin_fit(); },
      [&](const std::string_view* tokens, size_t n) {
        auto r = self.fit_sentence(tokens, n);
        if (r.ok()) return true;
        failure = r.error();
        failed = true;
        return false;
      });
  if (ok && !failed) self.end_fit(true);
  if (failed) return failure;
  if (!ok) return already_raised();
  return {};
}

bool context_words(std::optional<PyObject*> context, Words& words, const char* name, Keep& keep) {
  if (!context) {
    words.clear();
    return true;
  }
  return load_words(*context, words, name, keep);
}

template <class C>
Result<double> ngram_score(const C& self, std::string_view word, std::optional<PyObject*> context) {
  Keep keep;
  Words words;
  if (!context_words(context, words, "context", keep)) return already_raised();
  return self.score(word, words.data(), words.size());
}

template <class C>
Result<double> ngram_logscore(const C& self, std::string_view word,
                              std::optional<PyObject*> context) {
  Keep keep;
  Words words;
  if (!context_words(context, words, "context", keep)) return already_raised();
  return self.logscore(word, words.data(), words.size());
}

template <class C>
Result<std::vector<std::string_view>> ngram_generate(const C& self, uint64_t num_words,
                                                     std::optional<PyObject*> text_seed,
                                                     std::optional<uint64_t> random_seed) {
  Keep keep;
  Words words;
  if (!context_words(text_seed, words, "text_seed", keep)) return already_raised();
  return self.generate(num_words, std::vector<std::string_view>(words.begin(), words.end()),
                       random_seed);
}

template <class C>
Result<double> unigram_score(const C& self, std::string_view word,
                             std::optional<PyObject*> context) {
  Keep keep;
  Words words;  // converted and checked, then not used
  if (!context_words(context, words, "_context", keep)) return already_raised();
  return self.score(word);
}

template <class C>
Result<double> unigram_logscore(const C& self, std::string_view word, PyObject* context) {
  Keep keep;
  Words words;
  if (context != Py_None && !load_words(context, words, "context", keep)) return already_raised();
  return self.logscore(word);
}

template <class C>
uint64_t order_of(const C& self) {
  return self.order();
}
template <class C>
uint64_t vocab_size(const C& self) {
  return self.vocab_size();
}
template <class C>
bool fitted(const C& self) {
  return self.fitted();
}

// ---------------------------------------------------------------------------------------------
// Pickling and copying; the repr shows the constructor arguments

// Constructor arguments of each class.
template <class C>
auto args_of(const C& s) {
  if constexpr (std::is_same_v<C, Lidstone>) {
    return std::tuple<uint64_t, double>{s.order(), s.gamma()};
  } else if constexpr (std::is_same_v<C, KneserNey> || std::is_same_v<C, StupidBackoff>) {
    return std::tuple<uint64_t, double>{s.order(), s.param()};
  } else {
    return std::tuple<uint64_t>{s.order()};
  }
}

template <class C>
PyObject* ngram_type(Class<C>& cls) {
  cls.template method<&fit<C>>(
         "fit", {{"sentences", nullptr, "Sequence[Sequence[str]]"}},
         "Count every word of each sentence (a sequence of str) after its padded context.\n\n"
         "The counts reach the model only once every sentence is counted: a fit that fails or "
         "is interrupted changes nothing.")
      .template method<&ngram_score<C>>(
          "score", {{"word"}, {"context", "None", "Sequence[str] | None"}},
          "Return the probability of `word` after `context` (None: no context words).")
      .template method<&ngram_logscore<C>>(
          "logscore", {{"word"}, {"context", "None", "Sequence[str] | None"}},
          "Return the natural logarithm of score(word, context), or -inf for a zero score.")
      .template method<&ngram_generate<C>>(
          "generate",
          {{"num_words"}, {"text_seed", "None", "Sequence[str] | None"}, {"random_seed", "None"}},
          "Return `num_words` words sampled after `text_seed`; a `random_seed` makes the draws "
          "repeatable.")
      .template method<&order_of<C>>("order", {}, "Return the order of the model.")
      .template method<&vocab_size<C>>(
          "vocab_size", {},
          "Return the number of vocabulary entries, \"<s>\" and \"</s>\" included.")
      .template method<&fitted<C>>("fitted", {}, "Return True once the model has been fitted.");
  return cls.template pickle<&args_of<C>>().type();
}

template <class C>
PyObject* unigram_type(Class<C>& cls) {
  cls.template method<&fit<C>>(
         "fit", {{"sentences", nullptr, "Sequence[Sequence[str]]"}},
         "Count every token of each padded sentence (a sequence of str).\n\n"
         "The counts reach the model only once every sentence is counted: a fit that fails or "
         "is interrupted changes nothing.")
      .template method<&unigram_score<C>>(
          "score", {{"word"}, {"_context", "None", "Sequence[str] | None"}},
          "Return the score of `word` from its unigram count; the context is not used.")
      .template method<&unigram_logscore<C>>(
          "logscore", {{"word"}, {"context", nullptr, "Sequence[str] | None"}},
          "Return the natural logarithm of score(word), or -inf for a zero score; the context "
          "is not used.")
      .template method<&order_of<C>>("order", {}, "Return the order of the model.")
      .template method<&vocab_size<C>>("vocab_size", {},
                                       "Return the number of distinct counted tokens.")
      .template method<&fitted<C>>("fitted", {}, "Return True once the model has been fitted.");
  return cls.template pickle<&args_of<C>>().type();
}

}  // namespace

PyObject* mle_type() {
  Class<Mle> cls("MLE", "Maximum Likelihood Estimation language model.");
  cls.init<&mle_new>({{"order"}});
  return ngram_type(cls);
}

PyObject* lidstone_type() {
  Class<Lidstone> cls("Lidstone", "Lidstone-smoothed language model (add-gamma smoothing).");
  cls.init<&lidstone_new>({{"order"}, {"gamma"}});
  return ngram_type(cls);
}

PyObject* laplace_type() {
  Class<Laplace> cls("Laplace", "Laplace (add-one) smoothed language model.");
  cls.init<&laplace_new>({{"order"}});
  return ngram_type(cls);
}

PyObject* kneser_ney_interpolated_type() {
  Class<KneserNey> cls("KneserNeyInterpolated",
                       "Kneser-Ney interpolated language model with fixed discount.");
  cls.init<&kn_new>({{"order"}, {"discount", "0.75"}});
  return unigram_type(cls);
}

PyObject* witten_bell_interpolated_type() {
  Class<WittenBell> cls("WittenBellInterpolated", "Witten-Bell interpolated language model.");
  cls.init<&wb_new>({{"order"}});
  return unigram_type(cls);
}

PyObject* stupid_backoff_type() {
  Class<StupidBackoff> cls("StupidBackoff", "Stupid backoff language model.");
  cls.init<&sb_new>({{"order"}, {"alpha", "0.4"}});
  return unigram_type(cls);
}

}  // namespace mv::py
