// The Python class KneserNeyLM: an n-gram model with modified Kneser-Ney smoothing, fitted
// without the interpreter lock, scored word by word or by sentence, read from and written to
// ARPA files, and merged with models fitted on other parts of a text.
#include "lm/kneser_ney.hpp"

#include <Python.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

// A sequence argument read in place (exact list or tuple) or through a snapshot kept in `keep`.
// Its items are read afresh by index, so a batch sees the sequence as it is at that moment.
struct SeqView {
  PyObject* seq = nullptr;
  bool is_list = false;
  Py_ssize_t size = 0;

  // Refuses a str, a set and non-sequences with the conversion TypeError.
  bool open(PyObject* o, Keep& keep) {
    if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
      seq = o;
    } else {
      if (!(seq = sequence_snapshot(o))) return false;
      keep.own(seq);
    }
    is_list = PyList_CheckExact(seq);
    size = is_list ? PyList_Size(seq) : PyTuple_Size(seq);
    return true;
  }
  PyObject* operator[](Py_ssize_t i) const {
    return is_list ? PyList_GetItem(seq, i) : PyTuple_GetItem(seq, i);
  }
};

// Reads every str of the sequence o into a vector of views, valid while `keep` and o live.
// Adds the note naming the argument on failure.
template <class Vec>
bool load_words(PyObject* o, Vec& out, const char* name, Keep& keep) {
  SeqView seq;
  if (!seq.open(o, keep)) {
    add_argument_note(name);
    return false;
  }
  out.resize(static_cast<size_t>(seq.size));
  for (Py_ssize_t i = 0; i < seq.size; ++i) {
    if (!load_str(seq[i], out[static_cast<size_t>(i)])) {
      add_argument_note(name);
      return false;
    }
  }
  return true;
}

using mv::lm::KneserNeyModel;

constexpr double kLn10 = 2.302585092994045684;
constexpr double kLog2Of10 = 3.321928094887362348;

// A file name: str, bytes or os.PathLike, in the file system's encoding.
struct FsPath {
  std::string path;
};

}  // namespace

template <>
struct Caster<FsPath> {
  static std::string py_name() { return "str | PathLike[str]"; }
  static bool load(PyObject* o, FsPath& out, Keep&) {
    Owned fs(PyOS_FSPath(o));
    if (!fs) return false;
    Owned encoded(PyUnicode_Check(fs.get()) ? PyUnicode_EncodeFSDefault(fs.get()) : nullptr);
    if (PyUnicode_Check(fs.get()) && !encoded) return false;
    PyObject* b = encoded ? encoded.get() : fs.get();
    char* p = nullptr;
    Py_ssize_t n = 0;
    if (PyBytes_AsStringAndSize(b, &p, &n) < 0) return false;
    out.path.assign(p, static_cast<size_t>(n));
    return true;
  }
};

