// Ranks come from a stable LSD radix sort of the values' order-preserving bit patterns, so
// ties keep their positions and a million values rank in a few passes.
#include "metrics/spearman.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace mv::metrics {
namespace {

// A key whose unsigned order is the numeric order of v (v not NaN); -0.0 and 0.0 are equal.
uint64_t sort_key(double v) {
  if (v == 0.0) v = 0.0;
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
}

// rank[i] = place of v[i] in the stable ascending order.
std::vector<uint32_t> ranks(const std::vector<double>& v) {
  const size_t n = v.size();
  std::vector<uint64_t> keys(n), keys_tmp(n);
  std::vector<uint32_t> order(n), order_tmp(n);
  for (size_t i = 0; i < n; ++i) {
    keys[i] = sort_key(v[i]);
    order[i] = static_cast<uint32_t>(i);
  }
  std::vector<uint32_t> count(1u << 16);
  for (unsigned shift = 0; shift < 64; shift += 16) {
    std::fill(count.begin(), count.end(), 0u);
    for (uint64_t k : keys) ++count[(k >> shift) & 0xFFFF];
    // A digit shared by every key leaves the order as it is.
    if (count[(keys[0] >> shift) & 0xFFFF] == n) continue;
    uint32_t sum = 0;
    for (auto& c : count) {
      const uint32_t here = c;
      c = sum;
      sum += here;
    }
    for (size_t i = 0; i < n; ++i) {
      const uint32_t slot = count[(keys[i] >> shift) & 0xFFFF]++;
      keys_tmp[slot] = keys[i];
      order_tmp[slot] = order[i];
    }
    keys.swap(keys_tmp);
    order.swap(order_tmp);
  }
  std::vector<uint32_t> rank(n);
  for (size_t place = 0; place < n; ++place) rank[order[place]] = static_cast<uint32_t>(place);
  return rank;
}

}  // namespace

Result<double> spearman(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = x.size();
  if (n != y.size() || n < 2) return 0.0;
  if (n > UINT32_MAX) {
    return value_error("spearman: at most " + std::to_string(UINT32_MAX) +
                       " values can be ranked, got " + std::to_string(n));
  }
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(x[i]) || std::isnan(y[i])) {
      return value_error("spearman: values must not be NaN, got NaN at position " +
                         std::to_string(i));
    }
  }
  const std::vector<uint32_t> rx = ranks(x), ry = ranks(y);
  unsigned __int128 d = 0;
  for (size_t i = 0; i < n; ++i) {
    const int64_t diff = static_cast<int64_t>(rx[i]) - static_cast<int64_t>(ry[i]);
    d += static_cast<unsigned __int128>(diff * diff);
  }
  const unsigned __int128 nn = n;
  const double num = static_cast<double>(6 * d);
  const double den = static_cast<double>(nn * (nn * nn - 1));
  return 1.0 - num / den;
}

}  // namespace mv::metrics
