// The prover notation through both provers: the first line is the goal, every further line an
// assumption. Small budgets keep each run short, and small work and literal budgets let the
// resolution loop reach those bounds as well as its iteration bound.
#include <cstdint>
#include <string_view>
#include <vector>

#include "inference/resolution.hpp"
#include "inference/tableau.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == text.npos ? text.npos : nl - start));
    if (nl == text.npos) break;
    start = nl + 1;
  }
  const std::string_view goal = lines.front();
  const std::vector<std::string_view> assumptions(lines.begin() + 1, lines.end());
  (void)mv::inference::ResolutionProver{50}.prove(goal, assumptions);
  (void)mv::inference::ResolutionProver{1000, 2000}.prove(goal, assumptions);
  (void)mv::inference::ResolutionProver{1000, 1'000'000, 64}.prove(goal, assumptions);
  (void)mv::inference::TableauProver{50}.prove(goal, assumptions);
  return 0;
}
