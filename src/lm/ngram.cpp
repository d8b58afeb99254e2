#include "lm/ngram.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/serial.hpp"

namespace mv::lm {

std::mt19937_64& thread_generator() {
  thread_local std::mt19937_64 gen([] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }());
  return gen;
}

namespace {

Error table_full() { return value_error("too many distinct words or contexts for one model"); }

// The first byte of a state whose contexts are saved in their shared storage; the earlier
// layout starts with the fitted flag (0 or 1).
constexpr unsigned char kSharedLayout = 2;

}  // namespace

NgramModel::NgramModel(Kind kind, uint64_t order, double gamma)
    : kind_(kind),
      order_(order),
      gamma_(gamma),
      k_(order >= 2 ? static_cast<size_t>(order - 1) : 0),
      contexts_(k_) {}

Result<void> NgramModel::check_fit() const {
  if (order_ > kMaxFitOrder) {
    return value_error("order must be at most " + std::to_string(kMaxFitOrder) +
                       " to fit a model, got " + std::to_string(order_));
  }
  return {};
}

void NgramModel::begin_fit(size_t tokens) {
  batch_.open = true;
  batch_.vocab = vocab_.size();
  batch_.contexts = contexts_.mark();
  batch_.counts.clear();
  batch_.counts.reserve(tokens);
  vocab_.intern(kBos);
  vocab_.intern(kEos);
}

Result<void> NgramModel::fit_sentence(const std::string_view* tokens, size_t n) {
  const size_t k = k_;
  scratch_.assign(k, 0);  // "<s>" is id 0
  scratch_.reserve(k + n + 1);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t id = vocab_.intern(tokens[i]);
    if (id == kNoId) return table_full();
    scratch_.push_back(id);
  }
  scratch_.push_back(1);  // "</s>"
  // The context table only fills past four billion keys; checked once per sentence.
  if (contexts_.size() + n + 1 >= kMaxIds) return table_full();
  // The tokens are not looked at below: a signal handler that runs in stop() may change the
  // caller's strings they view.
  // Each table is probed for the whole sentence at once, every probe's memory requested before
  // the first is used, so that the cache misses overlap instead of following one another.
  const size_t end = scratch_.size();
  const uint32_t* ids = scratch_.data();
  for (size_t p = k; p < end; ++p) contexts_.prefetch_window(ids, p);
  keys_.resize(end);
  ContextTable::Run run;
  for (size_t p = k; p < end; ++p) {
    if (batch_.interrupt.stop()) return interrupted();
    keys_[p] = entry_key(contexts_.insert_window(ids, p, run).first, ids[p]);
    batch_.counts.prefetch(keys_[p]);
  }
  for (size_t p = k; p < end; ++p) batch_.counts[keys_[p]] += 1.0;
  return {};
}

void NgramModel::end_fit(bool keep) {
  std::optional<Batch::Counts> closed = batch_.close();
  if (!closed) return;
  Batch::Counts& counts = *closed;
  if (!keep) {
    contexts_.rollback(batch_.contexts);
    vocab_.truncate(batch_.vocab);
    return;
  }
  // Everything that can fail to allocate happens before the first count changes.
  sums_.resize(contexts_.size(), 0.0);
  if (counts_.empty()) {
    counts_ = std::move(counts);
    for (const auto& [key, c] : counts_) sums_[key >> 32] += c;
  } else {
    counts_.reserve(counts_.size() + counts.size());
    for (const auto& [key, c] : counts) {
      counts_[key] += c;
      sums_[key >> 32] += c;
    }
  }
  fitted_ = true;
  followers_->ready = false;
}

uint32_t NgramModel::find_context(const std::string_view* context, size_t n) const {
  const size_t k = k_;
  if (n > k) return kNoId;  // longer than any counted context
  uint32_t buf[16];
  std::vector<uint32_t> heap;
  uint32_t* ids = buf;
  if (k > 16) {
    heap.resize(k);
    ids = heap.data();
  }
  const size_t pad = k - n;
  for (size_t i = 0; i < pad; ++i) ids[i] = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t id = vocab_.find(context[i]);
    if (id == kNoId) return kNoId;
    ids[pad + i] = id;
  }
  return contexts_.find(ids);
}

double NgramModel::score(std::string_view word, const std::string_view* context, size_t n) const {
  if (!fitted_) return 0.0;
  return score_ids(find_context(context, n), vocab_.find(word));
}

