// Fuzz target: chat pattern pairs. Each line up to the first empty line is a pattern (with
// one response); the rest is the user input. An answer names a pair or none; the only error is
// the "match limit" ValueError of a call that has spent its budget.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "chat/chat.hpp"
#include "text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (!mv::text::is_valid_utf8(in)) return 0;
  size_t cut = in.find("\n\n");
  std::string_view head = cut == std::string_view::npos ? in : in.substr(0, cut);
  std::string_view input = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 2);
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> pairs;
  size_t i = 0;
  while (i <= head.size() && pairs.size() < 32) {
    size_t j = head.find('\n', i);
    if (j == std::string_view::npos) j = head.size();
    pairs.push_back({head.substr(i, j - i), {"r"}});
    i = j + 1;
  }
  auto chat = mv::chat::Chat::make(pairs);
  if (!chat) return 0;
  auto r = chat->converse(input);
  if (r && (r->second < -1 || r->second >= static_cast<int64_t>(pairs.size()))) __builtin_trap();
  if (!r && r.error().kind != mv::ErrorKind::kValue) __builtin_trap();
  return 0;
}
