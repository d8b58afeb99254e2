// Python classes of the language models: MLE, Lidstone, Laplace (n-gram counts) and
// KneserNeyInterpolated, WittenBellInterpolated, StupidBackoff (unigram counts).
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lm/ngram.hpp"
#include "lm/unigram.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

using mv::lm::NgramModel;
using mv::lm::UnigramModel;

// A context or seed argument: None, or a sequence of str.
using Words = std::optional<std::vector<std::string_view>>;

// ---------------------------------------------------------------------------------------------
// One C++ type per Python class, so that each class has its own type object.

template <NgramModel::Kind K>
struct Ngram : NgramModel {
  using Model = NgramModel;
  explicit Ngram(uint64_t order, double gamma = 0.0) : NgramModel(K, order, gamma) {}
};
using Mle = Ngram<NgramModel::Kind::kMle>;
using Lidstone = Ngram<NgramModel::Kind::kLidstone>;
using Laplace = Ngram<NgramModel::Kind::kLaplace>;

// param: the discount (Kneser-Ney) or alpha (stupid backoff); Witten-Bell has none.
template <UnigramModel::Kind K>
struct Unigram : UnigramModel {
  using Model = UnigramModel;
  explicit Unigram(uint64_t order, double param = 0.0) : UnigramModel(K, order, param) {}
};
using KneserNey = Unigram<UnigramModel::Kind::kKneserNey>;
using WittenBell = Unigram<UnigramModel::Kind::kWittenBell>;
using StupidBackoff = Unigram<UnigramModel::Kind::kStupidBackoff>;

// fit: the sentences are converted (every token checked) before anything is counted, and the
// counts reach the model only when every sentence is counted, so a failed or interrupted fit
// leaves the model exactly as it was (unfitted if it was).
template <class C>
Result<void> fit(C& self, const Rows<std::string_view>& sentences) {
  if constexpr (std::is_same_v<typename C::Model, NgramModel>) {
    MV_RETURN_IF_ERROR(self.check_fit());
  }
  // Ends the fit on every way out; only the one below keeps it.
  struct Drop {
    typename C::Model& m;
    ~Drop() { m.end_fit(false); }
  } drop{self};
  if constexpr (std::is_same_v<typename C::Model, NgramModel>) {
    self.begin_fit(sentences.items.size() + sentences.size());
  } else {
    self.begin_fit();
  }
  for (size_t r = 0; r < sentences.size(); ++r) {
    MV_RETURN_IF_ERROR(self.fit_sentence(sentences.row(r), sentences.length(r)));
  }
  self.end_fit(true);
  return {};
}

const std::string_view* words_of(const Words& w) { return w ? w->data() : nullptr; }
size_t size_of(const Words& w) { return w ? w->size() : 0; }

template <class C>
Result<double> ngram_score(const C& self, std::string_view word, const Words& context) {
  return self.score(word, words_of(context), size_of(context));
}

template <class C>
Result<double> ngram_logscore(const C& self, std::string_view word, const Words& context) {
  return self.logscore(word, words_of(context), size_of(context));
}

template <class C>
Result<std::vector<std::string_view>> ngram_generate(const C& self, uint64_t num_words,
                                                     const Words& text_seed,
                                                     std::optional<uint64_t> random_seed) {
  return self.generate(num_words, text_seed.value_or(std::vector<std::string_view>{}), random_seed);
}

// The context is converted and checked, then not used.
template <class C>
Result<double> unigram_score(const C& self, std::string_view word, const Words&) {
  return self.score(word);
}
template <class C>
Result<double> unigram_logscore(const C& self, std::string_view word, const Words&) {
  return self.logscore(word);
}

// Cross-entropy and perplexity: the sentences are converted with the lock held, then scored
// without it.
template <class C>
Result<double> entropy_of(const C& self, const Rows<std::string_view>& sentences) {
  ReleaseGil unlocked;
  return self.entropy(sentences.items, sentences.ends);
}
template <class C>
Result<double> perplexity_of(const C& self, const Rows<std::string_view>& sentences) {
  Result<double> h = entropy_of(self, sentences);
  if (!h.ok()) return h;
  return std::pow(2.0, h.value());
}

// A model with the same class and constructor arguments as self, unfitted.
template <class C>
C blank_like(const C& self) {
  if constexpr (std::is_same_v<typename C::Model, NgramModel>) {
    return C(self.order(), self.gamma());
  } else {
    return C(self.order(), self.param());
  }
}

// update(other): other's counts are added to self; self.update(self) doubles every count.
template <class C>
Result<void> update(C& self, PyObject* other) {
  if (!is_instance<C>(other)) {
    return Error{ErrorKind::kType,
                 std::string("other must be a ") + ClassOf<C>::name + " language model"};
  }
  Object<C>* obj = object_of<C>(other);
  if (&obj->value == &self) return self.merge(self);
  BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
  if (!borrow.ok()) return Error{ErrorKind::kRaised, "other is borrowed"};
  return self.merge(obj->value);
}

