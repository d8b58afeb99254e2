// Long-running work stops when the user presses Ctrl-C.
//
// Core code knows nothing of the interpreter. The Python face installs one poll function that
// runs the interpreter's signal handlers (taking the interpreter lock back for a moment where
// the work released it) and says whether a handler raised. A loop that can run for long owns
// one InterruptCheck and asks it often; the check reads the clock only every `stride` calls and
// polls at most every few milliseconds, so asking costs a decrement:
//
//   InterruptCheck interrupt;
//   for (const auto& sentence : sentences) {
//     if (interrupt.stop()) return interrupted();   // the handler's exception is pending
//     train_on(sentence);
//   }
//
// Work that stops this way must leave the instance as it was: build the new model aside and
// swap it in only at the end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "base/result.hpp"

namespace mv {

// Returns true when a signal handler raised and the call should stop.
using InterruptPoll = bool (*)();

namespace internal {
inline std::atomic<InterruptPoll> interrupt_poll{nullptr};
// True on a thread of the data-parallel pool while it runs a task: such a thread never polls.
inline thread_local bool in_pool_task = false;
}  // namespace internal

inline void set_interrupt_poll(InterruptPoll poll) {
  internal::interrupt_poll.store(poll, std::memory_order_release);
}

// The Error a call returns after a signal handler raised: that exception is already pending and
// is what the caller sees (KeyboardInterrupt for Ctrl-C).
inline Error interrupted() { return raised_error("interrupted by a signal"); }

class InterruptCheck {
 public:
  // The clock is read every `stride` calls of stop(); choose it so that `stride` iterations take
  // well under a millisecond.
  explicit InterruptCheck(uint32_t stride = 256)
      : stride_(stride ? stride : 1), countdown_(stride_) {}

  [[nodiscard]] bool stop() {
    if (--countdown_ != 0) return false;
    return slow();
  }

 private:
  static constexpr std::chrono::milliseconds kInterval{5};

  bool slow() {
    countdown_ = stride_;
    if (internal::in_pool_task) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    next_ = now + kInterval;
    const InterruptPoll poll = internal::interrupt_poll.load(std::memory_order_acquire);
    return poll != nullptr && poll();
  }

  uint32_t stride_;
  uint32_t countdown_;
  std::chrono::steady_clock::time_point next_{};
};

}  // namespace mv
