// A compact Portuguese suffix stripper: plural, feminine and a few verb endings.
//
//   rslp_stem("casas")    => "caso"
//   rslp_stem("cantaram") => "canta"
#pragma once

#include <string>
#include <string_view>

namespace mv::stem {

// Returns the stem of `word`: lower-cased (full Unicode), then at most one plural rule, the
// feminine rule and at most one verb rule, all tested on UTF-8 byte lengths; words of fewer
// than 4 bytes come back only lower-cased. "Flores" => "flor", "gas" => "gas".
std::string rslp_stem(std::string_view word);

}  // namespace mv::stem
