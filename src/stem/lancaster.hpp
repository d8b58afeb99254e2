// The Lancaster (Paice/Husk) stemmer: measurement prefixes are cut, then a table of 115 suffix
// rules keyed by the word's last letter is applied over and over until a rule says stop or no
// rule fits.
//
//   lancaster_stem("maximum")   => "maxim"
//   lancaster_stem("provision") => "provid"   (sion -> j, then ij -> id)
//   lancaster_stem("kilometer") => "met"      (kilo cut, then er removed)
//
// A rule is accepted when its result is non-empty and has at least 2 characters if it starts
// with a vowel (a, e, i, o, u) or at least 3 otherwise; no vowel is required in the rest.
#pragma once

#include <string>
#include <string_view>

namespace mv::stem {

// Returns the stem of `word` (valid UTF-8), lower-cased with the full Unicode mapping. Never
// fails.
//   lancaster_stem("Running") => "run"     lancaster_stem("ab") => "ab"
std::string lancaster_stem(std::string_view word);

}  // namespace mv::stem
