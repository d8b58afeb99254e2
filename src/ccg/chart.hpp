// The CCG chart parser: CKY over spans with six combinatory rules.
//
//   lexicon John => NP, Mary => NP, loves => (S\NP)/NP
//   CcgChartParser(lexicon).parse({"John", "loves", "Mary"})  // => ["Parse 1: S (rule: BA)"]
//
// Rules, tried in this order for every left and right edge pair:
//   FA  X/Y  Y    => X        BA  Y    X\Y  => X
//   FC  X/Y  Y/Z  => X/Z      BC  Y\Z  X\Y  => X\Z
//   FX  X/Y  Y\Z  => X\Z      BX  Y/Z  X\Y  => X/Z
// Nothing is merged, so an ambiguous lexicon grows the chart fast, and large categories make
// each comparison and each new category cost more; the limits below stop it with a ValueError
// that names the limit and the span instead of exhausting memory or time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "ccg/category.hpp"

namespace mv::ccg {

inline constexpr size_t kMaxCellEdges = 100'000;      // edges in one chart cell
inline constexpr size_t kMaxChartEdges = 1'000'000;   // edges in the whole chart
inline constexpr size_t kMaxEdgePairs = 100'000'000;  // left/right edge pairs tried
// Chart steps: every split point tried (CKY tries (n^3 - n) / 6 of them for n words), and
// every category node and name byte compared or copied while combining, whose cost grows with
// the size of the categories.
inline constexpr uint64_t kMaxChartSteps = 200'000'000;
// Bytes of the categories the chart builds (nodes and names).
inline constexpr uint64_t kMaxCategoryBytes = uint64_t{1} << 27;

// The limits of one parse; the defaults are the constants above (a fuzzer sets small ones).
struct ChartLimits {
  size_t cell_edges = kMaxCellEdges;
  size_t chart_edges = kMaxChartEdges;
  size_t edge_pairs = kMaxEdgePairs;
  uint64_t chart_steps = kMaxChartSteps;
  uint64_t category_bytes = kMaxCategoryBytes;
};

class CcgChartParser {
 public:
  // The parser keeps its own copy of the lexicon (categories are shared, never copied).
  CcgChartParser(Lexicon lexicon, size_t max_span)
      : lexicon_(std::move(lexicon)), max_span_(max_span) {}

  const Lexicon& lexicon() const { return lexicon_; }
  size_t max_span() const { return max_span_; }

  // Returns "Parse i: S (rule: R)" for every whole-sentence edge of category S, else
  // "Derivation i: C (rule: R)" for every whole-sentence edge, else ["No parse found"].
  // Errors: "empty input", "input too long (N words, max M)", the chart limits, and a signal
  // handler that raised.
  Result<std::vector<std::string>> parse(const std::vector<std::string_view>& words,
                                         const ChartLimits& limits = {}) const;

 private:
  Lexicon lexicon_;
  size_t max_span_;
};

}  // namespace mv::ccg
