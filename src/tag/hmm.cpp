// HmmTagger: counting, estimates and Viterbi decoding.
#include "tag/hmm.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/interrupt.hpp"
#include "base/serial.hpp"
#include "base/utf8_valid.hpp"

namespace mv::tag {

namespace {

constexpr std::string_view kStartState = "<s>";
constexpr std::string_view kEndState = "</s>";
constexpr double kNegInf = -std::numeric_limits<double>::infinity();
// Back pointers of one sentence: words x tags entries of 4 bytes, at most 256 MiB; larger
// products are refused before anything is allocated.
constexpr uint64_t kMaxLattice = uint64_t{1} << 26;

// An unambiguous key for a pair of strings: the first one's length, then both.
std::string pair_key(std::string_view a, std::string_view b) {
  ByteWriter w;
  w.str(a);
  std::string key = std::move(w).take();
  key.append(b);
  return key;
}

bool split_key(std::string_view key, std::string_view& a, std::string_view& b) {
  ByteReader r(key);
  if (!r.bytes(a)) return false;
  b = key.substr(key.size() - r.remaining());
  return true;
}

using Counts = absl::flat_hash_map<std::string, uint64_t, mv::SeededHash, mv::BytesEqual>;

}  // namespace

HmmTagger::HmmTagger()
    : transitions_(0, mv::SeededHash{mv::HashKey::from_seed(mv::fresh_seed())}),
      emissions_(0, mv::SeededHash{mv::HashKey::from_seed(mv::fresh_seed())}) {}

Result<void> HmmTagger::train(const std::vector<TaggedSentence>& sents) {
  if (sents.empty()) return value_error("No training data");
  // Counting, the long part, can be stopped by Ctrl-C: the model changes only after it.
  InterruptCheck interrupt;
  Counts transitions, emissions, out;
  absl::flat_hash_map<std::string_view, bool, mv::SeededHash, mv::BytesEqual> tag_set;
  for (const TaggedSentence& sent : sents) {
    if (interrupt.stop()) return interrupted();
    std::string_view prev = kStartState;
    for (const auto& [word, tag] : sent) {
      if (interrupt.stop()) return interrupted();
      ++transitions[pair_key(prev, tag)];
      ++out[std::string(prev)];
      ++emissions[pair_key(tag, word)];
      tag_set.emplace(tag, true);
      prev = tag;
    }
    ++transitions[pair_key(prev, kEndState)];
    ++out[std::string(prev)];
  }
  std::vector<std::string> tags;
  tags.reserve(tag_set.size());
  for (const auto& [tag, unused] : tag_set) tags.emplace_back(tag);
  sort_bytewise(tags);
  const double t = static_cast<double>(tags.size());

  auto estimate = [&](const Counts& counts, Map& into) {
    for (const auto& [key, c] : counts) {
      std::string_view from, to;
      split_key(key, from, to);
      const double denom = static_cast<double>(out.find(from)->second) + t;
      into.insert_or_assign(key, std::log((static_cast<double>(c) + 1.0) / denom));
    }
  };
  estimate(transitions, transitions_);
  estimate(emissions, emissions_);
  tags_ = std::move(tags);
  trained_ = true;
  rebuild();
  return {};
}

void HmmTagger::rebuild() {
  const size_t n = tags_.size();
  absl::flat_hash_map<std::string_view, uint32_t, mv::SeededHash, mv::BytesEqual> index;
  for (size_t i = 0; i < n; ++i) index.emplace(tags_[i], static_cast<uint32_t>(i));
  start_.assign(n, kNegInf);
  end_.assign(n, kNegInf);
  incoming_.assign(n, {});
  for (const auto& [key, logp] : transitions_) {
    std::string_view from, to;
    if (!split_key(key, from, to)) continue;
    auto j = index.find(to);
    auto k = index.find(from);
    if (from == kStartState && j != index.end()) start_[j->second] = logp;
    if (to == kEndState && k != index.end()) end_[k->second] = logp;
    if (j != index.end() && k != index.end()) incoming_[j->second].emplace_back(k->second, logp);
  }
  for (auto& in : incoming_) std::sort(in.begin(), in.end());
  word_emissions_.clear();
  for (const auto& [key, logp] : emissions_) {
    std::string_view tag, word;
    if (!split_key(key, tag, word)) continue;
    auto j = index.find(tag);
    if (j != index.end()) word_emissions_[word].emplace_back(j->second, logp);
  }
}

Result<void> HmmTagger::tag_words(Words words, Tags& tags) const {
  if (!trained_) return value_error("Model not trained");
  const size_t n = words.size();
  tags.resize(n);
  if (n == 0) return {};
  const size_t t = tags_.size();
  if (t == 0) return value_error("No tags in model");
  if (static_cast<uint64_t>(n) > kMaxLattice / t) {
    return value_error("sentence too long for this model: " + std::to_string(n) + " words × " +
                       std::to_string(t) + " tags exceeds " + std::to_string(kMaxLattice) +
                       " lattice cells");
  }
  std::vector<double> emit(t), prev(t), cur(t);
  auto fill_emissions = [&](std::string_view word) {
    auto it = word_emissions_.find(word);
    // A word never seen in training scores the same under every tag, so the transitions
    // alone decide its tag and the search goes on past it.
    if (it == word_emissions_.end()) {
      std::fill(emit.begin(), emit.end(), 0.0);
      return;
    }
    std::fill(emit.begin(), emit.end(), kNegInf);
    for (const auto& [j, logp] : it->second) emit[j] = logp;
  };
  std::vector<uint32_t> back(n * t, 0);
  fill_emissions(words[0]);
  for (size_t j = 0; j < t; ++j) prev[j] = start_[j] + emit[j];
  // A position costs T plus the number of observed transitions: polls are spaced by tags.
  InterruptCheck interrupt(64);
  for (size_t i = 1; i < n; ++i) {
    fill_emissions(words[i]);
    uint32_t* bp = &back[i * t];
    for (size_t j = 0; j < t; ++j) {
      if (interrupt.stop()) return interrupted();
      // Unobserved transitions are -infinity and never replace the running maximum, so only
      // the observed ones are scanned, in ascending order: ties keep the lowest index.
      double best = kNegInf;
      uint32_t arg = 0;
      for (const auto& [k, logp] : incoming_[j]) {
        const double cand = logp + prev[k];
        if (cand > best) {
          best = cand;
          arg = k;
        }
      }
      cur[j] = emit[j] + best;
      bp[j] = arg;
    }
    prev.swap(cur);
  }
  viterbi_path(prev, end_, back, tags_, tags);
  return {};
}

std::string HmmTagger::state() const {
  ByteWriter w;
  w.boolean(trained_);
  w.u64(tags_.size());
  for (const std::string& tag : tags_) w.str(tag);
  // Each pair is written as its two strings, so that every string of the state is text.
  for (const Map* m : {&transitions_, &emissions_}) {
    w.u64(m->size());
    for (const auto& [key, logp] : *m) {
      std::string_view a, b;
      split_key(key, a, b);
      w.str(a);
      w.str(b);
      w.f64(logp);
    }
  }
  return std::move(w).take();
}

Result<void> HmmTagger::restore(std::string_view state, int version) {
  ByteReader r(state);
  bool trained;
  uint64_t n;
  if (!r.boolean(trained) || !r.count(n, 1)) return r.error();
  std::vector<std::string> tags(static_cast<size_t>(n));
  for (std::string& tag : tags) {
    if (!r.str(tag)) return r.error();
  }
  if (!std::is_sorted(tags.begin(), tags.end()) ||
      std::adjacent_find(tags.begin(), tags.end()) != tags.end()) {
    return r.error("invalid tag list in state");
  }
  Map maps[2] = {Map(0, transitions_.hash_function()), Map(0, emissions_.hash_function())};
  for (Map& m : maps) {
    if (!r.count(n, version == 1 ? 9 : 10)) return r.error();
    m.reserve(static_cast<size_t>(n));
    for (uint64_t i = 0; i < n; ++i) {
      std::string_view a, b;
      double logp;
      if (version == 1) {
        // Version 1 kept each pair as one byte string: a length prefix, then the two strings.
        std::string_view key;
        if (!r.bytes(key) || !r.f64(logp)) return r.error();
        if (!split_key(key, a, b)) return r.error("invalid key in state");
        if (!is_valid_utf8(a) || !is_valid_utf8(b)) return r.error("invalid UTF-8 in state");
      } else if (!r.str(a) || !r.str(b) || !r.f64(logp)) {
        return r.error();
      }
      m.insert_or_assign(pair_key(a, b), logp);
    }
  }
  if (!r.at_end()) return r.error("trailing bytes in state");
  trained_ = trained;
  tags_ = std::move(tags);
  transitions_ = std::move(maps[0]);
  emissions_ = std::move(maps[1]);
  rebuild();
  return {};
}

}  // namespace mv::tag
