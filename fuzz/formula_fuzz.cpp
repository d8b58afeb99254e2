// The formula reader, printer and beta reduction on arbitrary bytes: no crash, and the
// canonical text reads back to the same formula (type annotations aside, which are not
// printed), for parsed and for reduced formulas alike.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "logic/expression.hpp"

namespace {

// The canonical text of e must read back to a formula equal to e and print the same again.
void check_reads_back(const mv::logic::Expression& e) {
  const std::string text = mv::logic::print(e);
  auto again = mv::logic::parse(text);
  if (!again.ok()) {
    // The reader bounds nesting more tightly than trees may grow (a long chain prints as
    // nested brackets): only that refusal is allowed.
    if (again.error().message.find("nested too deeply") == std::string::npos) std::abort();
    return;
  }
  if (!mv::logic::same_formula(e, **again)) std::abort();
  if (mv::logic::print(**again) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto e = mv::logic::parse(text);
  if (e.ok()) {
    check_reads_back(**e);
    (void)mv::logic::free_variables(**e);
    auto reduced = mv::logic::beta_reduce(mv::logic::clone(**e));
    if (reduced.ok()) check_reads_back(**reduced);
  }
  return 0;
}
