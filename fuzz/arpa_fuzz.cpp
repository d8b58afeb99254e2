// Feeds arbitrary bytes to the ARPA reader of KneserNeyLM (and, with a first byte of 0, to its
// saved-state reader), then scores with, writes and reads back whatever was accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/interrupt.hpp"
#include "lm/kneser_ney.hpp"

namespace {

void exercise(const mv::lm::KneserNeyModel& m) {
  const uint32_t history[] = {mv::lm::kBosId, m.word_id("a"), m.word_id("b")};
  for (size_t k = 0; k <= 3; ++k) {
    (void)m.log10_prob(history + (3 - k), k, m.word_id("a"));
    (void)m.log10_prob(history + (3 - k), k, mv::lm::kEosId);
  }
  (void)m.ngram_counts();
  mv::lm::KneserNeyModel back(m.order());
  if (!back.restore(m.state()).ok()) std::abort();  // every state written reads back
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  mv::InterruptCheck interrupt;
  if (data[0] == 0) {
    // The state's first byte is its order (when below 128).
    const uint64_t order = bytes.empty() ? 1 : static_cast<unsigned char>(bytes[0]) & 0x3f;
    mv::lm::KneserNeyModel m(order == 0 ? 1 : order);
    if (m.restore(bytes).ok()) exercise(m);
    return 0;
  }
  auto m = mv::lm::KneserNeyModel::from_arpa_text(bytes, interrupt);
  if (!m.ok()) return 0;
  exercise(m.value());
  // A model that was read writes a file that reads back, unless it holds a word no ARPA file
  // can (which only a file with such a word could have given it: none).
  std::string text;
  if (m.value().write_arpa(text, interrupt).ok()) {
    auto again = mv::lm::KneserNeyModel::from_arpa_text(text, interrupt);
    if (!again.ok()) std::abort();
    if (again.value().ngram_counts() != m.value().ngram_counts()) std::abort();
  }
  return 0;
}
