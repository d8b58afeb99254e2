// Python classes of the part-of-speech taggers. The common operations (tag, tag_sents,
// evaluate) are written once here over the Tagger interface; each class adds its constructor,
// training and state.
#include <absl/container/flat_hash_map.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "py/frame/frame.hpp"
#include "tag/hmm.hpp"
#include "tag/perceptron.hpp"
#include "tag/sequential.hpp"
#include "tag/simple.hpp"
#include "tag/tagger.hpp"
#include "tag/tnt.hpp"

namespace mv::py {

namespace {

using mv::tag::TaggedSentence;
using mv::tag::Tagger;
using mv::tag::Tags;

// ---------------------------------------------------------------------------------------------
// Arguments

// One sentence argument: the snapshot tuple of its words (which keeps them alive) and their
// UTF-8 views.
struct SentenceArg {
  PyObject* items = nullptr;  // borrowed from Keep
  std::vector<std::string_view> words;
};

// Converts a sequence of str. Returns false with the exception set (no note added).
bool load_sentence(PyObject* o, Keep& keep, SentenceArg& out) {
  PyObject* tuple = sequence_snapshot(o);
  if (!tuple) return false;
  keep.own(tuple);
  out.items = tuple;
  const Py_ssize_t n = PyTuple_Size(tuple);
  out.words.resize(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!load_str(PyTuple_GetItem(tuple, i), out.words[static_cast<size_t>(i)])) return false;
  }
  return true;
}

// Converts a sequence of sequences of str, all of it before any tagging.
bool load_sentences(PyObject* o, Keep& keep, std::vector<SentenceArg>& out,
                    std::vector<std::vector<std::string_view>>& words) {
  PyObject* tuple = sequence_snapshot(o);
  if (!tuple) return false;
  keep.own(tuple);
  const Py_ssize_t n = PyTuple_Size(tuple);
  out.resize(static_cast<size_t>(n));
  words.resize(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    auto& s = out[static_cast<size_t>(i)];
    if (!load_sentence(PyTuple_GetItem(tuple, i), keep, s)) return false;
    words[static_cast<size_t>(i)] = std::move(s.words);
  }
  return true;
}

// A gold sentence: a sequence of (word, tag) tuples of str.
bool load_gold(PyObject* o, Keep& keep, TaggedSentence& out) { return load(o, out, keep); }

// Converts a list (or list subclass) of gold sentences, refusing other types.
bool load_gold_list(PyObject* o, Keep& keep, std::vector<TaggedSentence>& out) {
  if (!PyList_Check(o)) return raise_not_instance(o, "list");
  return load(o, out, keep);
}

// An item that does not convert is skipped; Ctrl-C, running out of memory or an internal
// failure met while converting it is not a conversion failure and stops the call.
bool skippable_conversion_error() {
  return PyErr_ExceptionMatches(PyExc_Exception) && !PyErr_ExceptionMatches(PyExc_MemoryError);
}

Error argument_error(const char* name) {
  add_argument_note(name);
  return already_raised();
}

// ---------------------------------------------------------------------------------------------
// Results

// A tagged sentence or a list of them, already built (a new reference, or nullptr with the
// exception set); the types give the stubs their exact result types.
struct TaggedResult {
  PyObject* list;
};
struct TaggedResults {
  PyObject* list;
};

}  // namespace

template <>
struct Caster<TaggedResult> {
  static std::string py_name() { return "list[tuple[str, str]]"; }
  static PyObject* cast(TaggedResult r) { return r.list; }
};
template <>
struct Caster<TaggedResults> {
  static std::string py_name() { return "list[list[tuple[str, str]]]"; }
  static PyObject* cast(TaggedResults r) { return r.list; }
};

namespace {

// Builds [(word, tag), ...]. Words are the caller's own str objects when they are exact str;
// tag strs are shared within one result through `tag_strs` (tags are views into the tagger, so
// their address identifies them).
class TaggedBuilder {
 public:
  ~TaggedBuilder() {
    for (auto& [key, o] : tag_strs_) Py_DECREF(o);
  }