double NgramModel::score_ids(uint32_t ctx, uint32_t w) const {
  const double v = static_cast<double>(vocab_.size() > 0 ? vocab_.size() : 1);
  if (ctx == kNoId) {
    switch (kind_) {
      case Kind::kMle:
        return 0.0;
      case Kind::kLaplace:
        return 1.0 / v;
      case Kind::kLidstone:
        return gamma_ / (gamma_ * v);
    }
  }
  double c = 0.0;
  if (w != kNoId) {
    auto it = counts_.find(entry_key(ctx, w));
    if (it != counts_.end()) c = it->second;
  }
  const double s = sums_[ctx];
  switch (kind_) {
    case Kind::kMle:
      return s > 0.0 ? c / s : 0.0;
    case Kind::kLaplace:
      return (c + 1.0) / (s + v);
    case Kind::kLidstone:
      return (c + gamma_) / std::fma(gamma_, v, s);
  }
  return 0.0;
}

Result<double> NgramModel::entropy(std::span<const std::string_view> items,
                                   std::span<const size_t> ends) const {
  if (ends.empty()) return value_error("no sentences to score");
  const double inf = std::numeric_limits<double>::infinity();
  const double ln2 = std::log(2.0);
  const size_t k = k_;
  double total = 0.0;
  size_t ngrams = 0;
  std::vector<uint32_t> ids, contexts;
  // A sentence costs about its length in lookups: look at the clock every few thousand.
  InterruptCheck interrupt(64);
  size_t begin = 0;
  for (const size_t end : ends) {
    if (interrupt.stop()) return interrupted();
    const size_t n = end - begin;
    ngrams += n + 1;
    if (!fitted_) {
      total = inf;  // every score of an unfitted model is 0
      begin = end;
      continue;
    }
    ids.assign(k, 0);  // "<s>" is id 0 of a fitted model
    for (size_t i = begin; i < end; ++i) ids.push_back(vocab_.find(items[i]));
    ids.push_back(1);  // "</s>"
    begin = end;
    // Each table is probed for the whole sentence at once, every probe's memory requested
    // before the first is used, so that the cache misses overlap (as fit does).
    const size_t last = ids.size();
    contexts.resize(last);
    for (size_t p = k; p < last; ++p) contexts_.prefetch_window(ids.data(), p);
    for (size_t p = k; p < last; ++p) {
      const uint32_t* window = ids.data() + (p - k);
      contexts[p] =
          std::find(window, window + k, kNoId) == window + k ? contexts_.find(window) : kNoId;
      if (contexts[p] != kNoId && ids[p] != kNoId) {
        counts_.prefetch(entry_key(contexts[p], ids[p]));
      }
    }
    for (size_t p = k; p < last; ++p) {
      const double s = score_ids(contexts[p], ids[p]);
      total += s > 0.0 ? -std::log(s) / ln2 : inf;
    }
  }
  return total / static_cast<double>(ngrams);
}

Result<void> NgramModel::check_merge(const NgramModel& other) const {
  if (other.kind_ != kind_) return value_error("cannot merge language models of different classes");
  if (other.order_ != order_) {
    return value_error("cannot merge a language model of order " + std::to_string(other.order_) +
                       " into one of order " + std::to_string(order_));
  }
  if (kind_ == Kind::kLidstone &&
      std::bit_cast<uint64_t>(other.gamma_) != std::bit_cast<uint64_t>(gamma_)) {
    return value_error("cannot merge Lidstone models with different gamma");
  }
  return {};
}

Result<void> NgramModel::merge(const NgramModel& other) {
  MV_RETURN_IF_ERROR(check_merge(other));
  if (&other == this) {
    NgramModel copy(kind_, order_, gamma_);
    MV_RETURN_IF_ERROR(copy.restore(state()));
    return merge(copy);
  }
  if (!other.fitted_) return {};
  struct Drop {
    NgramModel& m;
    ~Drop() { m.end_fit(false); }
  } drop{*this};
  begin_fit(other.counts_.size());
  std::vector<uint32_t> words(other.vocab_.size());
  for (size_t i = 0; i < words.size(); ++i) {
    words[i] = vocab_.intern(other.vocab_.view(static_cast<uint32_t>(i)));
    if (words[i] == kNoId) return table_full();
  }
  const size_t k = k_;
  const std::vector<uint32_t> keys = other.contexts_.unpack_all();
  std::vector<uint32_t> contexts(other.contexts_.size());
  std::vector<uint32_t> key(k);
  for (size_t c = 0; c < contexts.size(); ++c) {
    if (batch_.interrupt.stop()) return interrupted();
    for (size_t j = 0; j < k; ++j) key[j] = words[keys[c * k + j]];
    contexts[c] = contexts_.insert(key.data()).first;
    if (contexts[c] == kNoId) return table_full();
  }
  for (const auto& [entry, count] : other.counts_) {
    batch_.counts[entry_key(contexts[entry >> 32], words[entry & 0xffffffffu])] += count;
  }
  end_fit(true);
  return {};
}