namespace {

// Sentences are converted (and their words interned) with the lock held, a batch at a time,
// and counted with it released.
constexpr size_t kBatchTokens = size_t{1} << 18;

KneserNeyModel kn_new(uint64_t order) {
  // An order out of range makes an instance that refuses to fit; the constructor refuses it
  // first (kn_init below).
  return KneserNeyModel(order);
}

Result<KneserNeyModel> kn_init(std::optional<uint64_t> order) {
  const uint64_t n = order.value_or(5);
  MV_RETURN_IF_ERROR(KneserNeyModel::check_order(n));
  return kn_new(n);
}

// Runs work() with the interpreter lock released.
template <class Work>
auto unlocked(Work work) {
  ReleaseGil released;
  return work();
}

// Batches smaller than this are scored with the lock held: releasing and taking it back
// costs more than such a batch.
constexpr size_t kUnlockTokens = 4096;

// Reads sentences (a sequence of sequences of str) a batch at a time into word ids (looked up
// by lookup(view) -> id), with the interpreter lock held, and hands each batch to
// process(ids, ends) with it released (unless the batch is small and not `always_unlock`);
// with `markers`, each sentence's ids are framed by
// "<s>" and "</s>". The sequences are read afresh for each batch: process checks for Ctrl-C
// and so runs signal handlers, which may change them. A sentence may not hold a marker itself.
template <class Lookup, class Process>
Result<void> for_each_batch(PyObject* sentences, bool markers, bool always_unlock, Lookup lookup,
                            Process process) {
  Keep keep;
  SeqView outer;
  if (!outer.open(sentences, keep)) {
    add_argument_note("sentences");
    return already_raised();
  }
  std::vector<uint32_t> ids;
  std::vector<size_t> ends;
  Py_ssize_t next = 0;
  for (;;) {
    outer.size = outer.is_list ? PyList_Size(outer.seq) : PyTuple_Size(outer.seq);
    if (next >= outer.size) return {};
    ids.clear();
    ends.clear();
    while (next < outer.size && ids.size() < kBatchTokens) {
      Keep own;
      SeqView s;
      if (!s.open(outer[next], own)) {
        add_argument_note("sentences");
        return already_raised();
      }
      if (markers) ids.push_back(mv::lm::kBosId);
      std::string_view v;
      for (Py_ssize_t j = 0; j < s.size; ++j) {
        if (!load_str(s[j], v)) {
          add_argument_note("sentences");
          return already_raised();
        }
        if (v == "<s>" || v == "</s>") {
          return value_error("sentence " + std::to_string(next) + " holds the sentence marker '" +
                             std::string(v) + "', which only the model places");
        }
        const uint32_t id = lookup(v);
        if (id == mv::kNoId) return memory_error("too many distinct words");
        ids.push_back(id);
      }
      if (markers) ids.push_back(mv::lm::kEosId);
      ends.push_back(ids.size());
      ++next;
    }
    if (ids.size() < kUnlockTokens && !always_unlock) {
      MV_RETURN_IF_ERROR(process(ids, ends));
    } else {
      MV_RETURN_IF_ERROR(unlocked([&] { return process(ids, ends); }));
    }
  }
}

// fit: the new model is built aside from the old counts and the new sentences, and replaces
// the old one only once it is estimated, so a fit that fails or is interrupted changes nothing.
Result<void> kn_fit(KneserNeyModel& self, PyObject* sentences) {
  MV_RETURN_IF_ERROR(KneserNeyModel::check_order(self.order()));
  if (!self.has_counts()) {
    return value_error("a model read from an ARPA file has no counts to fit further");
  }
  KneserNeyModel m(self.order());
  InterruptCheck interrupt(64);
  if (self.fitted()) {
    MV_RETURN_IF_ERROR(unlocked([&] { return m.add_counts(self, interrupt); }));
  }
  MV_RETURN_IF_ERROR(for_each_batch(
      sentences, false, true, [&](std::string_view w) { return m.intern(w); },
      [&](const std::vector<uint32_t>& ids, const std::vector<size_t>& ends) -> Result<void> {
        size_t begin = 0;
        for (size_t end : ends) {
          if (interrupt.stop()) return interrupted();
          MV_RETURN_IF_ERROR(m.count_sentence(ids.data() + begin, end - begin));
          begin = end;
        }
        return {};
      }));
  InterruptCheck estimating(4096);
  MV_RETURN_IF_ERROR(unlocked([&] { return m.estimate(estimating); }));
  self = std::move(m);
  return {};
}

// A context or a state: None or a sequence of str, read in place.
using Words = absl::InlinedVector<std::string_view, 8>;
using Ids = absl::InlinedVector<uint32_t, 16>;

// The history a context gives: the toolkit's padding (order - 1 "<s>" before the words, of
// which only the last order - 1 words matter).
void context_ids(const KneserNeyModel& m, const Words& words, Ids& ids) {
  const size_t k = static_cast<size_t>(m.order()) - 1;
  ids.clear();
  if (words.size() < k) ids.assign(k - words.size(), mv::lm::kBosId);
  const size_t from = words.size() > k ? words.size() - k : 0;
  for (size_t i = from; i < words.size(); ++i) ids.push_back(m.word_id(words[i]));
}

Result<double> log10_of(const KneserNeyModel& self, std::string_view word,
                        std::optional<PyObject*> context) {
  Keep keep;
  Words words;
  if (context && !load_words(*context, words, "context", keep)) return already_raised();
  Ids ids;
  context_ids(self, words, ids);
  return self.log10_prob(ids.data(), ids.size(), self.word_id(word));
}

Result<double> kn_score(const KneserNeyModel& self, std::string_view word,
                        std::optional<PyObject*> context) {
  MV_ASSIGN_OR_RETURN(double lp, log10_of(self, word, context));
  return std::pow(10.0, lp);
}

Result<double> kn_logscore(const KneserNeyModel& self, std::string_view word,
                           std::optional<PyObject*> context) {
  MV_ASSIGN_OR_RETURN(double lp, log10_of(self, word, context));
  return lp * kLn10;
}

// The log2 probabilities of every word and "</s>" of each sentence, each sentence from a
// single "<s>"; returns (sum, number of tokens scored).
Result<std::pair<double, uint64_t>> log2_total(const KneserNeyModel& self, PyObject* sentences) {
  double total = 0.0;
  uint64_t tokens = 0;
  InterruptCheck interrupt(64);
  MV_RETURN_IF_ERROR(for_each_batch(
      sentences, true, false, [&](std::string_view w) { return self.word_id(w); },
      [&](const std::vector<uint32_t>& ids, const std::vector<size_t>& ends) -> Result<void> {
        // Each word's chain is the next word's history.
        std::array<uint32_t, mv::lm::kMaxKneserNeyOrder> chain, next;
        size_t begin = 0;
        for (size_t end : ends) {
          if (interrupt.stop()) return interrupted();
          size_t n = self.chain_of(ids.data() + begin, 1, chain.data());
          for (size_t i = begin + 1; i < end; ++i) {
            size_t m;
            total += self.advance(chain.data(), n, ids[i], next.data(), m) * kLog2Of10;
            std::swap(chain, next);
            n = m;
          }
          tokens += end - begin - 1;
          begin = end;
        }
        return {};
      }));
  if (tokens == 0) return value_error("no sentences to score");
  return std::pair<double, uint64_t>{total, tokens};
}

Result<double> kn_entropy(const KneserNeyModel& self, PyObject* sentences) {
  MV_ASSIGN_OR_RETURN(auto t, log2_total(self, sentences));
  return -t.first / static_cast<double>(t.second);
}

Result<double> kn_perplexity(const KneserNeyModel& self, PyObject* sentences) {
  MV_ASSIGN_OR_RETURN(auto t, log2_total(self, sentences));
  return std::exp2(-t.first / static_cast<double>(t.second));
}

// ---- Streams: a state is bytes: the model's stamp (8 bytes), then the history's chain (4 bytes
// an id), all little-endian.

PyObject* state_bytes(const KneserNeyModel& self, const uint32_t* chain, size_t n) {
  PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(8 + 4 * n));
  if (!out) return nullptr;
  char* p = PyBytes_AsString(out);
  const uint64_t stamp = self.stamp();
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(stamp >> (8 * i));
  for (size_t j = 0; j < n; ++j) {
    for (int i = 0; i < 4; ++i) p[8 + 4 * j + i] = static_cast<char>(chain[j] >> (8 * i));
  }
  return out;
}

