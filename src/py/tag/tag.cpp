// Python classes of the part-of-speech taggers. The common operations (tag, tag_sents,
// evaluate) are written once here over the Tagger interface; each class adds its constructor,
// training and state.
#include <absl/container/flat_hash_map.h>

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

// One sentence: the UTF-8 views of its words and the snapshot tuple they come from (kept alive
// for the call), whose exact str items the result hands back as they are.
struct Sentence {
  PyObject* items = nullptr;
  std::vector<std::string_view> words;
};

// Several sentences, all converted before any is tagged.
struct Sentences {
  std::vector<PyObject*> items;
  std::vector<std::vector<std::string_view>> words;
};

// Gold tagged sentences: any sequence of them, a list only (the training data of the lookup
// taggers), or a list whose items that do not convert are skipped (evaluate).
enum class GoldForm { kSequence, kList, kListSkipping };
template <GoldForm kForm>
struct Gold {
  std::vector<TaggedSentence> sents;
};

// An item that does not convert is skipped; Ctrl-C, running out of memory or an internal
// failure met while converting it is not a conversion failure and stops the call.
bool skippable_conversion_error() {
  return PyErr_ExceptionMatches(PyExc_Exception) && !PyErr_ExceptionMatches(PyExc_MemoryError);
}

}  // namespace

template <>
struct Caster<Sentence> {
  static std::string py_name() { return "Sequence[str]"; }
  static bool load(PyObject* o, Sentence& out, Keep& keep) {
    PyObject* tuple = sequence_snapshot(o);
    if (!tuple) return false;
    keep.own(tuple);
    out.items = tuple;
    out.words.resize(static_cast<size_t>(PyTuple_Size(tuple)));
    for (size_t i = 0; i < out.words.size(); ++i) {
      if (!load_str(PyTuple_GetItem(tuple, static_cast<Py_ssize_t>(i)), out.words[i])) {
        return false;
      }
    }
    return true;
  }
};

template <>
struct Caster<Sentences> {
  static std::string py_name() { return "Sequence[Sequence[str]]"; }
  static bool load(PyObject* o, Sentences& out, Keep& keep) {
    SeqItems sents;
    if (!sents.open(o, keep)) return false;
    out.items.resize(static_cast<size_t>(sents.size()));
    out.words.resize(out.items.size());
    Sentence s;
    return sents.each<false>(keep, [&](PyObject* sent, Py_ssize_t i) {
      if (!Caster<Sentence>::load(sent, s, keep)) return false;
      out.items[static_cast<size_t>(i)] = s.items;
      out.words[static_cast<size_t>(i)] = std::move(s.words);
      return true;
    });
  }
};

template <GoldForm kForm>
struct Caster<Gold<kForm>> {
  static std::string py_name() { return "Sequence[Sequence[tuple[str, str]]]"; }
  static bool load(PyObject* o, Gold<kForm>& out, Keep& keep) {
    if (kForm != GoldForm::kSequence && !PyList_Check(o)) return raise_not_instance(o, "list");
    if (kForm != GoldForm::kListSkipping) return ::mv::py::load(o, out.sents, keep);
    // Items are read from a snapshot so that nothing can change the list under the walk.
    PyObject* snapshot = PySequence_Tuple(o);
    if (!snapshot) return false;
    keep.own(snapshot);
    for (Py_ssize_t i = 0; i < PyTuple_Size(snapshot); ++i) {
      TaggedSentence sent;
      if (::mv::py::load(PyTuple_GetItem(snapshot, i), sent, keep)) {
        out.sents.push_back(std::move(sent));
      } else if (skippable_conversion_error()) {
        PyErr_Clear();
      } else {
        return false;
      }
    }
    return true;
  }
};

