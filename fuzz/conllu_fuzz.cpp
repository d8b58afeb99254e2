// CoNLL-U reading on arbitrary text: whole, and fed in two pieces split at the first byte's
// value, which must give the same sentences or the same error.
#include <cstdlib>

#include "corpus/conllu.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t column = 2 + data[0] % 8;
  const std::string_view text = mv::fuzz::as_text(data + 1, size - 1);
  auto whole = mv::corpus::read_conllu_text(text, column);
  const size_t cut = text.empty() ? 0 : data[0] % (text.size() + 1);
  mv::corpus::ConlluReader r(column);
  mv::Result<void> fed = r.feed(text.substr(0, cut));
  if (fed.ok()) fed = r.feed(text.substr(cut));
  if (fed.ok()) fed = r.finish();
  if (whole.ok() != fed.ok()) std::abort();
  if (whole.ok() && whole.value() != r.sentences()) std::abort();
  if (!whole.ok() && whole.error().message != fed.error().message) std::abort();
  return 0;
}
