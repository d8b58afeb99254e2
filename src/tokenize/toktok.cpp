// The Toktok rewrite rules, compiled once per process.
#include "tokenize/toktok.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "text/regex.hpp"
#include "text/whitespace.hpp"
#include "tokenize/simple_scan.hpp"

namespace mv::tokenize {

namespace {

struct Rule {
  std::string_view pattern;
  std::string_view replacement;
};

// The comma between two digits becomes U+0001 while the rules run.
constexpr Rule kProtect{R"((\d),(\d))", "$1\x01$2"};

// Character sets of the padding rules, as regular-expression class bodies.
#define MV_TOKTOK_PUNCT R"(،,;؛¿!\x22\]\)}»›\u{201d}؟¡%\u{066a}°±©®।॥\u{2026})"
#define MV_TOKTOK_OPEN_QUOTE R"(({\[\u2018\u201c\u201e\u201a\u2019\xab\u2039\u300c\u300e)"
#define MV_TOKTOK_DASH R"(\u{2013}\u{2014})"
#define MV_TOKTOK_OPEN_BRACKET                                                               \
  R"(\[({⸨\u201a\u201e\u2045\u207d\u208d\u2329\u27e6\u27e8\u27ea\u27ec\u27ee\u2983\u2985)" \
  R"(\u2987\u2989\u298b\u298d\u298f\u2991\u2993\u2995\u2997\u29d8\u29da\u29fc\u2e22\u2e24)"  \
  R"(\u2e26\u2e28\u3008\u300a\u300c\u300e\u3010\u3014\u3016\u3018\u301a\u301d\ufe17\ufe59)"  \
  R"(\ufe5b\ufe5d\uff08\uff3b\uff5b\uff5f\uff62)"
#define MV_TOKTOK_CLOSE_BRACKET                                                              \
  R"()\]}⨀\u0f3b\u0f3d\u2046\u207e\u208e\u232a\u27e7\u27e9\u27eb\u27ed\u27ef\u2984\u2986)" \
  R"(\u2988\u298a\u298c\u298e\u2990\u2992\u2994\u2996\u2998\u29d9\u29db\u29fd\u2e23\u2e25)"  \
  R"(\u2e27\u2e29\u3009\u300b\u300d\u300f\u3011\u3015\u3017\u3019\u301b\u301e\ufe18\ufe36)"  \
  R"(\ufe38\ufe3a\ufe3c\ufe3e\ufe40\ufe42\ufe44\ufe48\ufe5a\ufe5c\ufe5e\uff09\uff3d\uff5d)"  \
  R"(\uff60\uff63)"
#define MV_TOKTOK_CURRENCY                                                                  \
  R"($\xa2\xa3\xa4\xa5\u058f\u060b\u09f2\u09f3\u09fb\u0af1\u0bf9\u0e3f\u17db\u20a0\u20a1)"  \
  R"(\u20a2\u20a3\u20a4\u20a5\u20a6\u20a7\u20a8\u20a9\u20aa\u20ab\u20ac\u20ad\u20ae\u20af)" \
  R"(\u20b0\u20b1\u20b2\u20b3\u20b4\u20b5\u20b6\u20b7\u20b8\u20b9\u20ba\ua838\ufdfc\ufe69)" \
  R"(\uff04\uffe0\uffe1\uffe5\uffe6)"

// The rules in order. Two groups of neighbouring rules run as one pass each, because a pass
// over the text with a large Unicode class is the expensive part and the merged pass gives
// the same text:
// - padding punctuation, then opening quotes, then dashes, each with " c ": the three sets are
//   disjoint and the inserted spaces belong to none of them, so one pass over their union
//   pads exactly the same characters;
// - a space after opening brackets, before closing brackets, after currency signs: the sets
//   are disjoint and each insertion is a space next to its own character, so one alternation
//   does it, "$1 $2" giving "c " for the first group and " c" for the second.
// A pure literal rule whose text is absent is skipped without calling the engine.
constexpr std::array<Rule, 17> kRules = {{
    {"\u00a0", " "},
    {"([" MV_TOKTOK_PUNCT MV_TOKTOK_OPEN_QUOTE MV_TOKTOK_DASH "])", " $1 "},
    {"& ", "&amp; "},
    {"\t", " &#9; "},
    {R"(\|)", " &#124; "},
    {R"(([\x27\u2019`]))", " $1 "},
    {" ` ` ", " `` "},
    {" ' ' ", " '' "},
    {R"((?m)\.$)", " ."},
    {R"((?m)\.\s*([\x22\x27\u2019\xbb\u203a\u201d])\s*$)", " . $1"},
    {R"((?m)\?$)", " ?"},
    {R"((?m)!$)", " !"},
    {R"((,{2,}))", " $1 "},
    {R"((-{2,}))", " $1 "},
    {R"((\.{2,}))", " $1 "},
    {"([" MV_TOKTOK_OPEN_BRACKET MV_TOKTOK_CURRENCY "])|([" MV_TOKTOK_CLOSE_BRACKET "])", "$1 $2"},
    {" {2,}", " "},
}};

// The text a literal rule needs, or "" for a rule that always goes to the engine.
constexpr std::array<std::string_view, 17> kLiteral = {
    "\u00a0", "",  "& ", "\t", "|",  "",   " ` ` ", " ' ' ", ".",
    ".",      "?", "!",  ",,", "--", "..", "",      "  ",
};

struct Compiled {
  Result<text::Regex> protect = value_error("not compiled");
  std::vector<Result<text::Regex>> rules;
};

const Compiled& compiled() {
  static const Compiled c = [] {
    Compiled c;
    c.protect = text::Regex::compile(kProtect.pattern);
    for (const Rule& r : kRules) c.rules.push_back(text::Regex::compile(r.pattern));
    return c;
  }();
  return c;
}

}  // namespace

Result<std::string> toktok_text(std::string_view input) {
  const Compiled& c = compiled();
  if (!c.protect) return c.protect.error();
  MV_ASSIGN_OR_RETURN(std::string s, c.protect->replace_all(input, kProtect.replacement));
  for (size_t i = 0; i < kRules.size(); ++i) {
    if (!kLiteral[i].empty() && s.find(kLiteral[i]) == std::string::npos) continue;
    if (!c.rules[i]) return c.rules[i].error();
    MV_ASSIGN_OR_RETURN(std::string next, c.rules[i]->replace_all(s, kRules[i].replacement));
    s = std::move(next);
  }
  std::string_view trimmed = text::trim_whitespace(s);
  std::string out(trimmed);
  std::replace(out.begin(), out.end(), '\x01', ',');
  return out;
}

Result<std::vector<std::string>> toktok_tokenize(std::string_view input) {
  MV_ASSIGN_OR_RETURN(std::string s, toktok_text(input));
  std::vector<std::string> out;
  scan::whitespace_runs(s, [&](size_t a, size_t b) { out.emplace_back(s.substr(a, b - a)); });
  return out;
}

}  // namespace mv::tokenize
