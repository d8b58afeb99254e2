// Probability distributions built from frequency distributions.
#include "probability/probdist.hpp"

namespace mv::probability {

LaplaceProbDist::LaplaceProbDist(FreqDist freqdist, std::optional<uint64_t> bins)
    : freqdist_(std::move(freqdist)), bins_(bins ? *bins : freqdist_.B()) {}

double LaplaceProbDist::prob(std::string_view sample) const {
  const double numerator = static_cast<double>(freqdist_.count(sample)) + 1.0;
  uint64_t denominator;
  if (__builtin_add_overflow(freqdist_.N(), bins_, &denominator)) {
    // The sum does not fit 64 bits; a wrapped sum would give a wildly wrong probability.
    return numerator / (static_cast<double>(freqdist_.N()) + static_cast<double>(bins_));
  }
  return numerator / static_cast<double>(denominator);
}

}  // namespace mv::probability
