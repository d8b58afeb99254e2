// A light stemmer for Arabic written in Latin letters, one ASCII letter per Arabic letter with
// the article written "al". It strips the article, one prefix letter and one pronoun or plural
// ending. Lengths are counted in UTF-8 bytes and every affix test is on ASCII letters, so text
// in Arabic script comes back only trimmed and lower-cased.
//
//   isri_stem("wktbwn")        => "ktb"
//   isri_stem(" AlWalad ")     => "alad"
#pragma once

#include <string>
#include <string_view>

namespace mv::stem {

// Returns the stem of `word`: trimmed of Unicode white space, fully lower-cased, then
//   1. words shorter than 4 bytes are returned as they are;
//   2. a leading "al" goes when at least 5 bytes are there (3 left: done);
//   3. a leading b, f, l, n, s, t, w or y goes (3 left: done);
//   4. then at most one ending: "huma" (7+ bytes), or one of km kn hm hn na ny at an yn wn
//      (5+ bytes), or one of h k n t (4+ bytes).
//   isri_stem("Kitabuhuma") => "kitabu";  isri_stem("baba") => "aba";  isri_stem("bkm") => "bkm"
std::string isri_stem(std::string_view word);

}  // namespace mv::stem