  PyObject* sentence(PyObject* items, const std::vector<std::string_view>& words,
                     const Tags& tags) {
    const size_t n = words.size();
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    if (!list) return nullptr;
    for (size_t i = 0; i < n; ++i) {
      PyObject* item = PyTuple_GetItem(items, static_cast<Py_ssize_t>(i));
      PyObject* word;
      if (Py_TYPE(item) == &PyUnicode_Type) {
        Py_INCREF(item);
        word = item;
      } else {
        word = str_from(words[i]);
      }
      PyObject* pair = pair_of(word, word ? tag_str(tags[i]) : nullptr);
      if (!pair) {
        Py_DECREF(list);
        return nullptr;
      }
      // A pair of strs can never be part of a reference cycle; the collector would untrack it
      // on its first pass anyway, so it is spared from tracking at all.
      PyObject_GC_UnTrack(pair);
      PyList_SetItem(list, static_cast<Py_ssize_t>(i), pair);
    }
    return list;
  }

 private:
  PyObject* tag_str(std::string_view tag) {
    auto [it, fresh] = tag_strs_.try_emplace(std::pair(tag.data(), tag.size()), nullptr);
    if (fresh) {
      it->second = str_from(tag);
      if (!it->second) {
        tag_strs_.erase(it);
        return nullptr;
      }
    }
    Py_INCREF(it->second);
    return it->second;
  }

  absl::flat_hash_map<std::pair<const char*, size_t>, PyObject*> tag_strs_;
};

// Pauses the cyclic garbage collector while a large result is built: every tuple and list
// allocated would otherwise count towards collections that can find nothing to free among
// them. The collector's previous state comes back at the end.
class GcPause {
 public:
  GcPause() : was_enabled_(PyGC_Disable()) {}
  ~GcPause() {
    if (was_enabled_) PyGC_Enable();
  }
  GcPause(const GcPause&) = delete;
  GcPause& operator=(const GcPause&) = delete;

 private:
  int was_enabled_;
};

// ---------------------------------------------------------------------------------------------
// The common operations, one template per operation for every tagger class.

template <class C>
TaggedResult tag_one(const C& self, PyObject* tokens, const char* name) {
  Keep keep;
  SentenceArg arg;
  if (!load_sentence(tokens, keep, arg)) {
    add_argument_note(name);
    return {nullptr};
  }
  Tags tags;
  Result<void> r = static_cast<const Tagger&>(self).tag_words(arg.words, tags);
  if (!r) return {raise(r.error())};
  TaggedBuilder out;
  return {out.sentence(arg.items, arg.words, tags)};
}

template <class C>
TaggedResult tag_method(const C& self, PyObject* tokens) {
  return tag_one(self, tokens, "tokens");
}

template <class C>
TaggedResult tag_words_method(const C& self, PyObject* words) {
  return tag_one(self, words, "words");
}

template <class C, bool kParallel>
TaggedResults tag_sents_method(const C& self, PyObject* sentences) {
  GcPause pause;
  Keep keep;
  std::vector<SentenceArg> args;
  std::vector<std::vector<std::string_view>> words;
  if (!load_sentences(sentences, keep, args, words)) {
    add_argument_note("sentences");
    return {nullptr};
  }
  Result<std::vector<Tags>> tagged = std::vector<Tags>{};
  if constexpr (std::is_same_v<C, mv::tag::RegexpTagger>) {
    tagged = self.tag_sents(words);  // one match budget for the whole batch
  } else {
    const Tagger& tagger = self;
    tagged = kParallel ? mv::tag::tag_sents_parallel(tagger, words)
                       : mv::tag::tag_sents_sequential(tagger, words);
  }
  if (!tagged) return {raise(tagged.error())};
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(words.size()));
  if (!list) return {nullptr};
  TaggedBuilder out;
  for (size_t i = 0; i < words.size(); ++i) {
    PyObject* s = out.sentence(args[i].items, words[i], (*tagged)[i]);
    if (!s) {
      Py_DECREF(list);
      return {nullptr};
    }
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), s);
  }
  return {list};
}

