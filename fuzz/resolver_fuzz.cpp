// Resource-name resolution and path joining on arbitrary names and data-directory lists.
#include <optional>

#include "corpus/resolver.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [dirs, name] = mv::fuzz::split_first_line(mv::fuzz::as_text(data, size));
  (void)mv::corpus::data_directories_for(dirs, std::string_view("/nonexistent-home"));
  (void)mv::corpus::join_path(dirs, name);
  (void)mv::corpus::to_valid_utf8(name);
  (void)mv::corpus::find(name);
  return 0;
}
