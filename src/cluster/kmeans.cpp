// Lloyd's k-means: the assignment kernels (one contiguous one for equal-length vectors, one for
// vectors of differing lengths), the centroid update and the saved state.
#include "cluster/kmeans.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "base/interrupt.hpp"
#include "base/serial.hpp"

namespace mv::cluster {

namespace {

// ---------------------------------------------------------------------------------------------
// Equal-length vectors: the centroids are transposed (component-major, one lane per centroid)
// so that the distances from one vector to a tile of W centroids accumulate side by side. Each
// lane is still the exact sequence fma(d, d, acc) over the components in order, so the result
// is the same as a component-by-component loop; only independent lanes run in parallel.

struct Dense {
  const double* rows;  // n x dim, row-major
  size_t n;
  size_t dim;
  const double* ct;  // dim x kpad: ct[c * kpad + j] = component c of centroid j (0 past k)
  size_t k;
  size_t kpad;
  uint32_t* assign;
  // k x dim sums and member counts, zeroed by the caller. Each row is added to its new
  // cluster while it is still in cache, in row order, as a separate pass would add it.
  double* sums;
  uint64_t* members;
};

// Picks the nearest of the lanes [t, t + lanes) for a row, strictly smaller distance winning.
template <size_t W>
inline __attribute__((always_inline)) void pick(const double (&acc)[W], size_t t, size_t lanes,
                                                uint32_t& best, double& best_distance) {
  for (size_t l = 0; l < lanes; ++l) {
    if (acc[l] < best_distance) {
      best_distance = acc[l];
      best = static_cast<uint32_t>(t + l);
    }
  }
}

// Two rows go through each tile together, so every centroid component loaded serves both.
// Returns false when a signal handler raised (the pass is then incomplete).
template <size_t W>
inline __attribute__((always_inline)) bool assign_tiled(const Dense& p, bool& changed,
                                                        InterruptCheck& interrupt) {
  changed = false;
  size_t i = 0;
  auto store = [&](size_t row, uint32_t best) {
    if (p.assign[row] != best) {
      p.assign[row] = best;
      changed = true;
    }
    double* sum = p.sums + static_cast<size_t>(best) * p.dim;
    const double* x = p.rows + row * p.dim;
    for (size_t c = 0; c < p.dim; ++c) sum[c] += x[c];
    ++p.members[best];
  };
  for (; i + 1 < p.n; i += 2) {
    if (interrupt.stop()) return false;
    const double* x0 = p.rows + i * p.dim;
    const double* x1 = x0 + p.dim;
    uint32_t best0 = 0, best1 = 0;
    double best_distance0 = DBL_MAX, best_distance1 = DBL_MAX;  // strictly smaller wins
    for (size_t t = 0; t < p.kpad; t += W) {
      double acc0[W] = {}, acc1[W] = {};
      for (size_t c = 0; c < p.dim; ++c) {
        const double a = x0[c], b = x1[c];
        const double* col = p.ct + c * p.kpad + t;
        // Unrolled in full so that the accumulators stay in registers.
#pragma GCC unroll 16
        for (size_t l = 0; l < W; ++l) {
          const double d0 = a - col[l];
          const double d1 = b - col[l];
          acc0[l] = std::fma(d0, d0, acc0[l]);
          acc1[l] = std::fma(d1, d1, acc1[l]);
        }
      }
      const size_t lanes = std::min(W, p.k - t);
      pick(acc0, t, lanes, best0, best_distance0);
      pick(acc1, t, lanes, best1, best_distance1);
    }
    store(i, best0);
    store(i + 1, best1);
  }
  for (; i < p.n; ++i) {
    const double* x = p.rows + i * p.dim;
    uint32_t best = 0;
    double best_distance = DBL_MAX;
    for (size_t t = 0; t < p.kpad; t += W) {
      double acc[W] = {};
      for (size_t c = 0; c < p.dim; ++c) {
        const double xc = x[c];
        const double* col = p.ct + c * p.kpad + t;
#pragma GCC unroll 16
        for (size_t l = 0; l < W; ++l) {
          const double d = xc - col[l];
          acc[l] = std::fma(d, d, acc[l]);
        }
      }
      pick(acc, t, std::min(W, p.k - t), best, best_distance);
    }
    store(i, best);
  }
  return true;
}

inline __attribute__((always_inline)) bool assign_dense_impl(const Dense& p, size_t width,
                                                             bool& changed,
                                                             InterruptCheck& interrupt) {
  switch (width) {
    case 4:
      return assign_tiled<4>(p, changed, interrupt);
    case 8:
      return assign_tiled<8>(p, changed, interrupt);
    default:
      return assign_tiled<16>(p, changed, interrupt);
  }
}

bool assign_dense_portable(const Dense& p, size_t width, bool& changed, InterruptCheck& interrupt) {
  return assign_dense_impl(p, width, changed, interrupt);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same code compiled for processors with fused multiply-add in hardware; without it every
// fma is a library call.
__attribute__((target("avx2,fma"))) bool assign_dense_fma(const Dense& p, size_t width,
                                                          bool& changed,
                                                          InterruptCheck& interrupt) {
  return assign_dense_impl(p, width, changed, interrupt);
}

bool cpu_has_fma() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}
#endif

// Assigns every row to its nearest centroid; `changed` says whether any assignment moved.
// Returns false when a signal handler raised.
bool assign_dense(const Dense& p, size_t width, bool& changed, InterruptCheck& interrupt) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (cpu_has_fma()) return assign_dense_fma(p, width, changed, interrupt);
#endif
  return assign_dense_portable(p, width, changed, interrupt);
}

// An interrupt check for loops whose step costs about `cost` operations: the clock is read
// every 64K operations or so.
InterruptCheck check_every(uint64_t cost) {
  return InterruptCheck(
      static_cast<uint32_t>(std::clamp<uint64_t>(65536 / std::max<uint64_t>(cost, 1), 1, 256)));
}

// Tile width: no wider than needed for few clusters.
size_t tile_width(size_t k) { return k <= 4 ? 4 : k <= 8 ? 8 : 16; }

// ---------------------------------------------------------------------------------------------
// Any lengths

double distance(std::span<const double> a, std::span<const double> b) {
  const size_t n = std::min(a.size(), b.size());
  double acc = 0.0;
  for (size_t c = 0; c < n; ++c) {
    const double d = a[c] - b[c];
    acc = std::fma(d, d, acc);
  }
  return acc;
}

uint32_t nearest(std::span<const double> x, const std::vector<std::vector<double>>& centroids) {
  uint32_t best = 0;
  double best_distance = DBL_MAX;
  for (size_t j = 0; j < centroids.size(); ++j) {
    const double d = distance(x, centroids[j]);
    if (d < best_distance) {
      best_distance = d;
      best = static_cast<uint32_t>(j);
    }
  }
  return best;
}

bool all_finite(std::span<const double> values) {
  bool ok = true;
  for (double v : values) ok &= std::isfinite(v);
  return ok;
}

Error not_finite() { return value_error("vector components must be finite numbers"); }

// Runs Lloyd's iterations on equal-length rows. centroids: k x dim, row-major, updated in place.
// Returns false when a signal handler raised.
bool lloyd_dense(const VectorSet& v, size_t dim, size_t k, uint64_t max_iterations,
                 std::vector<double>& centroids, std::vector<uint32_t>& assign) {
  const size_t n = v.size();
  const size_t width = tile_width(k);
  const size_t kpad = (k + width - 1) / width * width;
  std::vector<double> ct(dim * kpad, 0.0);
  std::vector<uint64_t> members(k);
  Dense p{v.values.data(), n, dim, ct.data(), k, kpad, assign.data(), centroids.data(),
          members.data()};
  // Two rows at a time, each against every centroid.
  InterruptCheck interrupt = check_every(2 * static_cast<uint64_t>(kpad) * (dim + 1));
  for (uint64_t iteration = 0; iteration < max_iterations; ++iteration) {
    for (size_t j = 0; j < k; ++j) {
      for (size_t c = 0; c < dim; ++c) ct[c * kpad + j] = centroids[j * dim + c];
    }
    // The centroids now live in ct; their storage collects the new sums.
    std::fill(centroids.begin(), centroids.end(), 0.0);
    std::fill(members.begin(), members.end(), 0);
    bool changed = false;
    if (!assign_dense(p, width, changed, interrupt)) return false;
    for (size_t j = 0; j < k; ++j) {
      double* c = &centroids[j * dim];
      if (members[j] == 0) {
        std::copy_n(v.values.data() + j * dim, dim, c);  // an empty cluster restarts at vector j
      } else {
        const double m = static_cast<double>(members[j]);
        for (size_t i = 0; i < dim; ++i) c[i] /= m;
      }
    }
    if (!changed) break;
  }
  return true;
}

// The same for rows of differing lengths.
bool lloyd_ragged(const VectorSet& v, size_t k, uint64_t max_iterations,
                  std::vector<std::vector<double>>& centroids, std::vector<uint32_t>& assign) {
  const size_t n = v.size();
  std::vector<uint64_t> members(k);
  // A row costs k distances of at most its own length.
  InterruptCheck interrupt = check_every(static_cast<uint64_t>(k) * (v.values.size() / n + 1));
  for (uint64_t iteration = 0; iteration < max_iterations; ++iteration) {
    bool changed = false;
    for (size_t i = 0; i < n; ++i) {
      if (interrupt.stop()) return false;
      const uint32_t best = nearest(v.row(i), centroids);
      if (assign[i] != best) {
        assign[i] = best;
        changed = true;
      }
    }
    const size_t length = v.row(0).size();
    for (auto& c : centroids) c.assign(length, 0.0);
    std::fill(members.begin(), members.end(), 0);
    for (size_t i = 0; i < n; ++i) {
      auto row = v.row(i);
      auto& sum = centroids[assign[i]];
      const size_t common = std::min(row.size(), length);
      for (size_t c = 0; c < common; ++c) sum[c] += row[c];
      ++members[assign[i]];
    }
    for (size_t j = 0; j < k; ++j) {
      if (members[j] == 0) {
        auto row = v.row(j);
        centroids[j].assign(row.begin(), row.end());
      } else {
        const double m = static_cast<double>(members[j]);
        for (double& x : centroids[j]) x /= m;
      }
    }
    if (!changed) break;
  }
  return true;
}

}  // namespace

