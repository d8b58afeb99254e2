// Transparent hashing for maps and sets keyed by std::string, so that lookups take a
// std::string_view without building a string.
//
//   absl::flat_hash_set<std::string, StringHash, StringEq> s{"dr"};
//   s.contains(std::string_view("dr"))  // => true, no allocation
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace mv {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct StringEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

}  // namespace mv