// evaluate(sentences): a list whose items that do not convert are skipped.
template <class C>
Result<double> evaluate_method(const C& self, PyObject* sentences) {
  if (!PyList_Check(sentences)) {
    raise_not_instance(sentences, "list");
    return argument_error("sentences");
  }
  mv::tag::Score score;
  // Items are read from a snapshot so that nothing can change the list under the walk.
  PyObject* snapshot = PySequence_Tuple(sentences);
  if (!snapshot) return already_raised();
  Keep keep;
  keep.own(snapshot);
  const Py_ssize_t n = PyTuple_Size(snapshot);
  if constexpr (std::is_same_v<C, mv::tag::RegexpTagger>) {
    // Every item is converted first, so that one match budget can pay for the whole call.
    std::vector<TaggedSentence> gold;
    for (Py_ssize_t i = 0; i < n; ++i) {
      TaggedSentence sent;
      if (!load_gold(PyTuple_GetItem(snapshot, i), keep, sent)) {
        if (!skippable_conversion_error()) return already_raised();
        PyErr_Clear();
        continue;
      }
      gold.push_back(std::move(sent));
    }
    return self.evaluate(gold);
  }
  InterruptCheck interrupt;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (interrupt.stop()) return interrupted();
    TaggedSentence gold;
    Keep item_keep;
    if (!load_gold(PyTuple_GetItem(snapshot, i), item_keep, gold)) {
      // An item that does not convert is skipped; Ctrl-C, running out of memory or an
      // internal failure met while converting it is not a conversion failure and stops.
      if (!skippable_conversion_error()) return already_raised();
      PyErr_Clear();
      continue;
    }
    MV_RETURN_IF_ERROR(mv::tag::score_sentence(self, gold, score));
  }
  return score.accuracy();
}

// ---------------------------------------------------------------------------------------------
// DefaultTagger

using mv::tag::DefaultTagger;

DefaultTagger make_default(std::string_view tag) { return DefaultTagger(tag); }

Result<double> default_evaluate(const DefaultTagger& self, PyObject* tagged_sentences) {
  Keep keep;
  std::vector<TaggedSentence> gold;
  if (!load(tagged_sentences, gold, keep)) return argument_error("tagged_sentences");
  return self.evaluate(gold);
}

std::tuple<std::string> default_args(const DefaultTagger& self) { return {self.tag()}; }

// ---------------------------------------------------------------------------------------------
// RegexpTagger

using mv::tag::RegexpTagger;

Result<RegexpTagger> make_regexp(
    std::vector<std::pair<std::string_view, std::string_view>> patterns,
    std::optional<std::string_view> backoff) {
  (void)backoff;  // accepted for compatibility; unmatched words always get ""
  return RegexpTagger::create(patterns);
}

std::tuple<std::vector<std::pair<std::string, std::string>>> regexp_args(const RegexpTagger& self) {
  return {self.patterns()};
}

// ---------------------------------------------------------------------------------------------
// UnigramTagger, BigramTagger, TrigramTagger, AffixTagger

using mv::tag::AffixTagger;
using mv::tag::ContextTagger;
using mv::tag::UnigramTagger;

// The two sequence taggers share their core; each Python class wraps its own type.
struct BigramTagger : ContextTagger {
  BigramTagger() : ContextTagger(2) {}
};
struct TrigramTagger : ContextTagger {
  TrigramTagger() : ContextTagger(3) {}
};

// Converts the training list, all of it before the model changes.
template <class Train>
Result<void> train_from(PyObject* sentences, Train&& train) {
  Keep keep;
  std::vector<TaggedSentence> gold;
  if (!load_gold_list(sentences, keep, gold)) return argument_error("sentences");
  return train(gold);
}

