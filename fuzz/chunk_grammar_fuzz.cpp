// Fuzzes the chunk grammar reader and the chunker: the input's first line is a tag sequence,
// the rest the grammar. Chunking gives one code per tag, or the "match limit" ValueError once
// the call has spent its budget (a grammar whose patterns backtrack badly on these tags).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "chunk/regexp_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t nl = text.find('\n');
  const std::string_view tags_line = nl == std::string_view::npos ? text : text.substr(0, nl);
  const std::string_view grammar = nl == std::string_view::npos ? "" : text.substr(nl + 1);
  auto p = mv::chunk::RegexpParser::make(grammar);
  if (!p.ok()) return 0;
  std::vector<std::string_view> tags;
  size_t i = 0;
  while (i <= tags_line.size()) {
    size_t j = tags_line.find(' ', i);
    if (j == std::string_view::npos) j = tags_line.size();
    tags.push_back(tags_line.substr(i, j - i));
    i = j + 1;
  }
  auto codes = p->chunk(tags);
  if (codes.ok() && codes->size() != tags.size()) __builtin_trap();
  if (!codes.ok() && codes.error().kind != mv::ErrorKind::kValue) __builtin_trap();
  return 0;
}
