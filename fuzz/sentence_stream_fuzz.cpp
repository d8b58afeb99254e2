// Fuzz target: Punkt over a stream. The input is "state blob NUL sizes NUL text": the text is
// fed in chunks whose sizes (in characters) come from the sizes bytes, and the sentences must
// be those of the whole text. A restored state must feed and close without harm.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8_valid.hpp"
#include "text/utf8.hpp"
#include "tokenize/punkt.hpp"
#include "tokenize/sentence_stream.hpp"

namespace tk = mv::tokenize;

static void check(const tk::PunktSentenceTokenizer& t, std::string_view sizes,
                  std::string_view text) {
  tk::SentenceStream s{t};
  std::vector<tk::StreamSentence> got;
  size_t at = 0, k = 0;
  while (at < text.size()) {
    size_t chars = sizes.empty() ? 1 : static_cast<unsigned char>(sizes[k++ % sizes.size()]) % 24;
    size_t end = at;
    for (; chars > 0 && end < text.size(); --chars) mv::text::decode(text, end);
    for (auto& x : s.feed(text.substr(at, end - at))) got.push_back(std::move(x));
    at = end;
    if (k > 4 * text.size() + 8) break;  // only zero sizes: the rest goes in one piece
  }
  if (at < text.size()) {
    for (auto& x : s.feed(text.substr(at))) got.push_back(std::move(x));
  }
  for (auto& x : s.close()) got.push_back(std::move(x));
  const auto spans = tk::punkt_spans(t, text);
  if (got.size() != spans.size()) __builtin_trap();
  for (size_t i = 0; i < spans.size(); ++i) {
    const auto [a, b] = spans[i];
    const uint64_t start = mv::text::count_chars(text.substr(0, a));
    if (got[i].text != text.substr(a, b - a) || got[i].start != start ||
        got[i].end != start + mv::text::count_chars(text.substr(a, b - a))) {
      __builtin_trap();
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t nul1 = in.find('\0');
  if (nul1 == std::string_view::npos) return 0;
  const size_t nul2 = in.find('\0', nul1 + 1);
  if (nul2 == std::string_view::npos) return 0;
  const std::string_view blob = in.substr(0, nul1);
  const std::string_view sizes = in.substr(nul1 + 1, nul2 - nul1 - 1);
  const std::string_view text = in.substr(nul2 + 1);

  tk::SentenceStream restored;
  if (restored.restore(blob).ok()) {
    restored.feed(mv::is_valid_utf8(text) ? text : std::string_view("Go on. Dr. Who"));
    restored.close();
  }
  if (!mv::is_valid_utf8(text)) return 0;  // text from Python is always UTF-8
  tk::PunktSentenceTokenizer t;
  check(t, sizes, text);
  t.params.emplace();
  t.params->abbrev_types = {"dr", "mr", "u.s", "e.g", "Ét"};
  t.params->sent_starters = {"the", "but", "élan"};
  check(t, sizes, text);
  return 0;
}
