// The DRS reader, translation and a thread: no crash, the canonical text reads back to itself,
// and the formula text of a translation, where it reads back at all (a DRS name such as 1 or
// all is no formula identifier), reads back to a formula that prints the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "drt/drs.hpp"
#include "logic/expression.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto canonical = mv::drt::parse_drs(text);
  if (canonical.ok()) {
    auto again = mv::drt::parse_drs(*canonical);
    if (!again.ok() || *again != *canonical) std::abort();
  }
  auto fol = mv::drt::drs_to_fol(text);
  if (fol.ok()) {
    auto read = mv::logic::fromstring(*fol);
    if (read.ok() && *read != *fol) std::abort();
  }
  mv::drt::DiscourseThread thread;
  if (thread.add(text).ok()) {
    (void)thread.fol_text();
    (void)thread.answer_question(text, R"({"p": [["a"]]})", R"(["a", "b"])");
  }
  return 0;
}
