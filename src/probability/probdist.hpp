// Probability distributions over string samples, each built from a snapshot of a FreqDist and
// never changed afterwards.
//
//   FreqDist fd;  fd.update({"a", "a", "b"});
//   MLEProbDist(fd).prob("a")         => 2/3
//   LaplaceProbDist(fd, {}).prob("a") => (2 + 1) / (3 + 2) = 0.6
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "probability/freqdist.hpp"

namespace mv::probability {

// Maximum-likelihood estimate: the relative frequency of a sample.
class MLEProbDist {
 public:
  explicit MLEProbDist(FreqDist freqdist) : freqdist_(std::move(freqdist)) {}

  // Returns count(sample) / N, or 0.0 when N is 0. {a: 2, b: 1}: prob("a") => 0.666...
  double prob(std::string_view sample) const { return freqdist_.freq(sample); }
  // Returns max() of the stored distribution.
  std::optional<std::string_view> max() const { return freqdist_.max(); }
  // Returns samples() of the stored distribution (sorted by UTF-8 bytes).
  std::vector<std::string_view> samples() const { return freqdist_.samples(); }
  // Returns the stored distribution.
  const FreqDist& freqdist() const { return freqdist_; }

 private:
  FreqDist freqdist_;
};

// Add-one smoothing over `bins` bins: every sample, seen or not, gets one extra count.
class LaplaceProbDist {
 public:
  // bins defaults to the distribution's B (count-0 entries included).
  LaplaceProbDist(FreqDist freqdist, std::optional<uint64_t> bins);

  // Returns (count(sample) + 1) / (N + bins); +infinity when N + bins is 0.
  // {a: 2, b: 1}, bins 2: prob("a") => 0.6, prob("z") => 0.2
  double prob(std::string_view sample) const;
  // Returns max() of the stored distribution.
  std::optional<std::string_view> max() const { return freqdist_.max(); }
  // Returns samples() of the stored distribution (sorted by UTF-8 bytes).
  std::vector<std::string_view> samples() const { return freqdist_.samples(); }
  // Returns the stored distribution.
  const FreqDist& freqdist() const { return freqdist_; }
  // Returns the number of bins the smoothing spreads over.
  uint64_t bins() const { return bins_; }

 private:
  FreqDist freqdist_;
  uint64_t bins_;
};

}  // namespace mv::probability
