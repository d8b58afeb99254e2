// The DRS reader, translation and a thread: no crash, and the canonical text reads back to
// itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "drt/drs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto canonical = mv::drt::parse_drs(text);
  if (canonical.ok()) {
    auto again = mv::drt::parse_drs(*canonical);
    if (!again.ok() || *again != *canonical) std::abort();
  }
  (void)mv::drt::drs_to_fol(text);
  mv::drt::DiscourseThread thread;
  if (thread.add(text).ok()) {
    (void)thread.fol_text();
    (void)thread.answer_question(text, R"({"p": [["a"]]})", R"(["a", "b"])");
  }
  return 0;
}
