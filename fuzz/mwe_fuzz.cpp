// Fuzz target: the multi-word expression trie. Lines before the first empty line are
// expressions (tokens separated by spaces); the rest is the token stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tokenize/mwe.hpp"

static std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find(sep, i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t cut = in.find("\n\n");
  std::string_view head = cut == std::string_view::npos ? in : in.substr(0, cut);
  std::string_view body = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 2);
  mv::tokenize::MWETokenizer t("_");
  for (std::string_view line : split(head, '\n')) t.add(split(line, ' '));
  std::vector<std::string_view> tokens = split(body, ' ');
  std::vector<std::string> out = t.tokenize(tokens);
  if (out.size() > tokens.size()) __builtin_trap();
  if (t.expressions().size() != t.size()) __builtin_trap();
  return 0;
}
