// Fuzz target: the TextTiling segmenter with small window sizes from the first two bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tokenize/texttiling.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  mv::tokenize::TextTilingTokenizer t{data[0] % 8u, data[1] % 5u, (data[1] & 0x80) != 0};
  std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  auto r = mv::tokenize::texttiling(t, text);
  if (r.segments.empty()) __builtin_trap();
  if (r.gap_scores.size() != r.depth_scores.size() ||
      r.depth_scores.size() != r.boundaries.size()) {
    __builtin_trap();
  }
  return 0;
}
