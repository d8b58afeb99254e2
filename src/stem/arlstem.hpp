// The ARLSTem light stemmers for Arabic script: normalisation, prefix removal, suffix removal,
// plural reduction and, for words that lost no prefix, verb-affix removal. ARLSTem2 is the same
// pipeline with a larger verb-prefix set and verb-suffix table.
//
// Words and affixes are measured in characters (Unicode scalar values). An affix is removed only
// when at least two characters remain, and the first entry of a table that qualifies wins.
//
//   arlstem_stem("والكتاب")  => "كتاب"   (the prefix وال)
//   arlstem_stem("يكتبون")   => "كتب"    (the suffix ون, then the verb prefix ي)
#pragma once

#include <string>
#include <string_view>

namespace mv::stem {

// Returns `token` with diacritics (U+064B..U+0652, U+0670) dropped, alef forms (U+0622, U+0623,
// U+0625) mapped to bare alef, teh marbuta to heh and alef maksura to yeh; every other character
// is kept. No trimming or case mapping takes place.
//   arlstem_normalize("مَكْتَبَة") => "مكتبه"
std::string arlstem_normalize(std::string_view token);

// Returns the ARLSTem stem of `token`; "" for "".
//   arlstem_stem("المعلمون") => "معلم";  arlstem_stem("سيكتبون") => "يكتب"
std::string arlstem_stem(std::string_view token);

// Returns the ARLSTem2 stem of `token`: the ARLSTem pipeline with the verb prefixes
// ف و ب ل س ي ت ا ن أ and sixteen verb suffixes (adding تا كما هم هن كن).
//   arlstem2_stem("كتبهمي") => "كتب"   (arlstem_stem gives "كتبهم")
std::string arlstem2_stem(std::string_view token);

}  // namespace mv::stem
