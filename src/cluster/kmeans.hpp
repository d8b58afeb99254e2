// K-means clustering with Lloyd's algorithm under squared Euclidean distance, initialised with
// the first k vectors (deterministic: no random seeding, no restart).
//
//   VectorSet v = VectorSet::from_rows({{0}, {10}, {1}, {11}});
//   KMeansClusterer km(2, 50);
//   km.cluster(v)        => [0, 1, 0, 1]
//   km.centroids()       => [[0.5], [10.5]]
//   km.classify({{9.0}}) => 1
//
// Vectors may differ in length: a distance or a centroid sum uses the first min(length of the
// two) components. When every vector has the same length (the usual case) the vectors sit in
// one contiguous row-major block and the distances to all centroids are computed together, one
// lane per centroid, which the compiler turns into vector instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mv::cluster {

// The most numbers the centroids of vectors of differing lengths may hold beyond the input's
// own size: every centroid takes the first vector's length.
inline constexpr uint64_t kMaxCentroidValues = uint64_t{1} << 24;

// Vectors stored one after another: row i is values[offsets[i], offsets[i + 1]).
struct VectorSet {
  std::vector<double> values;
  std::vector<size_t> offsets{0};

  static VectorSet from_rows(std::initializer_list<std::initializer_list<double>> rows);
  // Appends a row of n components and returns where to write them.
  double* add_row(size_t n) {
    const size_t at = values.size();
    values.resize(at + n);
    offsets.push_back(values.size());
    return values.data() + at;
  }
  size_t size() const { return offsets.size() - 1; }
  std::span<const double> row(size_t i) const {
    return {values.data() + offsets[i], offsets[i + 1] - offsets[i]};
  }
  // Returns the length every row has, or nullopt when lengths differ (or there is no row).
  std::optional<size_t> common_length() const;
};

class KMeansClusterer {
 public:
  KMeansClusterer(uint64_t num_clusters, uint64_t max_iterations)
      : num_clusters_(num_clusters), max_iterations_(max_iterations) {}

  // Returns the cluster of every vector and keeps centroids and assignments. No vector: [] and
  // nothing kept; k = 0: all zeros and nothing kept. Errors (nothing kept): "num_clusters (4)
  // exceeds vector count (3)"; a NaN or infinite component; vectors of differing lengths whose
  // centroids (k x the first vector's length) would pass kMaxCentroidValues and the input's
  // size; a signal handler that raised.
  Result<std::vector<uint32_t>> cluster(const VectorSet& vectors);
  // Returns the index of the nearest centroid (the first on ties). Errors: "clusterer not
  // fitted"; a NaN or infinite component.
  Result<uint32_t> classify(std::span<const double> vector) const;

  const std::vector<std::vector<double>>& centroids() const { return centroids_; }
  const std::vector<uint32_t>& labels() const { return labels_; }
  uint64_t num_clusters() const { return num_clusters_; }
  uint64_t max_iterations() const { return max_iterations_; }
  bool fitted() const { return fitted_; }

  // The fitted state (centroids and assignments) as bytes, and back; a malformed or
  // inconsistent state is refused with a ValueError and changes nothing.
  std::string state() const;
  Result<void> restore(std::string_view state);

 private:
  uint64_t num_clusters_;
  uint64_t max_iterations_;
  bool fitted_ = false;
  std::vector<std::vector<double>> centroids_;
  std::vector<uint32_t> labels_;
};

}  // namespace mv::cluster