UnigramTagger make_unigram(std::optional<std::string_view> backoff) {
  return UnigramTagger(backoff);
}
Result<void> unigram_train(UnigramTagger& self, PyObject* sentences) {
  return train_from(sentences,
                    [&](const std::vector<TaggedSentence>& gold) { return self.train(gold); });
}

BigramTagger make_bigram(std::optional<std::string_view> backoff) {
  (void)backoff;  // accepted for compatibility; the fallback is the learnt default tag
  return {};
}
TrigramTagger make_trigram(std::optional<std::string_view> backoff) {
  (void)backoff;
  return {};
}
template <class C>
Result<void> context_train(C& self, PyObject* sentences) {
  return train_from(sentences,
                    [&](const std::vector<TaggedSentence>& gold) { return self.train(gold); });
}

AffixTagger make_affix(std::optional<size_t> affix_len, std::optional<bool> use_suffix) {
  return AffixTagger(affix_len.value_or(3), use_suffix.value_or(true));
}
Result<void> affix_train(AffixTagger& self, PyObject* sentences) {
  return train_from(sentences,
                    [&](const std::vector<TaggedSentence>& gold) { return self.train(gold); });
}

// Pickled form: constructor arguments plus the learnt state.
std::tuple<std::optional<std::string>> unigram_args(const UnigramTagger& self) {
  auto b = self.backoff();
  return {b ? std::optional<std::string>(std::string(*b)) : std::nullopt};
}
std::tuple<size_t, bool> affix_args(const AffixTagger& self) {
  return {self.affix_len(), self.use_suffix()};
}

std::string unigram_repr(const UnigramTagger& self) {
  auto b = self.backoff();
  return "<UnigramTagger: " + std::to_string(self.size()) + " words, backoff " +
         (b ? quoted(*b) : std::string("None")) + ">";
}
std::string context_repr(const ContextTagger& self) {
  return std::string(self.order() == 2 ? "<BigramTagger: " : "<TrigramTagger: ") +
         std::to_string(self.size()) + " contexts, " + std::to_string(self.tag_count() - 2) +
         " tags>";
}
std::string affix_repr(const AffixTagger& self) {
  return "<AffixTagger: affix_len=" + std::to_string(self.affix_len()) +
         ", use_suffix=" + (self.use_suffix() ? "True" : "False") + ", " +
         std::to_string(self.size()) + " affixes>";
}

std::string bigram_repr(const BigramTagger& self) { return context_repr(self); }
std::string trigram_repr(const TrigramTagger& self) { return context_repr(self); }

constexpr const char* kTrainDoc =
    "Train on gold tagged sentences (a list of lists of (word, tag) pairs), merging into the "
    "model learnt so far. A call that raises (a sentence that does not convert, Ctrl-C) "
    "changes nothing.";

// ---------------------------------------------------------------------------------------------
// PerceptronTagger

using mv::tag::PerceptronTagger;

PerceptronTagger make_perceptron() { return {}; }

// Every part given is converted before any replaces its field, so a call that fails changes
// nothing.
Result<void> perceptron_load(PerceptronTagger& self, std::optional<PyObject*> weights_dict,
                             std::optional<PyObject*> tagdict, std::optional<PyObject*> classes) {
  Keep keep;
  Dict<std::string_view, Dict<std::string_view, double>> weights;
  Dict<std::string_view, std::string_view> dict;
  std::vector<std::string_view> class_list;
  if (weights_dict && !load(*weights_dict, weights, keep)) return argument_error("weights_dict");
  if (tagdict && !load(*tagdict, dict, keep)) return argument_error("tagdict");
  if (classes && !load(*classes, class_list, keep)) return argument_error("classes");
  if (weights_dict) {
    std::vector<mv::tag::WeightsEntry> entries(weights.items.size());
    for (size_t i = 0; i < weights.items.size(); ++i) {
      entries[i].first = weights.items[i].first;
      entries[i].second = std::move(weights.items[i].second.items);
    }
    self.set_weights(entries);
  }
  if (tagdict) self.set_tagdict(dict.items);
  if (classes) self.set_classes(class_list);
  return {};
}

