// The ARLSTem pipeline over a decoded, normalised character buffer. Removing a prefix or a
// suffix only narrows a view of that buffer, so a call decodes once, encodes once and never
// copies characters in between.
#include "stem/arlstem.hpp"

#include <iterator>
#include <string>
#include <string_view>

#include "absl/container/inlined_vector.h"
#include "text/utf8.hpp"

namespace mv::stem {
namespace {

using Chars = absl::InlinedVector<char32_t, 32>;
using Word = std::u32string_view;

// Affix tables: the first entry that qualifies wins, so their order matters.
constexpr std::u32string_view kPrefixes[] = {
    U"ال", U"وبال", U"فبال", U"بال", U"ولل", U"لل", U"فسوف", U"سوف", U"فال", U"وسوف", U"وال", U"وب",
    U"فل", U"وسي",  U"فسي",  U"وس",  U"فس",  U"لي", U"ل",    U"ف",   U"و",   U"س",    U"ب",
};
constexpr std::u32string_view kSuffixes[] = {
    U"كما", U"هما", U"كم", U"هم", U"هن", U"كن", U"ون", U"ين", U"ان", U"وا", U"ها", U"نا",
    U"تم",  U"تن",  U"تا", U"ه",  U"ها", U"ن",  U"ا",  U"ي",  U"ت",  U"ة",  U"ك",
};
constexpr std::u32string_view kPluralSuffixes[] = {U"ات", U"ين", U"ون", U"ان"};
constexpr std::u32string_view kVerbSuffixes[] = {
    U"ون", U"ين", U"ان", U"وا", U"ن", U"ا", U"ي", U"ت", U"تم", U"تن", U"نا",
};
constexpr std::u32string_view kVerbSuffixes2[] = {
    U"ون", U"ين", U"ان", U"وا", U"ن",   U"ا",  U"ي",  U"ت",
    U"تا", U"تم", U"تن", U"نا", U"كما", U"هم", U"هن", U"كن",
};
constexpr std::u32string_view kVerbPrefixLetters = U"سفيتانأ";
constexpr std::u32string_view kVerbPrefixLetters2 = U"فوبلسيتانأ";

// What differs between the two variants.
struct VerbAffixes {
  std::u32string_view prefix_letters;
  const std::u32string_view* suffixes;
  size_t suffix_count;
};

constexpr VerbAffixes kArlstem{kVerbPrefixLetters, kVerbSuffixes, std::size(kVerbSuffixes)};
constexpr VerbAffixes kArlstem2{kVerbPrefixLetters2, kVerbSuffixes2, std::size(kVerbSuffixes2)};

constexpr char32_t kAlef = U'\u0627';

// Marks a dropped character; no code point has this value (U+0000 is kept like any other).
constexpr char32_t kDropped = 0xFFFFFFFF;

// Maps one character.
char32_t normalize_char(char32_t c) {
  // Tanwin, short vowels, shadda, sukun and the superscript alef.
  if ((c >= 0x064B && c <= 0x0652) || c == 0x0670) return kDropped;
  switch (c) {
    case 0x0622:  // alef with madda
    case 0x0623:  // alef with hamza above
    case 0x0625:  // alef with hamza below
      return kAlef;
    case 0x0629:  // teh marbuta
      return 0x0647;
    case 0x0649:  // alef maksura
      return 0x064A;
    default:
      return c;
  }
}

void normalize_into(std::string_view token, Chars& out) {
  out.reserve(token.size());
  for (size_t i = 0; i < token.size();) {
    char32_t c = normalize_char(text::decode(token, i));
    if (c != kDropped) out.push_back(c);
  }
}

std::string encode(Word w) {
  std::string out;
  out.reserve(w.size() * 2);
  for (char32_t c : w) text::append_utf8(out, c);
  return out;
}

// An affix qualifies when at least two characters would remain after removing it.
bool prefix_qualifies(Word w, Word prefix) {
  return w.size() > prefix.size() + 1 && w.starts_with(prefix);
}

bool suffix_qualifies(Word w, Word suffix) {
  return w.size() > suffix.size() + 1 && w.ends_with(suffix);
}

// Removes the first qualifying suffix of the table; returns whether one was removed.
bool strip_first_suffix(Word& w, const std::u32string_view* table, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (suffix_qualifies(w, table[i])) {
      w.remove_suffix(table[i].size());
      return true;
    }
  }
  return false;
}

std::string stem(std::string_view token, const VerbAffixes& verb) {
  if (token.empty()) return {};
  Chars chars;
  normalize_into(token, chars);
  Word w(chars.data(), chars.size());

  bool lost_prefix = false;
  for (Word prefix : kPrefixes) {
    if (prefix_qualifies(w, prefix)) {
      w.remove_prefix(prefix.size());
      lost_prefix = true;
      break;
    }
  }

  strip_first_suffix(w, kSuffixes, std::size(kSuffixes));

  if (strip_first_suffix(w, kPluralSuffixes, std::size(kPluralSuffixes))) return encode(w);
  // Broken plurals of four or five letters: drop the alef after the first letter.
  if ((w.size() == 4 || w.size() == 5) && w[1] == kAlef) {
    std::string out = encode(w.substr(0, 1));
    out += encode(w.substr(2));
    return out;
  }

  if (lost_prefix) return encode(w);

  // Verb affixes, only for words that had no particle or article in front.
  if (w.size() >= 5 && w.starts_with(U"\u0633\u064A")) {  // سي
    w.remove_prefix(2);
  } else if (w.size() >= 4 && verb.prefix_letters.find(w.front()) != Word::npos) {
    w.remove_prefix(1);
  }
  strip_first_suffix(w, verb.suffixes, verb.suffix_count);
  return encode(w);
}

}  // namespace

std::string arlstem_normalize(std::string_view token) {
  Chars chars;
  normalize_into(token, chars);
  return encode(Word(chars.data(), chars.size()));
}

std::string arlstem_stem(std::string_view token) { return stem(token, kArlstem); }

std::string arlstem2_stem(std::string_view token) { return stem(token, kArlstem2); }

}  // namespace mv::stem