double NgramModel::logscore(std::string_view word, const std::string_view* context,
                            size_t n) const {
  const double s = score(word, context, n);
  return s > 0.0 ? std::log(s) : -std::numeric_limits<double>::infinity();
}

const NgramModel::Followers& NgramModel::followers() const {
  Followers& f = *followers_;
  std::lock_guard<std::mutex> lock(f.mu);
  if (f.ready) return f;
  const size_t nctx = contexts_.size();
  f.offsets.assign(nctx + 1, 0);
  for (const auto& [key, count] : counts_) ++f.offsets[(key >> 32) + 1];
  for (size_t c = 0; c < nctx; ++c) f.offsets[c + 1] += f.offsets[c];
  f.words.assign(counts_.size(), 0);
  std::vector<uint32_t> fill(f.offsets.begin(), f.offsets.end() - 1);
  for (const auto& [key, count] : counts_) {
    f.words[fill[key >> 32]++] = static_cast<uint32_t>(key & 0xffffffffu);
  }
  // The map's order is arbitrary; word ids make it the same in every process.
  for (size_t c = 0; c < nctx; ++c) {
    std::sort(f.words.begin() + f.offsets[c], f.words.begin() + f.offsets[c + 1]);
  }
  f.ready = true;
  return f;
}

Result<std::vector<std::string_view>> NgramModel::generate(
    uint64_t num_words, const std::vector<std::string_view>& text_seed,
    std::optional<uint64_t> seed) const {
  if (num_words > kMaxGenerate) {
    return value_error("num_words must be at most " + std::to_string(kMaxGenerate) + ", got " +
                       std::to_string(num_words));
  }
  std::vector<std::string_view> out;
  if (num_words == 0 || !fitted_) return out;
  out.reserve(static_cast<size_t>(num_words));
  std::mt19937_64 seeded(seed.value_or(0));
  std::mt19937_64& gen = seed ? seeded : thread_generator();
  auto draw = [&gen](size_t m) { return std::uniform_int_distribution<size_t>(0, m - 1)(gen); };

  const size_t k = k_;
  // The window holds the last k words, as ids (kNoId for a seed word never counted).
  std::vector<uint32_t> window;
  window.reserve(k + 1);
  const size_t first = text_seed.size() > k ? text_seed.size() - k : 0;
  for (size_t i = first; i < text_seed.size(); ++i) window.push_back(vocab_.find(text_seed[i]));
  const Followers& fol = followers();
  std::vector<uint32_t> key(k);
  // A step costs about k: look at the clock every 64K ids or so.
  InterruptCheck interrupt(static_cast<uint32_t>(std::clamp<size_t>(65536 / (k + 1), 1, 256)));
  for (uint64_t step = 0; step < num_words; ++step) {
    if (interrupt.stop()) return interrupted();
    uint32_t ctx = kNoId;
    const size_t pad = k - window.size();
    bool known = true;
    for (size_t i = 0; i < k; ++i) {
      key[i] = i < pad ? 0 : window[i - pad];
      if (key[i] == kNoId) known = false;
    }
    if (known) ctx = contexts_.find(key.data());
    uint32_t word;
    const size_t m = ctx == kNoId ? 0 : fol.offsets[ctx + 1] - fol.offsets[ctx];
    if (m > 0) {
      word = fol.words[fol.offsets[ctx] + draw(m)];
    } else if (vocab_.size() > 0) {
      word = static_cast<uint32_t>(draw(vocab_.size()));
    } else {
      word = 1;  // unreachable for a fitted model: "</s>" is always in the vocabulary
    }
    out.push_back(vocab_.view(word));
    if (k > 0) {
      if (window.size() == k) window.erase(window.begin());
      window.push_back(word);
    }
  }
  return out;
}