namespace {

using GoldList = Gold<GoldForm::kList>;

// A tagged sentence and a list of them, built here.
using TaggedList = Typed<"list[tuple[str, str]]">;
using TaggedLists = Typed<"list[list[tuple[str, str]]]">;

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
Result<TaggedList> tag_method(const C& self, const Sentence& s) {
  Tags tags;
  MV_RETURN_IF_ERROR(static_cast<const Tagger&>(self).tag_words(s.words, tags));
  return TaggedList{TaggedBuilder().sentence(s.items, s.words, tags)};
}

template <class C, bool kParallel>
Result<TaggedLists> tag_sents_method(const C& self, const Sentences& s) {
  Result<std::vector<Tags>> tagged = std::vector<Tags>{};
  if constexpr (std::is_same_v<C, mv::tag::RegexpTagger>) {
    tagged = self.tag_sents(s.words);  // one match budget for the whole batch
  } else {
    tagged = kParallel ? mv::tag::tag_sents_parallel(self, s.words)
                       : mv::tag::tag_sents_sequential(self, s.words);
  }
  if (!tagged) return tagged.error();
  GcPause pause;
  Owned list(PyList_New(static_cast<Py_ssize_t>(s.words.size())));
  if (!list) return already_raised();
  TaggedBuilder out;
  for (size_t i = 0; i < s.words.size(); ++i) {
    PyObject* sent = out.sentence(s.items[i], s.words[i], (*tagged)[i]);
    if (!sent) return already_raised();
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), sent);
  }
  return TaggedLists{list.release()};
}

// evaluate(sentences): a list whose items that do not convert are skipped.
template <class C>
Result<double> evaluate_method(const C& self, const Gold<GoldForm::kListSkipping>& gold) {
  if constexpr (std::is_same_v<C, mv::tag::RegexpTagger>) {
    return self.evaluate(gold.sents);  // one match budget for the whole call
  } else {
    mv::tag::Score score;
    InterruptCheck interrupt;
    for (const TaggedSentence& sent : gold.sents) {
      if (interrupt.stop()) return interrupted();
      MV_RETURN_IF_ERROR(mv::tag::score_sentence(self, sent, score));
    }
    return score.accuracy();
  }
}

// Training on a list of gold sentences, all of it converted before the model changes.
template <class C>
Result<void> train_list(C& self, const GoldList& gold) {
  return self.train(gold.sents);
}

constexpr const char* kTrainDoc =
    "Train on gold tagged sentences (a list of lists of (word, tag) pairs), merging into the "
    "model learnt so far. A call that raises (a sentence that does not convert, Ctrl-C) "
    "changes nothing.";
constexpr const char* kTagDoc = "Tag a single sentence: one (word, tag) pair per token.";
constexpr const char* kTagSentsDoc = "Tag several sentences; the result lists are in input order.";
constexpr const char* kEvaluateDoc =
    "Accuracy against gold tagged sentences: correct tags / all tags (0.0 when there are none).";

// tag and tag_sents, common to every tagger class.
template <class C, bool kParallel>
Class<C>& tagging(Class<C>& c, const char* tokens = "tokens") {
  return c.template method<&tag_method<C>>("tag", {{tokens}}, kTagDoc)
      .template method<&tag_sents_method<C, kParallel>>("tag_sents", {{"sentences"}}, kTagSentsDoc);
}

// ---------------------------------------------------------------------------------------------
// Constructors, pickled arguments and reprs

using mv::tag::AffixTagger;
using mv::tag::ContextTagger;
using mv::tag::DefaultTagger;
using mv::tag::HmmTagger;
using mv::tag::PerceptronTagger;
using mv::tag::RegexpTagger;
using mv::tag::TntTagger;
using mv::tag::UnigramTagger;

// The two sequence taggers share their core; each Python class wraps its own type.
struct BigramTagger : ContextTagger {
  BigramTagger() : ContextTagger(2) {}
};
struct TrigramTagger : ContextTagger {
  TrigramTagger() : ContextTagger(3) {}
};

