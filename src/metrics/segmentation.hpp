// Text-segmentation error rates over boundary strings, one byte per position.
//
//   windowdiff("0100", "0010", 2, '1')   // => 2/3
//   pk("0100", "0100", std::nullopt, '1') // => 0.0
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace mv::metrics {

// Returns the share of the windows of k positions (sliding by one) in which reference and
// hypothesis hold different numbers of boundary bytes; 0.0 when k equals the length.
// ValueError for unequal lengths or k above the length.
// "0100", "0010", 2 => 2/3
Result<double> windowdiff(std::string_view reference, std::string_view hypothesis, uint64_t k,
                          char boundary);

// Returns the share of windows of 2⌊k/2⌋ + 1 positions in which exactly one of the two
// segmentations has a boundary; k defaults to ⌈n / ⌈ln n⌉⌉, and k >= n gives 0.0.
// ValueError for unequal lengths.
// "0100", "0100" => 0.0
Result<double> pk(std::string_view reference, std::string_view hypothesis,
                  std::optional<uint64_t> k, char boundary);

}  // namespace mv::metrics