PyObject* begin_state(const KneserNeyModel& self) {
  std::array<uint32_t, mv::lm::kMaxKneserNeyOrder> chain;
  const uint32_t bos = mv::lm::kBosId;
  return state_bytes(self, chain.data(), self.fitted() ? self.chain_of(&bos, 1, chain.data()) : 0);
}

Typed<"bytes"> kn_begin(const KneserNeyModel& self) { return {begin_state(self)}; }

Typed<"tuple[float, bytes]"> kn_advance(const KneserNeyModel& self, PyObject* state,
                                        std::string_view word) {
  char* p = nullptr;
  Py_ssize_t size = 0;
  if (!PyBytes_Check(state) || PyBytes_AsStringAndSize(state, &p, &size) < 0) {
    if (!PyErr_Occurred()) raise_not_instance(state, "bytes");
    add_argument_note("state");
    return {nullptr};
  }
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  const size_t n = size >= 8 ? static_cast<size_t>(size - 8) / 4 : 0;
  uint64_t stamp = 0;
  for (int i = 0; i < 8 && i < size; ++i) stamp |= static_cast<uint64_t>(b[i]) << (8 * i);
  std::array<uint32_t, mv::lm::kMaxKneserNeyOrder> chain, next;
  const bool ok =
      size >= 8 && (size - 8) % 4 == 0 && n < mv::lm::kMaxKneserNeyOrder && stamp == self.stamp();
  for (size_t j = 0; ok && j < n; ++j) {
    const unsigned char* q = b + 8 + 4 * j;
    chain[j] = static_cast<uint32_t>(q[0]) | static_cast<uint32_t>(q[1]) << 8 |
               static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[3]) << 24;
  }
  if (!ok || !self.chain_in_range(chain.data(), n)) {
    raise(
        value_error("not a state of this model (states come from its begin() and advance(), "
                    "and a new fit makes new ones)"));
    return {nullptr};
  }
  const uint32_t id = self.word_id(word);
  size_t m = 0;
  const double lp = self.advance(chain.data(), n, id, next.data(), m) * kLn10;
  // After "</s>" the next word starts a new sentence.
  PyObject* after = id == mv::lm::kEosId ? begin_state(self) : state_bytes(self, next.data(), m);
  if (!after) return {nullptr};
  return {pair_of(PyFloat_FromDouble(lp), after)};
}