Result<void> perceptron_save_cache(const PerceptronTagger& self, std::string_view path) {
  return self.save_cache(path);
}
Result<void> perceptron_load_from_cache(PerceptronTagger& self, std::string_view path) {
  return self.load_from_cache(path);
}

// Training runs without the interpreter lock: the converted sentences are views into strs
// that the snapshots in `keep` hold, and the instance is borrowed exclusively.
Result<void> perceptron_train(PerceptronTagger& self, PyObject* sentences,
                              std::optional<size_t> nr_iter, std::optional<uint64_t> seed) {
  Keep keep;
  std::vector<TaggedSentence> gold;
  if (!load(sentences, gold, keep)) return argument_error("sentences");
  const uint64_t s = seed ? *seed : mv::fresh_seed();
  Result<void> r;
  {
    ReleaseGil unlocked;
    r = self.train(gold, nr_iter.value_or(5), s);
  }
  return r;
}

std::string perceptron_repr(const PerceptronTagger& self) {
  return "<PerceptronTagger: " + std::to_string(self.feature_count()) + " features, " +
         std::to_string(self.tagdict_size()) + " tagdict words, " +
         std::to_string(self.classes().size()) + " classes>";
}

// ---------------------------------------------------------------------------------------------
// HiddenMarkovModelTagger and TnT

using mv::tag::HmmTagger;
using mv::tag::TntTagger;

HmmTagger make_hmm() { return {}; }
TntTagger make_tnt() { return {}; }

// Training data of the two Markov taggers: any sequence of gold sentences.
template <class C>
Result<void> markov_train(C& self, PyObject* sentences) {
  Keep keep;
  std::vector<TaggedSentence> gold;
  if (!load(sentences, gold, keep)) return argument_error("sentences");
  return self.train(gold);
}

std::string hmm_repr(const HmmTagger& self) {
  if (!self.trained()) return "<HiddenMarkovModelTagger: untrained>";
  return "<HiddenMarkovModelTagger: " + std::to_string(self.tags().size()) + " tags>";
}
std::string tnt_repr(const TntTagger& self) {
  return "<TnT: " + std::to_string(self.tag_count()) + " tags, " +
         std::to_string(self.known_word_count()) + " known words>";
}

constexpr const char* kTagDoc = "Tag a single sentence: one (word, tag) pair per token.";
constexpr const char* kTagSentsDoc = "Tag several sentences; the result lists are in input order.";
constexpr const char* kEvaluateDoc =
    "Accuracy against gold tagged sentences: correct tags / all tags (0.0 when there are none).";

}  // namespace

PyObject* default_tagger_type() {
  return Class<DefaultTagger>("DefaultTagger",
                              "`DefaultTagger` — assign the same tag to every word.")
      .init<&make_default>({{"tag"}})
      .method<&tag_method<DefaultTagger>>("tag", {{"tokens", nullptr, "Sequence[str]"}}, kTagDoc)
      .method<&tag_sents_method<DefaultTagger, false>>(
          "tag_sents", {{"sentences", nullptr, "Sequence[Sequence[str]]"}}, kTagSentsDoc)
      .method<&default_evaluate>(
          "evaluate", {{"tagged_sentences", nullptr, "Sequence[Sequence[tuple[str, str]]]"}},
          kEvaluateDoc)
      .pickle<&default_args>()
      .type();
}

