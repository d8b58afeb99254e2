/*
 * Counts the tokens of padded sentences into one count per word and scores a word from its count
 * alone, with one of three formulas chosen by kind. A fit opens a batch with begin_fit; count
 * interns each token into the shared vocabulary at once but keeps its count in the batch, and
 * end_fit either folds the batch into counts_, total_ and types_ or truncates the vocabulary back
 * to its size at begin_fit. score and entropy both go through score_count. merge replays the other
 * model's counts as one fit, and state and restore carry the fitted flag, types_ and each word's
 * count.
 */
#include "lm/unigram.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/serial.hpp"
#include "lm/ngram.hpp"

namespace mv::lm {

// Records the vocabulary size so that end_fit(false) can truncate away every word this fit
// interned.
void UnigramModel::begin_fit() {
  batch_.open = true;
  batch_.words = words_.size();
  batch_.counts.clear();
  batch_.total = 0.0;
}

// The word is interned now, while its count waits in the batch; times lets a run of padding count
// as one entry, so an order-5 sentence adds 4.0 to "<s>" in a single step.
Result<void> UnigramModel::count(std::string_view token, double times) {
  const uint32_t id = words_.intern(token);
  if (id == kNoId) return value_error("too many distinct words for one model");
  batch_.counts[id] += times;
  batch_.total += times;
  return {};
}

Result<void> UnigramModel::fit_sentence(const std::string_view* tokens, size_t n) {
  // Orders 0 and 1 both mean "no left context": no padding. The padding is counted in one step,
  // so that a huge order costs no more than a small one.
  // Checked once a sentence: a signal handler may change the caller's strings, which the
  // tokens view, so none is looked at after it ran.
  if (batch_.interrupt.stop()) return interrupted();
  // Order 3 gives two "<s>"; orders 0 and 1 give none.
  const uint64_t pad = order_ >= 2 ? order_ - 1 : 0;
  if (pad > 0) MV_RETURN_IF_ERROR(count(kBos, static_cast<double>(pad)));
  for (size_t i = 0; i < n; ++i) MV_RETURN_IF_ERROR(count(tokens[i]));
  // Every sentence adds exactly one "</s>", so an empty sentence of order 2 still counts "<s>" and
  // "</s>".
  return count(kEos);
}

void UnigramModel::end_fit(bool keep) {
  // An empty optional means no fit was open.
  std::optional<Batch::Counts> closed = batch_.close();
  if (!closed) return;
  const Batch::Counts& counts = *closed;
  if (!keep) {
    words_.truncate(batch_.words);
    return;
  }
  counts_.resize(words_.size(), 0.0);  // may fail to allocate: before any count changes
  for (const auto& [id, c] : counts) {
    // Ids interned by this fit start at 0.0 from the resize, so types_ grows by one each time a
    // word's count first leaves zero.
    if (counts_[id] == 0.0) types_ += 1.0;
    counts_[id] += c;
  }
  total_ += batch_.total;
  fitted_ = true;
}

double UnigramModel::score(std::string_view word) const {
  if (!fitted_) return 0.0;
  const uint32_t id = words_.find(word);
  return score_count(id == kNoId ? 0.0 : counts_[id]);
}

// n is the token total N and b the vocabulary size B. For Kneser-Ney the second term reduces to d
// / N when B > 0; with "<s> a b </s>" and d = 0.75, N = 4, so "a" scores (1 - 0.75) / 4 + 0.75 / 4
// = 0.25 and an unseen word 0.1875. The max(·, 1) guards keep a zero total from dividing by zero.
double UnigramModel::score_count(double c) const {
  const double n = total_;
  const double b = static_cast<double>(words_.size());
  switch (kind_) {
    case Kind::kKneserNey: {
      const double d = param_;
      const double np = std::max(n, 1.0);
      const double first = std::max(c - d, 0.0) / np;
      const double second = b == 0.0 ? 0.0 : (b * d / np) * (1.0 / std::max(b, 1.0));
      return first + second;
    }
    case Kind::kWittenBell:
      if (n == 0.0) return 0.0;
      // Witten-Bell: a seen word gets c / N and an unseen one 1 / (N + types).
      return c > 0.0 ? c / n : 1.0 / std::max(n + types_, 1.0);
    case Kind::kStupidBackoff:
      if (n == 0.0) return 0.0;
      // Stupid backoff: a seen word gets c / N and an unseen one alpha / (N + B).
      return c > 0.0 ? c / n : param_ / std::max(n + b, 1.0);
  }
  return 0.0;
}

Result<double> UnigramModel::entropy(std::span<const std::string_view> items,
                                     std::span<const size_t> ends) const {
  if (ends.empty()) return value_error("no sentences to score");
  const double inf = std::numeric_limits<double>::infinity();
  const double ln2 = std::log(2.0);
  // Every term is infinite before the first fit, so the result is then infinity.
  auto term = [&](double c) {
    const double s = fitted_ ? score_count(c) : 0.0;
    return s > 0.0 ? -std::log(s) / ln2 : inf;
  };
  const uint32_t eos = words_.find(kEos);
  // The "</s>" term does not depend on the sentence, so it is computed once and added per
  // sentence.
  const double eos_term = term(eos == kNoId ? 0.0 : counts_[eos]);
  double total = 0.0;
  size_t ngrams = 0;
  InterruptCheck interrupt(64);
  size_t begin = 0;
  for (const size_t end : ends) {
    if (interrupt.stop()) return interrupted();
    for (size_t i = begin; i < end; ++i) {
      const uint32_t id = words_.find(items[i]);
      total += term(id == kNoId ? 0.0 : counts_[id]);
    }
    total += eos_term;
    // Each sentence counts its tokens plus its "</s>": ends {2, 3} gives 3 + 2 = 5 terms to
    // average.
    ngrams += end - begin + 1;
    begin = end;
  }
  return total / static_cast<double>(ngrams);
}

Result<void> UnigramModel::check_merge(const UnigramModel& other) const {
  if (other.kind_ != kind_) return value_error("cannot merge language models of different classes");
  if (other.order_ != order_) {
    return value_error("cannot merge a language model of order " + std::to_string(other.order_) +
                       " into one of order " + std::to_string(order_));
  }
  // Comparing bit patterns makes 0.0 and -0.0 differ and lets a NaN parameter match itself.
  if (std::bit_cast<uint64_t>(other.param_) != std::bit_cast<uint64_t>(param_)) {
    return value_error(kind_ == Kind::kKneserNey
                           ? "cannot merge Kneser-Ney models with different discounts"
                           : "cannot merge stupid backoff models with different alpha");
  }
  return {};
}

Result<void> UnigramModel::merge(const UnigramModel& other) {
  MV_RETURN_IF_ERROR(check_merge(other));
  // A model merged into itself is first copied through state and restore, so the loop reads a
  // snapshot rather than the model it is filling.
  if (&other == this) {
    UnigramModel copy(kind_, order_, param_);
    MV_RETURN_IF_ERROR(copy.restore(state()));
    return merge(copy);
  }
  if (!other.fitted_) return {};
  // Every early return ends the fit unkept; after end_fit(true) the batch is closed and this call
  // does nothing.
  struct Drop {
    UnigramModel& m;
    ~Drop() { m.end_fit(false); }
  } drop{*this};
  begin_fit();
  for (size_t i = 0; i < other.words_.size(); ++i) {
    if (batch_.interrupt.stop()) return interrupted();
    // Each word, padding included, is counted once with its whole count, which matches refitting
    // the sentences.
    MV_RETURN_IF_ERROR(count(other.words_.view(static_cast<uint32_t>(i)), other.counts_[i]));
  }
  end_fit(true);
  return {};
}

double UnigramModel::logscore(std::string_view word) const {
  const double s = score(word);
  return s > 0.0 ? std::log(s) : -std::numeric_limits<double>::infinity();
}

// total_ is not written: restore rebuilds it as the sum of the counts.
std::string UnigramModel::state() const {
  ByteWriter w;
  w.boolean(fitted_);
  w.f64(types_);
  write_words(w, words_, [&](uint32_t id) { w.f64(counts_[id]); });
  return std::move(w).take();
}

Result<void> UnigramModel::restore(std::string_view bytes) {
  ByteReader r(bytes);
  // The state is read into a fresh model of this model's kind, order and parameter, so a failure
  // leaves this one unchanged.
  UnigramModel m(kind_, order_, param_);
  uint64_t n;
  if (!r.boolean(m.fitted_) || !r.f64(m.types_) || !r.count(n, 9)) return r.error();
  for (uint64_t i = 0; i < n; ++i) {
    std::string_view word;
    double c;
    if (!r.str(word) || !r.f64(c)) return r.error();
    // Interning a repeated word returns its earlier id, which then differs from i.
    if (m.words_.intern(word) != i) return value_error("duplicate word in state");
    // Each saved count must be positive and finite; zero, negative, NaN and infinite counts are
    // refused.
    if (!(c > 0.0) || !std::isfinite(c)) return value_error("invalid count in state");
    m.counts_.push_back(c);
    m.total_ += c;
  }
  if (!std::isfinite(m.types_) || m.types_ < 0.0) return value_error("invalid count in state");
  if (!r.at_end()) return r.error("trailing bytes in state");
  *this = std::move(m);
  return {};
}

}  // namespace mv::lm
