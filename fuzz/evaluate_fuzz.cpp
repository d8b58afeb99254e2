// evaluate_formula on arbitrary bytes split into four lines: formula, valuation JSON, domain
// JSON and assignment JSON.
#include <cstdint>
#include <string_view>

#include "logic/model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view parts[4];
  for (int k = 0; k < 4; ++k) {
    const size_t nl = k < 3 ? rest.find('\n') : rest.npos;
    parts[k] = rest.substr(0, nl);
    rest = nl == rest.npos ? std::string_view() : rest.substr(nl + 1);
  }
  (void)mv::logic::evaluate_formula(parts[0], parts[1], parts[2], parts[3]);
  return 0;
}