// State, two layouts. Contexts of at most two words are written as their ids:
//   fitted, k, vocabulary, contexts (k ids, followers (word, count)).
// Longer contexts are written in their shared storage, after a first byte 2:
//   2, fitted, k, vocabulary, arena, contexts (start, pad, followers (word, count)).
std::string NgramModel::state() const {
  ByteWriter w;
  const bool shared = contexts_.shares_storage() && contexts_.size() > 0;
  if (shared) w.u64(kSharedLayout);
  w.boolean(fitted_);
  w.u64(k_);
  write_words(w, vocab_, [](uint32_t) {});
  const Followers& fol = followers();
  std::vector<uint32_t> keys;
  if (shared) {
    const std::vector<uint32_t>& arena = contexts_.arena();
    w.u64(arena.size());
    for (uint32_t id : arena) w.u64(id);
  } else {
    keys = contexts_.unpack_all();
  }
  w.u64(contexts_.size());
  for (uint32_t c = 0; c < contexts_.size(); ++c) {
    if (shared) {
      w.u64(contexts_.start(c));
      w.u64(contexts_.pad(c));
    } else {
      for (size_t j = 0; j < k_; ++j) w.u64(keys[c * k_ + j]);
    }
    w.u64(fol.offsets[c + 1] - fol.offsets[c]);
    for (uint32_t i = fol.offsets[c]; i < fol.offsets[c + 1]; ++i) {
      w.u64(fol.words[i]);
      w.f64(counts_.at(entry_key(c, fol.words[i])));
    }
  }
  return std::move(w).take();
}

Result<void> NgramModel::restore(std::string_view bytes) {
  const bool shared = !bytes.empty() && static_cast<unsigned char>(bytes[0]) == kSharedLayout;
  ByteReader r(shared ? bytes.substr(1) : bytes);
  NgramModel m(kind_, order_, gamma_);
  bool fitted;
  uint64_t k, nvocab;
  if (!r.boolean(fitted) || !r.u64(k)) return r.error();
  if (k != k_) return value_error("state is for a model of another order");
  if (!r.count(nvocab)) return r.error();
  for (uint64_t i = 0; i < nvocab; ++i) {
    std::string_view word;
    if (!r.str(word)) return r.error();
    if (m.vocab_.intern(word) != i) return value_error("duplicate word in state");
  }
  if (fitted != (nvocab >= 2) ||
      (fitted && (m.vocab_.view(0) != kBos || m.vocab_.view(1) != kEos))) {
    return value_error("inconsistent vocabulary in state");
  }
  // Only orders up to kMaxFitOrder can be fitted; scoring and generation of a fitted model
  // work on k ids at a time.
  if (fitted && k >= kMaxFitOrder) {
    return value_error("fitted state for an order that cannot be fitted");
  }
  m.fitted_ = fitted;
  MV_RETURN_IF_ERROR(m.read_contexts(r, k, nvocab, shared));
  if (!r.at_end()) return r.error("trailing bytes in state");
  *this = std::move(m);
  return {};
}

Result<void> NgramModel::read_contexts(ByteReader& r, uint64_t k, uint64_t nvocab, bool shared) {
  if (shared && !contexts_.shares_storage()) return value_error("invalid state layout");
  if (shared && !r.ids(contexts_.arena_for_restore(), nvocab)) return r.error();
  uint64_t nctx;
  if (!r.count(nctx, shared ? 3 : (k > 0 ? k : 1))) return r.error();
  // Only a model that can be fitted has contexts; that also bounds the work per context.
  if (nctx > 0 && k >= kMaxFitOrder) {
    return value_error("contexts in the state of an order that cannot be fitted");
  }
  std::vector<uint32_t> key(nctx > 0 ? k : 0);
  InterruptCheck interrupt;
  for (uint64_t c = 0; c < nctx; ++c) {
    if (interrupt.stop()) return interrupted();
    std::pair<uint32_t, bool> inserted;
    if (shared) {
      uint64_t start, pad;
      if (!r.u64(start) || !r.u64(pad)) return r.error();
      const size_t length = contexts_.arena().size();
      if (pad > k || (pad < k && (start > length || k - pad > length - start))) {
        return value_error("context out of range in state");
      }
      inserted = contexts_.insert_stored(static_cast<size_t>(start), static_cast<size_t>(pad));
    } else {
      for (size_t i = 0; i < k; ++i) {
        uint64_t id;
        if (!r.u64(id)) return r.error();
        if (id >= nvocab) return value_error("word id out of range in state");
        key[i] = static_cast<uint32_t>(id);
      }
      inserted = contexts_.insert(key.data());
    }
    if (!inserted.second) return value_error("duplicate context in state");
    const uint32_t ctx = inserted.first;
    sums_.push_back(0.0);
    uint64_t nf;
    if (!r.count(nf, 9)) return r.error();
    for (uint64_t j = 0; j < nf; ++j) {
      uint64_t word;
      double count;
      if (!r.u64(word) || !r.f64(count)) return r.error();
      if (word >= nvocab) return value_error("word id out of range in state");
      if (!(count > 0.0) || !std::isfinite(count)) return value_error("invalid count in state");
      if (!counts_.try_emplace(entry_key(ctx, static_cast<uint32_t>(word)), count).second) {
        return value_error("duplicate count in state");
      }
      sums_[ctx] += count;
    }
  }
  return {};
}

}  // namespace mv::lm
