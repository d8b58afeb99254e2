// Frequency distributions: how often each string sample occurs, and one distribution per
// condition. Plain copyable values, reused by the probability distributions, the language
// models and the collocation finders.
//
//   FreqDist fd;
//   fd.update({"a", "b", "a"});
//   fd.N() => 3, fd.B() => 2, fd.count("a") => 2
//   fd.most_common(std::nullopt) => [("a", 2), ("b", 1)]
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "base/result.hpp"
#include "base/small_string.hpp"

namespace mv::probability {

// A (sample, count) row of most_common.
using CountRow = std::pair<std::string_view, uint64_t>;

// Counts of string samples with their total N. Every instance hashes with its own random seed,
// so the iteration order of the map differs between instances and runs; every result whose
// order matters is sorted.
class FreqDist {
 public:
  using Map = absl::flat_hash_map<SmallString, uint64_t, SeededHash, BytesEqual>;

  // An empty distribution with a fresh seed.
  FreqDist();
  // Copies keep the source's seed (the order is unspecified either way).
  FreqDist(const FreqDist&) = default;
  FreqDist(FreqDist&&) noexcept = default;
  FreqDist& operator=(const FreqDist&) = default;
  FreqDist& operator=(FreqDist&&) noexcept = default;

  // Returns N, the number of outcomes counted. {"a", "b", "a"} => 3
  uint64_t N() const { return total_; }
  // Returns B, the number of entries, count-0 entries included. {"a", "b", "a"} => 2
  size_t B() const { return counts_.size(); }
  // Returns the count of sample, 0 when absent. {"a", "b", "a"}: count("a") => 2
  uint64_t count(std::string_view sample) const;
  // Returns whether sample has an entry (also one with count 0).
  bool contains(std::string_view sample) const { return counts_.contains(sample); }
  // Returns count(sample) / N, or 0.0 when N is 0. {"a", "b", "a"}: freq("a") => 0.666...
  double freq(std::string_view sample) const;
  // Returns a sample with the highest count (one of the tied ones, unspecified which), or
  // nullopt when there is no entry. {"a", "b", "a"} => "a"
  std::optional<std::string_view> max() const;
  // Returns the samples whose count is exactly 1, in unspecified order. {"a","b","a"} => ["b"]
  std::vector<std::string_view> hapaxes() const;
  // Returns every entry's sample sorted by UTF-8 bytes. {"b", "a", "b"} => ["a", "b"]
  std::vector<std::string_view> samples() const;
  // Returns the entries by count descending, equal counts by sample ascending, cut to the
  // first n when n is given. {"b", "a", "b", "c"}: most_common(2) => [("b", 2), ("a", 1)]
  std::vector<CountRow> most_common(std::optional<uint64_t> n) const;

  // Adds one outcome of each sample, in order, or nothing at all: fails with OverflowError
  // (distribution unchanged) when N would pass 2^64-1, and leaves the distribution as it was
  // when an allocation fails part way (the exception is passed on).
  //   {"a", "b", "a"} => a: 2, b: 1, N 3
  Result<void> update(std::span<const std::string_view> samples) {
    return update_each(samples.size(), [&](size_t i) { return samples[i]; });
  }
  // The same for n samples given by sample_at(i), i in [0, n), which must give the same view
  // for an index each time it is asked (a failed update asks again to take its work back).
  // After each sample_at(i), stop() may say that sample i could not be had: the samples before
  // it are then taken back and the update returns success with nothing changed (the caller
  // reports its own error).
  template <class SampleAt, class Stop>
  Result<void> update_each(size_t n, SampleAt&& sample_at, Stop&& stop);
  template <class SampleAt>
  Result<void> update_each(size_t n, SampleAt&& sample_at) {
    return update_each(n, sample_at, [] { return false; });
  }
  // Adds one outcome of sample, as update({sample}) does.
  Result<void> add(std::string_view sample) { return update({&sample, 1}); }
  // Creates the entry (count 0) when absent, then adds count to it and to N: inc("x", 0)
  // makes an entry with count 0. Fails with OverflowError when a count or N would pass 2^64-1.
  Result<void> inc(std::string_view sample, uint64_t count);

  // Returns a copy of this plus every (sample, count) of other: N is N plus the sum of other's
  // counts. {a: 1} + {a: 2, b: 1} => {a: 3, b: 1}, N 4. Fails with OverflowError on overflow.
  Result<FreqDist> plus(const FreqDist& other) const;
  // Returns, with a fresh seed, every sample of this whose count minus its count in other is
  // positive, with that difference; N is the sum of the kept counts.
  // {a: 3, b: 1} - {a: 1, b: 4, c: 2} => {a: 2}, N 2
  FreqDist minus(const FreqDist& other) const;

  // Returns the text printed by tabulate: one line per row of most_common(n), the sample
  // padded with spaces to 20 characters, a space and the count. ("the", 12) =>
  // "the" + 17 spaces + " 12\n"
  std::string tabulate_text(std::optional<uint64_t> n) const;
  // Returns the text bar chart printed by plot: the sample padded to 15 characters, " |", a bar
  // of '#' scaled so the first row has 40, a space and the count.
  std::string plot_text(std::optional<uint64_t> n) const;