std::tuple<std::string> default_args(const DefaultTagger& self) { return {self.tag()}; }

Result<RegexpTagger> make_regexp(
    std::vector<std::pair<std::string_view, std::string_view>> patterns,
    std::optional<std::string_view> backoff) {
  (void)backoff;  // accepted for compatibility; unmatched words always get ""
  return RegexpTagger::create(patterns);
}
std::tuple<std::vector<std::pair<std::string, std::string>>> regexp_args(const RegexpTagger& self) {
  return {self.patterns()};
}

// `backoff` is accepted for compatibility; the fallback is the learnt default tag.
template <class C>
C make_context(std::optional<std::string_view>) {
  return {};
}

std::tuple<std::optional<std::string_view>> unigram_args(const UnigramTagger& self) {
  return {self.backoff()};
}
std::tuple<size_t, bool> affix_args(const AffixTagger& self) {
  return {self.affix_len(), self.use_suffix()};
}

std::string unigram_repr(const UnigramTagger& self) {
  auto b = self.backoff();
  return "<UnigramTagger: " + std::to_string(self.size()) + " words, backoff " +
         (b ? quoted(*b) : std::string("None")) + ">";
}
template <class C>
std::string context_repr(const C& self) {
  return std::string(self.order() == 2 ? "<BigramTagger: " : "<TrigramTagger: ") +
         std::to_string(self.size()) + " contexts, " + std::to_string(self.tag_count() - 2) +
         " tags>";
}
std::string affix_repr(const AffixTagger& self) {
  return "<AffixTagger: affix_len=" + std::to_string(self.affix_len()) +
         ", use_suffix=" + py_bool(self.use_suffix()) + ", " + std::to_string(self.size()) +
         " affixes>";
}
std::string perceptron_repr(const PerceptronTagger& self) {
  return "<PerceptronTagger: " + std::to_string(self.feature_count()) + " features, " +
         std::to_string(self.tagdict_size()) + " tagdict words, " +
         std::to_string(self.classes().size()) + " classes>";
}
std::string hmm_repr(const HmmTagger& self) {
  if (!self.trained()) return "<HiddenMarkovModelTagger: untrained>";
  return "<HiddenMarkovModelTagger: " + std::to_string(self.tags().size()) + " tags>";
}
std::string tnt_repr(const TntTagger& self) {
  return "<TnT: " + std::to_string(self.tag_count()) + " tags, " +
         std::to_string(self.known_word_count()) + " known words>";
}

// ---------------------------------------------------------------------------------------------
// PerceptronTagger

// Every part given is converted before any replaces its field, so a call that fails changes
// nothing.
void perceptron_load(PerceptronTagger& self,
                     std::optional<Dict<std::string_view, Dict<std::string_view, double>>> weights,
                     std::optional<Dict<std::string_view, std::string_view>> tagdict,
                     std::optional<std::vector<std::string_view>> classes) {
  if (weights) {
    std::vector<mv::tag::WeightsEntry> entries(weights->items.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].first = weights->items[i].first;
      entries[i].second = std::move(weights->items[i].second.items);
    }
    self.set_weights(entries);
  }
  if (tagdict) self.set_tagdict(tagdict->items);
  if (classes) self.set_classes(*classes);
}

// Training runs without the interpreter lock: the converted sentences are views into strs
// that the call holds, and the instance is borrowed exclusively.
Result<void> perceptron_train(PerceptronTagger& self, const std::vector<TaggedSentence>& gold,
                              size_t nr_iter, std::optional<uint64_t> seed,
                              std::string_view features) {
  mv::tag::FeatureSet set;
  if (features == "default") {
    set = mv::tag::FeatureSet::kBasic;
  } else if (features == "extended") {
    set = mv::tag::FeatureSet::kExtended;
  } else {
    return value_error("features must be \"default\" or \"extended\", not " + quoted(features));
  }
  const uint64_t s = seed ? *seed : mv::fresh_seed();
  ReleaseGil unlocked;
  return self.train(gold, nr_iter, s, set);
}

