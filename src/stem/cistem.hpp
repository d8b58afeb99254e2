// A compact German suffix stripper.
//
//   cistem_stem("gesagt")    => "sag"
//   cistem_stem("kleinsten") => "kleinst"
#pragma once

#include <string>
#include <string_view>

namespace mv::stem {

// Returns the stem of `word`: lower-cased (full Unicode), then the "ge" prefix and at most one
// ending removed, all tested on UTF-8 byte lengths; words of fewer than 4 bytes come back only
// lower-cased. "Haus" => "hau", "Tür" => "tür".
std::string cistem_stem(std::string_view word);

}  // namespace mv::stem