  // Reserves room for n distinct samples.
  void reserve(size_t n) { counts_.reserve(n); }
  // The entries, for other native code that walks them (unspecified order).
  const Map& entries() const { return counts_; }
  // Saved state: every (sample, count), count-0 entries included; N is their sum. restore()
  // refuses a repeated sample ("duplicate sample in state") and leaves this unchanged on error.
  using State = std::vector<CountRow>;
  State state() const;
  Result<void> restore(const State& rows);

 private:
  // Adds one outcome without the overflow check (the caller checked N; no count exceeds N).
  // Returns true when the sample had no entry before.
  bool add_unchecked(std::string_view sample) {
    const size_t h = counts_.hash_function()(sample);
    auto it = counts_.find(sample, h);
    if (it != counts_.end()) {
      ++it->second;
      ++total_;
      return false;
    }
    counts_.try_emplace(SmallString(sample), uint64_t{1});
    ++total_;
    return true;
  }
  // Takes back the first n outcomes added by update_each; created holds the indices (in
  // ascending order) of the samples whose entry that update created.
  template <class SampleAt>
  void undo(SampleAt& sample_at, size_t n, const std::vector<size_t>& created) {
    auto next_created = created.rbegin();
    for (size_t j = n; j-- > 0;) {
      auto it = counts_.find(sample_at(j));
      if (it == counts_.end()) continue;
      --total_;
      --it->second;
      if (next_created != created.rend() && *next_created == j) {
        ++next_created;
        counts_.erase(it);
      }
    }
  }
  Error overflow_error() const;

  Map counts_;
  uint64_t total_ = 0;
};

template <class SampleAt, class Stop>
Result<void> FreqDist::update_each(size_t n, SampleAt&& sample_at, Stop&& stop) {
  // Every count is at most N, so checking N once covers every count as well.
  uint64_t new_total;
  if (__builtin_add_overflow(total_, uint64_t{n}, &new_total)) return overflow_error();
  std::vector<size_t> created;
  size_t i = 0;
  try {
    for (; i < n; ++i) {
      const std::string_view sample = sample_at(i);
      if (stop()) {
        undo(sample_at, i, created);
        return {};
      }
      if (!add_unchecked(sample)) continue;
      if (created.size() == created.capacity()) {
        try {
          created.reserve(2 * created.size() + 16);
        } catch (...) {
          // Sample i created its entry but cannot be recorded: take it back here; the
          // handler below takes back the samples before it.
          counts_.erase(counts_.find(sample_at(i)));
          --total_;
          throw;
        }
      }
      created.push_back(i);
    }
  } catch (...) {
    undo(sample_at, i, created);
    throw;
  }
  return {};
}

// One FreqDist per condition string.
//   ConditionalFreqDist cfd;
//   cfd.inc("c", "w"); cfd.inc("c", "w");
//   cfd.N() => 2, cfd.find("c")->count("w") => 2
class ConditionalFreqDist {
 public:
  using Map = absl::flat_hash_map<SmallString, FreqDist, SeededHash, BytesEqual>;

  ConditionalFreqDist();

  // Returns every condition sorted by UTF-8 bytes.
  std::vector<std::string_view> conditions() const;
  // Returns the sum of N over all conditions; it can pass 64 bits.
  unsigned __int128 N() const;
  // Adds one outcome of sample under condition, creating the condition's distribution. Fails
  // with OverflowError (nothing changed) when that distribution's N would pass 2^64-1.
  Result<void> inc(std::string_view condition, std::string_view sample);
  // Returns the condition's distribution, or nullptr when the condition was never seen.
  const FreqDist* find(std::string_view condition) const;
  // Returns whether the condition was ever seen.
  bool contains(std::string_view condition) const { return dists_.contains(condition); }
  // Returns the number of conditions.
  size_t size() const { return dists_.size(); }
  // Sets the distribution of a condition not seen before (restoring saved state). Returns false
  // when the condition already has one.
  bool insert(std::string_view condition, FreqDist fd) {
    return dists_.try_emplace(SmallString(condition), std::move(fd)).second;
  }
  // The entries, for other native code that walks them (unspecified order).
  const Map& entries() const { return dists_; }
  // Adds every condition's counts of other to this one's (other may be this). The result
  // equals counting both sources' outcomes into one. Fails with OverflowError, nothing
  // changed, when a count or a condition's N would pass 2^64-1.
  Result<void> merge(const ConditionalFreqDist& other);
  // Returns a copy of this merged with other.
  Result<ConditionalFreqDist> plus(const ConditionalFreqDist& other) const;
  // Saved state: one (condition, FreqDist state) per condition. restore() refuses a repeated
  // condition ("duplicate condition in state") and leaves this unchanged on error.
  using State = std::vector<std::pair<std::string_view, FreqDist::State>>;
  State state() const;
  Result<void> restore(const State& rows);
  // Returns one (condition, most_common(n)) pair per condition, conditions in unspecified order.
  std::vector<std::pair<std::string_view, std::vector<CountRow>>> most_common(
      std::optional<uint64_t> n) const;

 private:
  Map dists_;
};

}  // namespace mv::probability