std::string perceptron_features(const PerceptronTagger& self) {
  return self.feature_set() == mv::tag::FeatureSet::kExtended ? "extended" : "default";
}

// A lookup tagger trained on lists, with evaluate.
template <class C, auto Make, auto Args, std::string (*Repr)(const C&)>
PyObject* trained_lookup_type(const char* name, const char* doc,
                              std::initializer_list<Param> params) {
  Class<C> c(name, doc);
  c.template init<Make>(params).template method<&train_list<C>>("train", {{"sentences"}},
                                                                kTrainDoc);
  return tagging<C, true>(c)
      .template method<&evaluate_method<C>>("evaluate", {{"sentences"}}, kEvaluateDoc)
      .template repr<Repr>()
      .template pickle<Args>()
      .type();
}

// The Markov taggers: trained on any sequence of gold sentences, which replaces the model.
template <class C, std::string (*Repr)(const C&)>
PyObject* markov_type(const char* name, const char* doc, const char* train_doc,
                      const char* tokens) {
  Class<C> c(name, doc);
  c.init_default().template method<&C::train>("train", {{"sentences"}}, train_doc);
  return tagging<C, false>(c, tokens)
      .template repr<Repr>()
      .template pickle<&no_arguments<C>>()
      .type();
}

}  // namespace

PyObject* default_tagger_type() {
  Class<DefaultTagger> c("DefaultTagger", "`DefaultTagger` — assign the same tag to every word.");
  return tagging<DefaultTagger, false>(c.init<std::string_view>({{"tag"}}))
      .method<&DefaultTagger::evaluate>("evaluate", {{"tagged_sentences"}}, kEvaluateDoc)
      .pickle<&default_args>()
      .type();
}

PyObject* unigram_tagger_type() {
  return trained_lookup_type<UnigramTagger,
                             &construct_from<UnigramTagger, std::optional<std::string_view>>,
                             &unigram_args, &unigram_repr>(
      "UnigramTagger",
      "Tag each word with the tag it carried most often in training. Unseen words get "
      "`backoff` when it is given, else the most frequent tag of the last training call (\"\" "
      "before any training).",
      {{"backoff", "None"}});
}

PyObject* bigram_tagger_type() {
  return trained_lookup_type<BigramTagger, &make_context<BigramTagger>, &no_arguments<BigramTagger>,
                             &context_repr<BigramTagger>>(
      "BigramTagger",
      "Tag each word with its most frequent training tag after the previous tag. Unseen "
      "contexts get the most frequent training tag (\"NN\" before any training); `backoff` is "
      "accepted and has no effect.",
      {{"backoff", "None"}});
}

PyObject* trigram_tagger_type() {
  return trained_lookup_type<TrigramTagger, &make_context<TrigramTagger>,
                             &no_arguments<TrigramTagger>, &context_repr<TrigramTagger>>(
      "TrigramTagger",
      "Tag each word with its most frequent training tag after the two previous tags. Unseen "
      "contexts get the most frequent training tag (\"NN\" before any training); `backoff` is "
      "accepted and has no effect.",
      {{"backoff", "None"}});
}

PyObject* affix_tagger_type() {
  return trained_lookup_type<AffixTagger, &construct_from<AffixTagger, size_t, bool>, &affix_args,
                             &affix_repr>(
      "AffixTagger",
      "Tag each word by its last (or, with use_suffix=False, first) `affix_len` characters: "
      "the tag last seen in training with that affix, or \"\". Words shorter than `affix_len` "
      "are their own affix.",
      {{"affix_len", 3}, {"use_suffix", true}});
}

