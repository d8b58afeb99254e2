// Fuzz target: Punkt sentence splitting, unloaded and loaded, training on the text, and the
// saved-state reader.
// The input is split at the first NUL: a state blob before it, the text after it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8_valid.hpp"
#include "tokenize/punkt.hpp"

namespace tk = mv::tokenize;

static void check(const std::vector<mv::Span>& spans, std::string_view text) {
  size_t last = 0;
  for (auto [a, b] : spans) {
    if (a > b || b > text.size() || a < last) __builtin_trap();
    last = b;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  std::string_view blob = nul == std::string_view::npos ? std::string_view() : in.substr(0, nul);
  std::string_view text = nul == std::string_view::npos ? in : in.substr(nul + 1);

  tk::PunktSentenceTokenizer t;
  check(tk::punkt_spans(t, text), text);
  t.params.emplace();
  t.params->abbrev_types = {"dr", "mr", "u.s", "e.g", "Ét"};
  t.params->sent_starters = {"the", "but", "élan"};
  check(tk::punkt_spans(t, text), text);

  // Training on any bytes gives parameters that split the same text soundly.
  auto learned = tk::punkt_train(text);
  if (!learned.ok()) __builtin_trap();
  t.params = std::move(*learned);
  check(tk::punkt_spans(t, text), text);

  tk::PunktSentenceTokenizer u;
  if (u.restore(blob).ok()) {
    check(tk::punkt_spans(u, text), text);
    if (u.state().empty()) __builtin_trap();
    // Every string of a restored state is UTF-8.
    if (u.params) {
      for (const auto* set : {&u.params->abbrev_types, &u.params->sent_starters}) {
        for (const std::string& s : *set) {
          if (!mv::is_valid_utf8(s)) __builtin_trap();
        }
      }
      for (const auto& [a, b] : u.params->collocations) {
        if (!mv::is_valid_utf8(a) || !mv::is_valid_utf8(b)) __builtin_trap();
      }
    }
  }
  return 0;
}