// ---- ARPA files

Result<void> kn_to_arpa(const KneserNeyModel& self, FsPath path) {
  InterruptCheck interrupt(4096);
  return unlocked([&] { return self.to_arpa(path.path, interrupt); });
}

Result<New<KneserNeyModel>> kn_from_arpa(FsPath path) {
  InterruptCheck interrupt(1024);
  MV_ASSIGN_OR_RETURN(KneserNeyModel m,
                      unlocked([&] { return KneserNeyModel::from_arpa(path.path, interrupt); }));
  return New<KneserNeyModel>{std::move(m)};
}

// ---- Merging: counts add.

Result<KneserNeyModel> merged(const KneserNeyModel& a, const KneserNeyModel& b) {
  if (a.order() != b.order()) {
    return value_error("cannot merge a model of order " + std::to_string(b.order()) +
                       " into one of order " + std::to_string(a.order()));
  }
  MV_RETURN_IF_ERROR(KneserNeyModel::check_order(a.order()));
  KneserNeyModel m(a.order());
  InterruptCheck interrupt(4096);
  MV_RETURN_IF_ERROR(unlocked([&]() -> Result<void> {
    MV_RETURN_IF_ERROR(m.add_counts(a, interrupt));
    MV_RETURN_IF_ERROR(m.add_counts(b, interrupt));
    if (a.fitted() || b.fitted()) MV_RETURN_IF_ERROR(m.estimate(interrupt));
    return {};
  }));
  return m;
}

Result<KneserNeyModel> kn_add(const KneserNeyModel& a, const KneserNeyModel& b) {
  return merged(a, b);
}

Result<void> kn_update(KneserNeyModel& self, PyObject* other) {
  if (!is_instance<KneserNeyModel>(other)) {
    raise_not_instance(other, "KneserNeyLM");
    add_argument_note("other");
    return already_raised();
  }
  auto* obj = object_of<KneserNeyModel>(other);
  if (&obj->value == &self) {
    // a.update(a): the instance is already held exclusively, and reading it is safe.
    MV_ASSIGN_OR_RETURN(KneserNeyModel m, merged(self, self));
    self = std::move(m);
    return {};
  }
  BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
  if (!borrow.ok()) return already_raised();
  MV_ASSIGN_OR_RETURN(KneserNeyModel m, merged(self, obj->value));
  self = std::move(m);
  return {};
}

uint64_t kn_order(const KneserNeyModel& self) { return self.order(); }
uint64_t kn_vocab_size(const KneserNeyModel& self) { return self.vocab_size(); }
bool kn_fitted(const KneserNeyModel& self) { return self.fitted(); }
std::vector<uint64_t> kn_ngram_counts(const KneserNeyModel& self) { return self.ngram_counts(); }
std::vector<std::tuple<double, double, double>> kn_discounts(const KneserNeyModel& self) {
  std::vector<std::tuple<double, double, double>> out;
  for (const auto& d : self.discounts()) out.emplace_back(d[0], d[1], d[2]);
  return out;
}