PyObject* perceptron_tagger_type() {
  Class<PerceptronTagger> c(
      "PerceptronTagger",
      "An averaged-perceptron part-of-speech tagger. Load a model from dicts with `load`, "
      "from its own cache file with `load_from_cache`, or train one with `train`; an "
      "empty tagger tags every word \"NN\".");
  c.init_default()
      .method<&perceptron_load>(
          "load", {{"weights_dict", "None"}, {"tagdict", "None"}, {"classes", "None"}},
          "Replace the weights (feature -> {class: weight}), the tag dictionary (word -> tag) "
          "and the ordered classes; a part given as None is kept. Every part is converted "
          "before any is replaced, so a call that raises changes nothing.")
      .method<&perceptron_train>(
          "train", {{"sentences"}, {"nr_iter", 5}, {"seed", "None"}, {"features", "default"sv}},
          "Train a new model on gold tagged sentences: `nr_iter` averaged-perceptron passes, "
          "the sentence order shuffled from `seed` after each pass. `features` is \"default\" "
          "or \"extended\", which adds lowercased words, 2- and 3-character prefixes, 1- to "
          "4-character suffixes, word shapes and the neighbouring words' suffixes. Replaces "
          "the whole model at the end: a call that raises (or is stopped by Ctrl-C) changes "
          "nothing.")
      .property<&perceptron_features>(
          "features",
          "The feature set of the model: \"extended\" when trained with it, else \"default\". "
          "Saved in the cache file and the pickle.");
  return tagging<PerceptronTagger, true>(c)
      .method<&evaluate_method<PerceptronTagger>>("evaluate", {{"sentences"}}, kEvaluateDoc)
      .method<&PerceptronTagger::save_cache>("save_cache", {{"path"}},
                                             "Save tagger state to a cache file.")
      .method<&PerceptronTagger::load_from_cache>("load_from_cache", {{"path"}},
                                                  "Load tagger state from a cache file into self.")
      .repr<&perceptron_repr>()
      .pickle<&no_arguments<PerceptronTagger>>()
      .type();
}

PyObject* hidden_markov_model_tagger_type() {
  return markov_type<HmmTagger, &hmm_repr>(
      "HiddenMarkovModelTagger",
      "A first-order hidden Markov model tagger: add-one smoothed log transition and "
      "emission probabilities from gold sentences, decoded with the Viterbi algorithm. A "
      "word never seen in training scores alike under every tag, so the transitions decide "
      "its tag.",
      "Estimate the model from gold tagged sentences (a sequence of sequences of (word, "
      "tag) pairs). A call that raises (or is stopped by Ctrl-C) changes nothing.",
      "tokens");
}

PyObject* tnt_type() {
  return markov_type<TntTagger, &tnt_repr>(
      "TnT",
      "A second-order hidden Markov model tagger: bigram and trigram transitions "
      "blended half and half, and small constant estimates for words never seen with a "
      "tag; the start and end symbols \"<S>\" and \"<E>\" are never the tag of a word. "
      "Tags every word \"NN\" until trained. Decoding a word takes about T log T "
      "steps plus the tag pairs seen in training (T tags); a sentence that would take "
      "more than 2^27 steps is refused with ValueError.",
      "Count tags and words of gold tagged sentences (a sequence of sequences of (word, "
      "tag) pairs), replacing the previous counts. A call that raises (more than 65,536 "
      "tags, Ctrl-C) changes nothing.",
      "words");
}

PyObject* regexp_tagger_type() {
  Class<RegexpTagger> c(
      "RegexpTagger",
      "Tag each word with the tag of the first pattern found anywhere in it (an "
      "unanchored search: anchor a pattern to match whole words); words that no pattern "
      "matches get the empty tag \"\". `_backoff` is accepted and has no effect.");
  return tagging<RegexpTagger, true>(c.init<&make_regexp>({{"patterns"}, {"_backoff", "None"}}))
      .method<&evaluate_method<RegexpTagger>>("evaluate", {{"sentences"}}, kEvaluateDoc)
      .pickle<&regexp_args>()
      .type();
}

}  // namespace mv::py
