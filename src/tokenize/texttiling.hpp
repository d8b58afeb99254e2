// TextTiling: topical segmentation by lexical cohesion between blocks of pseudo-sentences.
//
//   TextTilingTokenizer t{20, 10, false};
//   texttiling(t, "too short")   // => segments ["too short"], no curves
//   texttiling(t, long_text)     // => segments, gap scores, depth scores, boundary flags
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mv::tokenize {

struct TextTilingTokenizer {
  uint64_t w = 20;  // words per pseudo-sentence
  uint64_t k = 10;  // pseudo-sentences per comparison block
  bool demo_mode = false;
};

struct TextTiling {
  std::vector<std::string> segments;
  std::vector<double> gap_scores;    // one per pseudo-sentence, the first always 0.0
  std::vector<double> depth_scores;  // one per smoothed gap score
  std::string boundaries;            // one byte per depth score: 1 = boundary
};

// Returns the segments and the curves behind them. Words are runs of ASCII letters,
// lowercased. Texts shorter than w + k words (or w = 0) come back whole with empty curves;
// texts of one or two pseudo-sentences come back as one segment with empty curves.
// Work is linear in the text whatever w and k are: the two blocks slide from gap to gap and
// their sums are kept exactly, so each gap score is the correctly rounded cosine of its
// blocks. Fails only when a signal handler raised (Ctrl-C) or on more than 2^32 - 1
// distinct words.
Result<TextTiling> texttiling(const TextTilingTokenizer& t, std::string_view text);

}  // namespace mv::tokenize