std::tuple<uint64_t> kn_args(const KneserNeyModel& self) { return {self.order()}; }

std::string kn_repr(const KneserNeyModel& self) {
  std::string out = "<KneserNeyLM of order " + std::to_string(self.order());
  if (!self.fitted()) return out + ", not fitted>";
  uint64_t total = 0;
  for (uint64_t c : self.ngram_counts()) total += c;
  out += " with " + std::to_string(self.vocab_size()) + " words and " + std::to_string(total) +
         " n-grams";
  if (!self.has_counts()) out += ", read from an ARPA file";
  return out + ">";
}

}  // namespace

PyObject* kneser_ney_lm_type() {
  return Class<KneserNeyModel>(
             "KneserNeyLM",
             "N-gram language model with interpolated modified Kneser-Ney smoothing.\n\n"
             "Each order has three discounts (for n-grams seen once, twice, and three or more "
             "times) estimated from its counts of counts. Sentences are scored from a single "
             "\"<s>\" and end with \"</s>\"; an unknown word is scored as \"<unk>\". Models "
             "read and write ARPA files, and models fitted on parts of a text merge into the "
             "model of the whole (`a + b`, `a.update(b)`).")
      .init<&kn_init>({{"order", "5"}})
      .method<&kn_fit>(
          "fit", {{"sentences", nullptr, "Sequence[Sequence[str]]"}},
          "Count each sentence (a sequence of str) and estimate the model.\n\n"
          "Counts add up over calls. The work runs without the interpreter lock; a fit that "
          "fails or is interrupted changes nothing.")
      .method<&kn_score>("score", {{"word"}, {"context", "None", "Sequence[str] | None"}},
                         "Return the probability of `word` after `context` (None: the start of "
                         "a sentence; a shorter context is padded with \"<s>\").")
      .method<&kn_logscore>("logscore", {{"word"}, {"context", "None", "Sequence[str] | None"}},
                            "Return the natural logarithm of score(word, context).")
      .method<&kn_perplexity>("perplexity", {{"sentences", nullptr, "Sequence[Sequence[str]]"}},
                              "Return the perplexity of the sentences: 2 ** entropy(sentences).")
      .method<&kn_entropy>(
          "entropy", {{"sentences", nullptr, "Sequence[Sequence[str]]"}},
          "Return the mean negative log2 probability of every word and \"</s>\" of the "
          "sentences, each scored from a single \"<s>\".")
      .method<&kn_begin>("begin", {}, "Return the state at the start of a sentence, for advance().")
      .method<&kn_advance>(
          "advance", {{"state", nullptr, "bytes"}, {"word"}},
          "Return (natural log probability of `word` after `state`, the state after it).\n\n"
          "States are opaque bytes that hold what the next word is scored after, and belong to "
          "the model that made them (a new fit makes new ones); after \"</s>\" the state is the "
          "start of a new sentence.")
      .method<&kn_to_arpa>("to_arpa", {{"path"}}, "Write the model as an ARPA file.")
      .static_method<&kn_from_arpa>("from_arpa", {{"path"}},
                                    "Read a model from an ARPA file. It can be scored and "
                                    "written, but holds no counts to fit or merge.")
      .method<&kn_update>("update", {{"other", nullptr, "KneserNeyLM"}},
                          "Add the counts of `other` (of the same order) and estimate again.")
      .method<&kn_order>("order", {}, "Return the order of the model.")
      .method<&kn_vocab_size>(
          "vocab_size", {},
          "Return the number of words, \"<s>\", \"</s>\" and \"<unk>\" included (0 before "
          "fit).")
      .method<&kn_fitted>("fitted", {}, "Return True once the model has been fitted or read.")
      .method<&kn_ngram_counts>("ngram_counts", {},
                                "Return the number of n-grams of each order, unigrams first.")
      .method<&kn_discounts>(
          "discounts", {},
          "Return the discounts (D1, D2, D3+) of each order, unigrams first (empty for a model "
          "read from an ARPA file).")
      .binary<Py_nb_add, &kn_add>()
      .repr<&kn_repr>()
      .pickle<&kn_args>()
      .type();
}

}  // namespace mv::py
