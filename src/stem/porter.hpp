// The Porter stemmer: five steps of English suffix stripping over a lower-cased word.
//
//   porter_stem("Caresses")         => "caress"
//   porter_stem("generalizations")  => "gener"
//   porter_stem("trees")            => "trees"  (a final s after a vowel stays)
//
// Letter classes and the measure m (the number of vowel-consonant pairs in [C](VC)^m[V]) are
// computed per character, so any non-ASCII character counts as a consonant. The variant differs
// from the 1980 rules in four conditions:
//   - step 1a drops a final s only after a consonant (and only in words of 3+ characters);
//   - the cvc test has no exception for a final w, x or y;
//   - steps 2 and 3 gate on the measure of the whole word, then replace unconditionally;
//   - step 4 goes on to the next suffix when a matching suffix fails its condition.
#pragma once

#include <string>
#include <string_view>

namespace mv::stem {

// Returns the stem of `word` (valid UTF-8): the full Unicode lower-casing of the word, with the
// five steps applied when it is 3 bytes or longer. Never fails.
//   porter_stem("hopping") => "hop"      porter_stem("AS") => "as"
std::string porter_stem(std::string_view word);

}  // namespace mv::stem
