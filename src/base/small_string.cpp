// Per-instance hash seeds for the counting maps.
#include "base/small_string.hpp"

#include <random>

namespace mv {

uint64_t fresh_seed() {
  // splitmix64 over a per-thread state seeded once from the operating system's entropy.
  thread_local uint64_t state = [] {
    std::random_device rd;
    return (uint64_t{rd()} << 32) ^ rd();
  }();
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace mv
