// Count-based n-gram language models: one counting engine, three probability formulas.
//
// A model of order n counts every word of a padded sentence after its k = n - 1 preceding
// words (k = 0 for orders 0 and 1). Sentences are padded with k "<s>" on the left and one
// "</s>" on the right. Counts are integers held in doubles; the sum of the counts under each
// context is kept as they accumulate, so scoring is O(1) and equals the recomputed sum exactly.
// The contexts share their storage (ContextTable), so a model grows with its distinct contexts
// and its text, not with their product with the order.
//
//   NgramModel m(NgramModel::Kind::kMle, 2);
//   m.begin_fit();
//   m.fit_sentence({"a", "b"});
//   m.end_fit(true);                           // the counts reach the model here
//   m.score("b", {"a"})                        // => 1.0
//   m.score("a", {})                           // => 1.0 (context "<s>")
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/interrupt.hpp"
#include "base/result.hpp"
#include "base/serial.hpp"
#include "lm/contexts.hpp"
#include "lm/idseq.hpp"

namespace mv::lm {

inline constexpr std::string_view kBos = "<s>";
inline constexpr std::string_view kEos = "</s>";
// The most words one generate call returns; larger requests are refused before any work.
inline constexpr uint64_t kMaxGenerate = 10'000'000;

// The largest order a model can be fitted with: each counted word keeps order - 1 context ids.
inline constexpr uint64_t kMaxFitOrder = 1024;

// The per-thread generator every unseeded draw comes from, seeded from the operating system.
std::mt19937_64& thread_generator();

class NgramModel {
 public:
  enum class Kind { kMle, kLaplace, kLidstone };

  NgramModel(Kind kind, uint64_t order, double gamma = 0.0);
  NgramModel(NgramModel&&) noexcept = default;
  NgramModel& operator=(NgramModel&&) noexcept = default;

  Kind kind() const { return kind_; }
  uint64_t order() const { return order_; }
  double gamma() const { return gamma_; }
  bool fitted() const { return fitted_; }
  // Returns the number of vocabulary entries: "<s>", "</s>" and every counted word.
  size_t vocab_size() const { return vocab_.size(); }

  // Returns an error when the order is too large to fit (above kMaxFitOrder).
  Result<void> check_fit() const;
  // Starts a fit: its counts are kept aside until end_fit(true) adds them to the model; the
  // first fit puts "<s>" and "</s>" into the vocabulary. Call fit_sentence for each sentence,
  // then end_fit. `tokens`, the number of tokens the fit will count if known, sizes its tables
  // once instead of letting them grow step by step.
  void begin_fit(size_t tokens = 0);
  // Counts one sentence into the fit begun last. Fails when the vocabulary or the context
  // table is full, or when a signal handler raised; the caller then ends the fit with
  // end_fit(false).
  Result<void> fit_sentence(const std::string_view* tokens, size_t n);
  Result<void> fit_sentence(const std::vector<std::string_view>& tokens) {
    return fit_sentence(tokens.data(), tokens.size());
  }
  // Ends the fit begun last: keep adds its counts to the model and marks it fitted; otherwise
  // the model is left exactly as it was before begin_fit. Does nothing when no fit is open.
  void end_fit(bool keep);

  // Returns the probability of word after context (words, left-padded with "<s>" to k).
  // A context longer than k words is an unseen context.
  // MLE(2) fitted on [[a, b]]: score("b", {"a"}) => 1.0, score("c", {"a"}) => 0.0
  double score(std::string_view word, const std::string_view* context, size_t n) const;
  double score(std::string_view word, const std::vector<std::string_view>& context) const {
    return score(word, context.data(), context.size());
  }
  // Returns ln(score), or -infinity when the score is not greater than 0.
  double logscore(std::string_view word, const std::string_view* context, size_t n) const;

  // Returns the cross-entropy of the sentences in bits: the mean of -log2 of the scores of
  // every word of each padded sentence after its k preceding words (the n-grams fit counts),
  // each score taken as logscore takes it and its term computed as -logscore / ln 2, summed in
  // sentence order. Sentence r is items[ends[r - 1], ends[r]). A zero score makes it infinite.
  // Fails for no sentences (there is no n-gram to average over).
  Result<double> entropy(std::span<const std::string_view> items,
                         std::span<const size_t> ends) const;

  // Returns an error unless other has this model's kind, order and gamma.
  Result<void> check_merge(const NgramModel& other) const;
  // Adds other's vocabulary and counts to this model, mapping other's words through the
  // vocabulary: the result equals fitting this model's sentences, then other's. Fails (and
  // changes nothing) for a model of another kind, order or gamma, or when the tables fill up.
  Result<void> merge(const NgramModel& other);

  // Returns num_words words sampled one after another, each uniformly among the distinct words
  // seen after the current context (or among the vocabulary for an unseen context). With a
  // seed the draws are repeatable; without one they come from the per-thread generator.
  // MLE(2) fitted on [[a, b]]: generate(3) => ["a", "b", "</s>"]
  Result<std::vector<std::string_view>> generate(uint64_t num_words,
                                                 const std::vector<std::string_view>& text_seed,
                                                 std::optional<uint64_t> seed) const;

  // The fitted state (vocabulary, contexts and counts) as bytes, and back: contexts longer than
  // two words are saved in their shared storage, so the state grows like the model. restore
  // reads this and the earlier layout (k ids per context), refuses malformed state with a
  // ValueError and leaves the model unchanged.
  std::string state() const;
  Result<void> restore(std::string_view bytes);

 private:
  size_t k() const { return k_; }
  // The key number of a scoring context, or kNoId when it can never have been counted.
  uint32_t find_context(const std::string_view* context, size_t n) const;
  // The score of word id w (kNoId for a word never counted) after context number ctx (kNoId
  // for a context never counted) of a fitted model.
  double score_ids(uint32_t ctx, uint32_t w) const;
  Result<void> read_contexts(ByteReader& r, uint64_t k, uint64_t nvocab, bool shared);
  static uint64_t entry_key(uint32_t ctx, uint32_t word) {
    return (static_cast<uint64_t>(ctx) << 32) | word;
  }

  Kind kind_;
  uint64_t order_;
  double gamma_;
  size_t k_;
  bool fitted_ = false;
  // The distinct words after each context, sorted by id: built on demand (by generate and
  // state) rather than kept up during fit, which saves a vector per context.
  struct Followers {
    std::mutex mu;
    bool ready = false;
    std::vector<uint32_t> offsets;  // context c's words are words[offsets[c], offsets[c + 1])
    std::vector<uint32_t> words;
  };
  const Followers& followers() const;

  Interner vocab_;
  ContextTable contexts_;
  std::vector<double> sums_;                      // per context: the sum of its counts
  absl::flat_hash_map<uint64_t, double> counts_;  // (context, word) => count
  std::unique_ptr<Followers> followers_ = std::make_unique<Followers>();
  std::vector<uint32_t> scratch_;  // padded sentence ids, reused across fits
  std::vector<uint64_t> keys_;     // their count keys
  // The fit in progress: what to go back to, and its counts, kept aside.
  struct Batch : FitBatch<uint64_t> {
    size_t vocab = 0;
    ContextTable::Mark contexts{0, 0};
  };
  Batch batch_;
};

}  // namespace mv::lm
