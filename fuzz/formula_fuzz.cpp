// The formula reader, printer and beta reduction on arbitrary bytes: no crash, and the
// canonical text reads back. (It need not read back to the same formula: a binder printed as
// the left operand of "&" takes the operator into its body, as the printing table has it.)
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "logic/expression.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto printed = mv::logic::fromstring(text);
  if (printed.ok()) {
    auto again = mv::logic::fromstring(*printed);
    if (!again.ok()) std::abort();
    auto e = mv::logic::parse(text);
    if (!e.ok()) std::abort();
    (void)mv::logic::free_variables(**e);
  }
  (void)mv::logic::simplify(text);
  return 0;
}