VectorSet VectorSet::from_rows(std::initializer_list<std::initializer_list<double>> rows) {
  VectorSet v;
  for (const auto& r : rows) std::copy(r.begin(), r.end(), v.add_row(r.size()));
  return v;
}

std::optional<size_t> VectorSet::common_length() const {
  if (size() == 0) return std::nullopt;
  const size_t length = offsets[1] - offsets[0];
  for (size_t i = 1; i < size(); ++i) {
    if (offsets[i + 1] - offsets[i] != length) return std::nullopt;
  }
  return length;
}

Result<std::vector<uint32_t>> KMeansClusterer::cluster(const VectorSet& vectors) {
  const size_t d = vectors.size();
  if (d == 0) return std::vector<uint32_t>{};
  if (num_clusters_ == 0) return std::vector<uint32_t>(d, 0);
  if (num_clusters_ > d) {
    return value_error("num_clusters (" + std::to_string(num_clusters_) +
                       ") exceeds vector count (" + std::to_string(d) + ")");
  }
  if (num_clusters_ > std::numeric_limits<uint32_t>::max()) {
    return value_error("num_clusters is too large");
  }
  // NaN and infinity would make every distance incomparable and every centroid NaN.
  if (!all_finite(vectors.values)) return not_finite();
  const size_t k = static_cast<size_t>(num_clusters_);
  const auto dim = vectors.common_length();
  if (!dim) {
    // Every centroid takes the first vector's length once updated: k x that length numbers,
    // which only vectors of differing lengths can make larger than the input.
    const uint64_t first = vectors.row(0).size();
    const unsigned __int128 cells = static_cast<unsigned __int128>(k) * first;
    if (cells > vectors.values.size() && cells > kMaxCentroidValues) {
      return value_error("centroids too large: " + std::to_string(k) + " clusters × " +
                         std::to_string(first) +
                         " components (the first vector's length) exceeds the limit of " +
                         std::to_string(kMaxCentroidValues) + " numbers");
    }
  }
  std::vector<uint32_t> assign(d, 0);
  std::vector<std::vector<double>> centroids(k);
  if (dim) {
    std::vector<double> flat(vectors.values.begin(),
                             vectors.values.begin() + static_cast<ptrdiff_t>(k * *dim));
    if (!lloyd_dense(vectors, *dim, k, max_iterations_, flat, assign)) return interrupted();
    for (size_t j = 0; j < k; ++j) {
      centroids[j].assign(flat.begin() + static_cast<ptrdiff_t>(j * *dim),
                          flat.begin() + static_cast<ptrdiff_t>((j + 1) * *dim));
    }
  } else {
    for (size_t j = 0; j < k; ++j) {
      auto row = vectors.row(j);
      centroids[j].assign(row.begin(), row.end());
    }
    if (!lloyd_ragged(vectors, k, max_iterations_, centroids, assign)) return interrupted();
  }
  centroids_ = std::move(centroids);
  labels_ = assign;
  fitted_ = true;
  return assign;
}