// a + b: a new model holding the counts of both; a and b are unchanged.
template <class C>
Result<C> plus(const C& a, const C& b) {
  MV_RETURN_IF_ERROR(a.check_merge(b));
  C out = blank_like(a);
  MV_RETURN_IF_ERROR(out.restore(a.state()));
  MV_RETURN_IF_ERROR(out.merge(b));
  return out;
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

// The methods every model has; the n-gram models add context scoring and generate.
template <class C>
PyObject* model_type(Class<C>& cls, const char* name, const char* fit_doc, const char* vocab_doc) {
  cls.template method<&fit<C>>("fit", {{"sentences"}}, fit_doc)
      .template method<&update<C>>(
          "update", {{"other", nullptr, name}},
          "Add the vocabulary and counts of `other`, a model of the same class and order (and "
          "the same smoothing parameter): the result equals fitting this model's sentences "
          "and then other's. `a + b` returns the merged model as a new one and leaves both "
          "unchanged. A model of another order or parameter is refused with ValueError, and "
          "this model is then unchanged.")
      .template method<&entropy_of<C>>(
          "entropy", {{"sentences"}},
          "Return the cross-entropy of `sentences` in bits: the mean of -log2 of the scores of "
          "every n-gram of the sentences, padded as `fit` pads them, each scored as `logscore` "
          "scores it (the term is -logscore / ln 2, summed in sentence order). It is inf when "
          "an n-gram has probability 0, as the arithmetic says. Raises ValueError for no "
          "sentences.")
      .template method<&perplexity_of<C>>(
          "perplexity", {{"sentences"}},
          "Return the perplexity of `sentences`: 2 ** entropy(sentences). It is inf when an "
          "n-gram has probability 0, as the arithmetic says. Raises ValueError for no "
          "sentences.")
      .template binary<Py_nb_add, &plus<C>>();
  if constexpr (std::is_same_v<typename C::Model, NgramModel>) {
    cls.template method<&ngram_score<C>>(
           "score", {{"word"}, {"context", None}},
           "Return the probability of `word` after `context` (None: no context words).")
        .template method<&ngram_logscore<C>>(
            "logscore", {{"word"}, {"context", None}},
            "Return the natural logarithm of score(word, context), or -inf for a zero score.")
        .template method<&ngram_generate<C>>(
            "generate", {{"num_words"}, {"text_seed", None}, {"random_seed", None}},
            "Return `num_words` words sampled after `text_seed`; a `random_seed` makes the draws "
            "repeatable.");
  } else {
    cls.template method<&unigram_score<C>>(
           "score", {{"word"}, {"_context", None}},
           "Return the score of `word` from its unigram count; the context is not used.")
        .template method<&unigram_logscore<C>>(
            "logscore", {{"word"}, {"context"}},
            "Return the natural logarithm of score(word), or -inf for a zero score; the context "
            "is not used.");
  }
  cls.template method<&order_of<C>>("order", {}, "Return the order of the model.")
      .template method<&vocab_size<C>>("vocab_size", {}, vocab_doc)
      .template method<&fitted<C>>("fitted", {}, "Return True once the model has been fitted.");
  return cls.template pickle<&args_of<C>>().type();
}

template <class C>
PyObject* ngram_type(Class<C>& cls, const char* name) {
  return model_type(
      cls, name,
      "Count every word of each sentence (a sequence of str) after its padded context.\n\n"
      "The counts reach the model only once every sentence is counted: a fit that fails or is "
      "interrupted changes nothing.",
      "Return the number of vocabulary entries, \"<s>\" and \"</s>\" included.");
}

template <class C>
PyObject* unigram_type(Class<C>& cls, const char* name) {
  return model_type(cls, name,
                    "Count every token of each padded sentence (a sequence of str).\n\n"
                    "The counts reach the model only once every sentence is counted: a fit that "
                    "fails or is interrupted changes nothing.",
                    "Return the number of distinct counted tokens.");
}

}  // namespace

PyObject* mle_type() {
  Class<Mle> cls("MLE", "Maximum Likelihood Estimation language model.");
  cls.init<uint64_t>({{"order"}});
  return ngram_type(cls, "MLE");
}

PyObject* lidstone_type() {
  Class<Lidstone> cls("Lidstone", "Lidstone-smoothed language model (add-gamma smoothing).");
  cls.init<uint64_t, double>({{"order"}, {"gamma"}});
  return ngram_type(cls, "Lidstone");
}

PyObject* laplace_type() {
  Class<Laplace> cls("Laplace", "Laplace (add-one) smoothed language model.");
  cls.init<uint64_t>({{"order"}});
  return ngram_type(cls, "Laplace");
}

PyObject* kneser_ney_interpolated_type() {
  Class<KneserNey> cls("KneserNeyInterpolated",
                       "Kneser-Ney interpolated language model with fixed discount.");
  cls.init<uint64_t, double>({{"order"}, {"discount", 0.75}});
  return unigram_type(cls, "KneserNeyInterpolated");
}

PyObject* witten_bell_interpolated_type() {
  Class<WittenBell> cls("WittenBellInterpolated", "Witten-Bell interpolated language model.");
  cls.init<uint64_t>({{"order"}});
  return unigram_type(cls, "WittenBellInterpolated");
}

PyObject* stupid_backoff_type() {
  Class<StupidBackoff> cls("StupidBackoff", "Stupid backoff language model.");
  cls.init<uint64_t, double>({{"order"}, {"alpha", 0.4}});
  return unigram_type(cls, "StupidBackoff");
}

}  // namespace mv::py
