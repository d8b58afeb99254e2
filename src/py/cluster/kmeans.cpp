// Python class KMeansClusterer.
#include "cluster/kmeans.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

using mv::cluster::KMeansClusterer;
using mv::cluster::VectorSet;

// Reads a C-contiguous float64 buffer of `ndim` dimensions (a NumPy array, say) straight into
// out, row by row. Returns 1 when read, 0 when o has no such buffer (nothing set), -1 on error.
int load_float_buffer(PyObject* o, int ndim, VectorSet& out) {
  if (!PyObject_CheckBuffer(o)) return 0;
  Py_buffer view;
  if (PyObject_GetBuffer(o, &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) < 0) {
    PyErr_Clear();  // not contiguous or not exportable that way: read it as a sequence
    return 0;
  }
  const std::string_view format = view.format ? view.format : "B";
  const bool doubles =
      view.itemsize == 8 && (format == "d" || format == "<d" || format == "=d" || format == "@d");
  int result = 0;
  if (doubles && view.ndim == ndim) {
    const size_t rows = ndim == 2 ? static_cast<size_t>(view.shape[0]) : 1;
    const size_t cols = static_cast<size_t>(view.shape[ndim - 1]);
    const auto* src = static_cast<const double*>(view.buf);
    out.values.reserve(rows * cols);
    out.offsets.reserve(rows + 1);
    for (size_t i = 0; i < rows; ++i) std::memcpy(out.add_row(cols), src + i * cols, cols * 8);
    result = 1;
  }
  PyBuffer_Release(&view);
  return result;
}

// A sequence of sequences of numbers, or a 2-D float64 buffer; one vector: a sequence of
// numbers, or a 1-D float64 buffer.
template <int kDims>
struct Vectors {
  VectorSet set;
};

}  // namespace

template <int kDims>
struct Caster<Vectors<kDims>> {
  static std::string py_name() {
    return kDims == 2 ? "Sequence[Sequence[float]]" : "Sequence[float]";
  }
  static bool load(PyObject* o, Vectors<kDims>& out, Keep& keep) {
    const int from_buffer = load_float_buffer(o, kDims, out.set);
    if (from_buffer != 0) return from_buffer > 0;
    // Otherwise the numbers are read in place, flat, and the row ends become the offsets.
    Rows<double> rows;
    if constexpr (kDims == 1) {
      if (!::mv::py::load(o, rows.items, keep)) return false;
      rows.ends.push_back(rows.items.size());
    } else if (!::mv::py::load(o, rows, keep)) {
      return false;
    }
    out.set.values = std::move(rows.items);
    out.set.offsets.insert(out.set.offsets.end(), rows.ends.begin(), rows.ends.end());
    return true;
  }
};

namespace {

Result<std::vector<uint32_t>> km_cluster(KMeansClusterer& km, const Vectors<2>& vectors) {
  return km.cluster(vectors.set);
}

Result<uint32_t> km_classify(const KMeansClusterer& km, const Vectors<1>& vector) {
  return km.classify(vector.set.row(0));
}

std::string km_repr(const KMeansClusterer& km) {
  return "KMeansClusterer(num_clusters=" + std::to_string(km.num_clusters()) +
         ", max_iterations=" + std::to_string(km.max_iterations()) + ")";
}

std::tuple<uint64_t, uint64_t> km_args(const KMeansClusterer& km) {
  return {km.num_clusters(), km.max_iterations()};
}

}  // namespace

PyObject* kmeans_clusterer_type() {
  return Class<KMeansClusterer>(
             "KMeansClusterer",
             "K-means clustering (Lloyd's algorithm, squared Euclidean distance) whose initial "
             "centroids are the first `num_clusters` vectors.")
      .init<uint64_t, uint64_t>({{"num_clusters"}, {"max_iterations", 50}})
      .method<&km_cluster>("cluster", {{"vectors"}},
                           "Cluster vectors \u2014 returns cluster assignment for each vector.\n\n"
                           "Every centroid takes the first vector's length, so vectors of "
                           "differing lengths whose centroids would hold more than 16,777,216 "
                           "numbers (and more than the input) are refused with ValueError.")
      .method<&km_classify>("classify", {{"vector"}}, "Classify a single vector.")
      .method<&KMeansClusterer::centroids>("centroids", {}, "Return cluster centroids.")
      .method<&KMeansClusterer::labels>("labels", {}, "Return cluster labels from last fit.")
      .method<&KMeansClusterer::num_clusters>("num_clusters", {}, "Number of clusters.")
      .repr<&km_repr>()
      .pickle<&km_args>()
      .type();
}

}  // namespace mv::py