namespace {

template <class C, std::string (*Repr)(const C&), auto Make, auto Train, auto Args>
PyObject* trained_lookup_type(const char* name, const char* doc,
                              std::initializer_list<Param> params) {
  return Class<C>(name, doc)
      .template init<Make>(params)
      .template method<Train>(
          "train", {{"sentences", nullptr, "Sequence[Sequence[tuple[str, str]]]"}}, kTrainDoc)
      .template method<&tag_method<C>>("tag", {{"tokens", nullptr, "Sequence[str]"}}, kTagDoc)
      .template method<&tag_sents_method<C, true>>(
          "tag_sents", {{"sentences", nullptr, "Sequence[Sequence[str]]"}}, kTagSentsDoc)
      .template method<&evaluate_method<C>>(
          "evaluate", {{"sentences", nullptr, "Sequence[Sequence[tuple[str, str]]]"}}, kEvaluateDoc)
      .template repr<Repr>()
      .template pickle<Args>()
      .type();
}

}  // namespace

PyObject* unigram_tagger_type() {
  return trained_lookup_type<UnigramTagger, &unigram_repr, &make_unigram, &unigram_train,
                             &unigram_args>(
      "UnigramTagger",
      "Tag each word with the tag it carried most often in training. Unseen words get "
      "`backoff` when it is given, else the most frequent tag of the last training call (\"\" "
      "before any training).",
      {{"backoff", "None"}});
}

PyObject* bigram_tagger_type() {
  return trained_lookup_type<BigramTagger, &bigram_repr, &make_bigram, &context_train<BigramTagger>,
                             &no_arguments<BigramTagger>>(
      "BigramTagger",
      "Tag each word with its most frequent training tag after the previous tag. Unseen "
      "contexts get the most frequent training tag (\"NN\" before any training); `backoff` is "
      "accepted and has no effect.",
      {{"backoff", "None"}});
}

PyObject* trigram_tagger_type() {
  return trained_lookup_type<TrigramTagger, &trigram_repr, &make_trigram,
                             &context_train<TrigramTagger>, &no_arguments<TrigramTagger>>(
      "TrigramTagger",
      "Tag each word with its most frequent training tag after the two previous tags. Unseen "
      "contexts get the most frequent training tag (\"NN\" before any training); `backoff` is "
      "accepted and has no effect.",
      {{"backoff", "None"}});
}

PyObject* affix_tagger_type() {
  return trained_lookup_type<AffixTagger, &affix_repr, &make_affix, &affix_train, &affix_args>(
      "AffixTagger",
      "Tag each word by its last (or, with use_suffix=False, first) `affix_len` characters: "
      "the tag last seen in training with that affix, or \"\". Words shorter than `affix_len` "
      "are their own affix.",
      {{"affix_len", "3"}, {"use_suffix", "True"}});
}

PyObject* perceptron_tagger_type() {
  return Class<PerceptronTagger>(
             "PerceptronTagger",
             "An averaged-perceptron part-of-speech tagger. Load a model from dicts with `load`, "
             "from its own cache file with `load_from_cache`, or train one with `train`; an "
             "empty tagger tags every word \"NN\".")
      .init<&make_perceptron>({})
      .method<&perceptron_load>(
          "load",
          {{"weights_dict", "None", "dict[str, dict[str, float]] | None"},
           {"tagdict", "None", "dict[str, str] | None"},
           {"classes", "None", "Sequence[str] | None"}},
          "Replace the weights (feature -> {class: weight}), the tag dictionary (word -> tag) "
          "and the ordered classes; a part given as None is kept. Every part is converted "
          "before any is replaced, so a call that raises changes nothing.")
      .method<&perceptron_train>(
          "train",
          {{"sentences", nullptr, "Sequence[Sequence[tuple[str, str]]]"},
           {"nr_iter", "5"},
           {"seed", "None"}},
          "Train a new model on gold tagged sentences: `nr_iter` averaged-perceptron passes, "
          "the sentence order shuffled from `seed` after each pass. Replaces the whole model "
          "at the end: a call that raises (or is stopped by Ctrl-C) changes nothing.")
      .method<&tag_method<PerceptronTagger>>("tag", {{"tokens", nullptr, "Sequence[str]"}}, kTagDoc)
      .method<&tag_sents_method<PerceptronTagger, true>>(
          "tag_sents", {{"sentences", nullptr, "Sequence[Sequence[str]]"}}, kTagSentsDoc)
      .method<&perceptron_save_cache>("save_cache", {{"path"}},
                                      "Save tagger state to a cache file.")
      .method<&perceptron_load_from_cache>("load_from_cache", {{"path"}},
                                           "Load tagger state from a cache file into self.")
      .repr<&perceptron_repr>()
      .pickle<&no_arguments<PerceptronTagger>>()
      .type();
}

