// Fuzzes the CCG category reader: what it reads prints and reads back to an equal category.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ccg/category.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto c = mv::ccg::Category::parse(text);
  if (!c.ok()) return 0;
  auto again = mv::ccg::Category::parse(c->to_string());
  if (!again.ok() || !(*again == *c) || again->hash() != c->hash()) __builtin_trap();
  return 0;
}