Result<uint32_t> KMeansClusterer::classify(std::span<const double> vector) const {
  if (!fitted_) return value_error("clusterer not fitted");
  if (!all_finite(vector)) return not_finite();
  return nearest(vector, centroids_);
}

// State: fitted flag; centroids (length, components); assignments.
std::string KMeansClusterer::state() const {
  ByteWriter w;
  w.boolean(fitted_);
  if (!fitted_) return std::move(w).take();
  w.u64(centroids_.size());
  for (const auto& c : centroids_) {
    w.u64(c.size());
    for (double x : c) w.f64(x);
  }
  w.u64(labels_.size());
  for (uint32_t l : labels_) w.u64(l);
  return std::move(w).take();
}

Result<void> KMeansClusterer::restore(std::string_view state) {
  ByteReader r(state);
  bool fitted = false;
  if (!r.boolean(fitted)) return r.error();
  std::vector<std::vector<double>> centroids;
  std::vector<uint32_t> labels;
  if (fitted) {
    uint64_t k = 0;
    if (!r.count(k, 1)) return r.error();
    if (k != num_clusters_ || k == 0) return r.error("state does not match num_clusters");
    centroids.resize(k);
    for (auto& c : centroids) {
      uint64_t length = 0;
      if (!r.count(length, 8)) return r.error();
      c.resize(length);
      for (double& x : c) {
        if (!r.f64(x)) return r.error();
      }
    }
    uint64_t n = 0;
    if (!r.count(n, 1)) return r.error();
    if (n < k) return r.error("state does not match num_clusters");
    labels.resize(n);
    for (uint32_t& l : labels) {
      uint64_t v = 0;
      if (!r.u64(v)) return r.error();
      if (v >= k) return r.error("cluster label out of range in state");
      l = static_cast<uint32_t>(v);
    }
  }
  if (!r.at_end()) return r.error("trailing bytes in state");
  fitted_ = fitted;
  centroids_ = std::move(centroids);
  labels_ = std::move(labels);
  return {};
}

}  // namespace mv::cluster
