// Order-preserving parallel map over the process-wide oneTBB thread pool.
//
// Workers see only native data: the caller converts its Python arguments first and builds
// Python results after the map returns, keeping the interpreter lock on its own thread.
//
//   auto tagged = parallel_map(std::span(sentences), [&](const Sentence& s) { return tag(s); });
//   // tagged->at(i) belongs to sentences[i]
#pragma once

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/result.hpp"

namespace mv {

namespace internal {
template <class T>
struct Unwrap {
  using type = T;
};
template <class T>
struct Unwrap<Result<T>> {
  using type = T;
};
}  // namespace internal

// Returns fn applied to every item, in input order, computed on the shared pool. fn may return
// a value or a Result; the first error (by position) is returned instead of the values. An
// exception thrown inside fn never leaves a worker: it becomes an internal error.
template <class In, class Fn>
auto parallel_map(std::span<const In> items, Fn&& fn)
    -> Result<std::vector<typename internal::Unwrap<std::invoke_result_t<Fn&, const In&>>::type>> {
  using Raw = std::invoke_result_t<Fn&, const In&>;
  using Out = typename internal::Unwrap<Raw>::type;
  const size_t n = items.size();
  std::vector<std::optional<Out>> slots(n);
  std::mutex error_mu;
  std::optional<std::pair<size_t, Error>> first_error;
  std::atomic<bool> failed{false};

  auto record = [&](size_t i, Error e) {
    std::lock_guard<std::mutex> lock(error_mu);
    if (!first_error || i < first_error->first) first_error.emplace(i, std::move(e));
    failed.store(true, std::memory_order_relaxed);
  };

  auto body = [&](const tbb::blocked_range<size_t>& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) {
      if (failed.load(std::memory_order_relaxed)) return;
      try {
        if constexpr (IsResult<Raw>::value) {
          Raw r = fn(items[i]);
          if (!r.ok()) {
            record(i, std::move(r).error());
            return;
          }
          slots[i].emplace(std::move(r).value());
        } else {
          slots[i].emplace(fn(items[i]));
        }
      } catch (const std::exception& e) {
        record(i, internal_error(e.what()));
        return;
      } catch (...) {
        record(i, internal_error("unknown exception in a parallel task"));
        return;
      }
    }
  };

  if (n < 2) {
    body(tbb::blocked_range<size_t>(0, n));
  } else {
    try {
      tbb::parallel_for(tbb::blocked_range<size_t>(0, n), body);
    } catch (...) {
      // Scheduling failures (not task failures, which are caught above).
      return internal_error("thread pool failure");
    }
  }
  if (first_error) return std::move(first_error->second);
  std::vector<Out> out;
  out.reserve(n);
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

}  // namespace mv