PyObject* hidden_markov_model_tagger_type() {
  return Class<HmmTagger>(
             "HiddenMarkovModelTagger",
             "A first-order hidden Markov model tagger: add-one smoothed log transition and "
             "emission probabilities from gold sentences, decoded with the Viterbi algorithm.")
      .init<&make_hmm>({})
      .method<&markov_train<HmmTagger>>(
          "train", {{"sentences", nullptr, "Sequence[Sequence[tuple[str, str]]]"}},
          "Estimate the model from gold tagged sentences (a sequence of sequences of (word, "
          "tag) pairs). A call that raises (or is stopped by Ctrl-C) changes nothing.")
      .method<&tag_method<HmmTagger>>("tag", {{"tokens", nullptr, "Sequence[str]"}}, kTagDoc)
      .method<&tag_sents_method<HmmTagger, false>>(
          "tag_sents", {{"sentences", nullptr, "Sequence[Sequence[str]]"}}, kTagSentsDoc)
      .repr<&hmm_repr>()
      // Version 2 writes each (state, state) and (tag, word) pair as two strings.
      .pickle<&no_arguments<HmmTagger>>()
      .type();
}

PyObject* tnt_type() {
  return Class<TntTagger>(
             "TnT",
             "A second-order hidden Markov model tagger: bigram and trigram transitions "
             "blended half and half, and small constant estimates for words never seen with a "
             "tag. Tags every word \"NN\" until trained. Decoding a word takes about T log T "
             "steps plus the tag pairs seen in training (T tags); a sentence that would take "
             "more than 2^27 steps is refused with ValueError.")
      .init<&make_tnt>({})
      .method<&markov_train<TntTagger>>(
          "train", {{"sentences", nullptr, "Sequence[Sequence[tuple[str, str]]]"}},
          "Count tags and words of gold tagged sentences (a sequence of sequences of (word, "
          "tag) pairs), replacing the previous counts. A call that raises (more than 65,536 "
          "tags, Ctrl-C) changes nothing.")
      .method<&tag_words_method<TntTagger>>("tag", {{"words", nullptr, "Sequence[str]"}}, kTagDoc)
      .method<&tag_sents_method<TntTagger, false>>(
          "tag_sents", {{"sentences", nullptr, "Sequence[Sequence[str]]"}}, kTagSentsDoc)
      .repr<&tnt_repr>()
      .pickle<&no_arguments<TntTagger>>()
      .type();
}

PyObject* regexp_tagger_type() {
  return Class<RegexpTagger>(
             "RegexpTagger",
             "Tag each word with the tag of the first pattern found anywhere in it (an "
             "unanchored search: anchor a pattern to match whole words); words that no pattern "
             "matches get the empty tag \"\". `_backoff` is accepted and has no effect.")
      .init<&make_regexp>({{"patterns"}, {"_backoff", "None"}})
      .method<&tag_method<RegexpTagger>>("tag", {{"tokens", nullptr, "Sequence[str]"}}, kTagDoc)
      .method<&tag_sents_method<RegexpTagger, true>>(
          "tag_sents", {{"sentences", nullptr, "Sequence[Sequence[str]]"}}, kTagSentsDoc)
      .method<&evaluate_method<RegexpTagger>>(
          "evaluate", {{"sentences", nullptr, "Sequence[Sequence[tuple[str, str]]]"}}, kEvaluateDoc)
      .pickle<&regexp_args>()
      .type();
}

}  // namespace mv::py
