// Fuzzes the CCG lexicon and chart parser: each input line is "word category"; the words of
// the lines, in order, form the sentence. The sentence is parsed with the usual limits and
// again with small ones, so that every limit is met and must stop the parse cleanly.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ccg/category.hpp"
#include "ccg/chart.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  mv::ccg::Lexicon lexicon;
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    const std::string_view line = text.substr(i, j - i);
    const size_t sp = line.find(' ');
    const std::string_view word = line.substr(0, sp);
    if (sp != std::string_view::npos) (void)lexicon.add(word, line.substr(sp + 1));
    if (words.size() < 8) words.push_back(word);
    i = j + 1;
  }
  mv::ccg::CcgChartParser parser(lexicon, 8);
  (void)parser.parse(words);
  const unsigned pick = size > 0 ? data[0] : 0;
  mv::ccg::ChartLimits small;
  small.cell_edges = 1 + pick % 7;
  small.chart_edges = 4 + pick % 13;
  small.edge_pairs = 2 + pick % 17;
  small.chart_steps = 8 + pick % 50;
  small.category_bytes = 64 + 16 * (pick % 20);
  (void)parser.parse(words, small);
  return 0;
}
