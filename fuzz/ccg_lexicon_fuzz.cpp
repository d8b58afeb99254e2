// Fuzzes the CCG lexicon and chart parser: each input line is "word category"; the words of
// the lines, in order, form the sentence.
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
  return 0;
}
