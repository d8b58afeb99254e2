// Fuzzes the grammar reader and the Earley parser: the input's first line is the sentence,
// the rest the grammar.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/utf8_valid.hpp"
#include "parse/cfg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The same bytes as saved state are refused or read; a grammar read back holds only UTF-8.
  mv::parse::Cfg saved = mv::parse::Cfg::make("S", {});
  if (saved.restore(text).ok() && !mv::is_valid_utf8(saved.to_string())) __builtin_trap();
  const size_t nl = text.find('\n');
  const std::string_view sentence = nl == std::string_view::npos ? text : text.substr(0, nl);
  const std::string_view grammar = nl == std::string_view::npos ? "" : text.substr(nl + 1);
  auto g = mv::parse::Cfg::from_string(grammar);
  if (!g.ok()) return 0;
  (void)g->to_string();
  // The saved form restores the grammar, unless the grammar holds text that is not UTF-8 (no
  // str does): such a state is refused.
  mv::parse::Cfg restored = mv::parse::Cfg::make("S", {});
  const bool read = restored.restore(g->state()).ok();
  if (read != mv::is_valid_utf8(g->to_string())) __builtin_trap();
  if (read && restored.to_string() != g->to_string()) __builtin_trap();
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < sentence.size() && tokens.size() < 12) {
    size_t j = sentence.find(' ', i);
    if (j == std::string_view::npos) j = sentence.size();
    if (j > i) tokens.push_back(sentence.substr(i, j - i));
    i = j + 1;
  }
  (void)mv::parse::earley_parse(*g, tokens);
  return 0;
}
