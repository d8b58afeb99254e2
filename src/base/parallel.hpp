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
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/interrupt.hpp"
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
// a value or a Result; when items fail, the error of the first failing item by position is
// returned, whatever the order in which workers meet them: a failure stops only the items after
// it, so every earlier item still runs and an earlier failure still wins. An exception thrown
// inside fn never leaves a worker: it becomes an internal error.
template <class In, class Fn>
auto parallel_map(std::span<const In> items, Fn&& fn)
    -> Result<std::vector<typename internal::Unwrap<std::invoke_result_t<Fn&, const In&>>::type>> {
  using Raw = std::invoke_result_t<Fn&, const In&>;
  using Out = typename internal::Unwrap<Raw>::type;
  const size_t n = items.size();
  std::vector<std::optional<Out>> slots(n);
  // Failures are rare: they are kept in a short list under a lock.
  std::mutex errors_mu;
  std::vector<std::pair<size_t, Error>> errors;
  // The lowest failing index so far; items above it need not run.
  std::atomic<size_t> first_failure{n};

  auto record = [&](size_t i, Error e) {
    {
      std::lock_guard<std::mutex> lock(errors_mu);
      errors.emplace_back(i, std::move(e));
    }
    size_t seen = first_failure.load(std::memory_order_relaxed);
    while (i < seen && !first_failure.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
  };

  auto body = [&](const tbb::blocked_range<size_t>& range) {
    // Pool threads hold no interpreter state; the caller's thread polls after the map.
    const bool outer_task = internal::in_pool_task;
    internal::in_pool_task = true;
    struct Restore {
      bool v;
      ~Restore() { internal::in_pool_task = v; }
    } restore{outer_task};
    for (size_t i = range.begin(); i != range.end(); ++i) {
      if (i > first_failure.load(std::memory_order_relaxed)) return;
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
      } catch (const std::bad_alloc&) {
        record(i, memory_error("out of memory in a parallel task"));
        return;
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
  const size_t failed = first_failure.load(std::memory_order_relaxed);
  if (failed < n) {
    for (auto& [i, e] : errors) {
      if (i == failed) return std::move(e);
    }
  }
  std::vector<Out> out;
  out.reserve(n);
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

}  // namespace mv
