// Both error rates slide their windows with running boundary counts, so each is linear in the
// length whatever the window width.
#include "metrics/segmentation.hpp"

#include <cmath>
#include <limits>

namespace mv::metrics {
namespace {

// This message is shared by both functions' length checks.
constexpr const char* kUnequal = "Segmentations have unequal length";

// Converts a non-negative real to an integer, saturating at both ends.
uint64_t saturate(double v) {
  if (!(v > 0.0)) return 0;  // negative, zero or NaN
  // This literal rounds to 2^64 as a double, so every smaller value casts into range.
  if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

}  // namespace

Result<double> windowdiff(std::string_view reference, std::string_view hypothesis, uint64_t k,
                          char boundary) {
  if (reference.size() != hypothesis.size()) return value_error(kUnequal);
  const uint64_t n = reference.size();
  if (k > n) {
    return value_error("Window width k should be smaller or equal than segmentation lengths");
  }
  // k equal to the length leaves one window covering both whole strings.
  if (k == n) return 0.0;
  // The counts are signed because each slide subtracts the position leaving the window.
  int64_t in_ref = 0, in_hyp = 0;
  for (uint64_t i = 0; i < k; ++i) {
    in_ref += reference[i] == boundary;
    in_hyp += hypothesis[i] == boundary;
  }
  uint64_t differ = in_ref != in_hyp;
  for (uint64_t start = 1; start + k <= n; ++start) {
    // The window moves right by one: the position start+k-1 enters and start-1 leaves. For
    // "0100"/"0010" with k=2, the windows differ at 1-vs-0, agree at 1-vs-1 and differ at 0-vs-1,
    // giving 2/3.
    in_ref += (reference[start + k - 1] == boundary) - (reference[start - 1] == boundary);
    in_hyp += (hypothesis[start + k - 1] == boundary) - (hypothesis[start - 1] == boundary);
    differ += in_ref != in_hyp;
  }
  return static_cast<double>(differ) / static_cast<double>(n - k + 1);
}

Result<double> pk(std::string_view reference, std::string_view hypothesis,
                  std::optional<uint64_t> k_arg, char boundary) {
  if (reference.size() != hypothesis.size()) return value_error(kUnequal);
  const uint64_t n = reference.size();
  const double nd = static_cast<double>(n);
  // For n = 100, ⌈ln 100⌉ = 5 gives k = 20. For n = 1, division by ln 1 = 0 saturates k to the
  // maximum, and for n = 0 it yields k = 0; both then return 0.0 below.
  const uint64_t k = k_arg ? *k_arg : saturate(std::ceil(nd / std::ceil(std::log(nd))));
  if (k >= n) return 0.0;
  const uint64_t h = k / 2;
  // This keeps the width 2h+1 within n, so the first window loop stays in bounds.
  if (h >= n - h) return 0.0;
  const uint64_t width = 2 * h + 1;
  int64_t in_ref = 0, in_hyp = 0;
  for (uint64_t i = 0; i < width; ++i) {
    in_ref += reference[i] == boundary;
    in_hyp += hypothesis[i] == boundary;
  }
  // A window disagrees when exactly one side holds at least one boundary; the counts themselves
  // need not match.
  uint64_t disagree = (in_ref > 0) != (in_hyp > 0);
  for (uint64_t start = 1; start + width <= n; ++start) {
    in_ref += (reference[start + width - 1] == boundary) - (reference[start - 1] == boundary);
    in_hyp += (hypothesis[start + width - 1] == boundary) - (hypothesis[start - 1] == boundary);
    disagree += (in_ref > 0) != (in_hyp > 0);
  }
  // There are n - 2h windows of width 2h+1; for n = 100 and k = 20 that is 80 windows.
  return static_cast<double>(disagree) / static_cast<double>(n - 2 * h);
}

}  // namespace mv::metrics
