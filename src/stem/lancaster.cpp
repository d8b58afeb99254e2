// The Lancaster stemmer: the rule table, parsed once per process, and the stemming loop.
#include "stem/lancaster.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace mv::stem {

namespace {

// Each rule: the ending spelled backwards, "*" when the rule needs the untouched word, the
// number of characters to remove, the letters to append, and ">" (go on) or "." (stop).
constexpr std::string_view kRuleText[] = {
    "ai*2.",    "a*1.",     "bb1.",    "city3s.",  "ci2>",      "cn1t>",     "dd1.",     "dei3y>",
    "deec2ss.", "dee1.",    "de2>",    "dooh4>",   "e1>",       "feil1v.",   "fi2>",     "gni3>",
    "gai3y.",   "ga2>",     "gg1.",    "ht*2.",    "hsiug5ct.", "hsi3>",     "i*1.",     "i1y>",
    "ji1d.",    "juf1s.",   "ju1d.",   "jo1d.",    "jeh1r.",    "jrev1t.",   "jsim2t.",  "jn1d.",
    "j1s.",     "lbaifi6.", "lbai4y.", "lba3>",    "lbi3.",     "lib2l>",    "lc1.",     "lufi4y.",
    "luf3>",    "lu2.",     "lai3>",   "lau3>",    "la2>",      "ll1.",      "mui3.",    "mu*2.",
    "msi3>",    "mm1.",     "nois4j>", "noix4ct.", "noi3>",     "nai3>",     "na2>",     "nee0.",
    "ne2>",     "nn1.",     "pihs4>",  "pp1.",     "re2>",      "rae0.",     "ra2.",     "ro2>",
    "ru2>",     "rr1.",     "rt1>",    "rei3y>",   "sei3y>",    "sis2.",     "si2>",     "ssen4>",
    "ss0.",     "suo3>",    "su*2.",   "s*1>",     "s0.",       "tacilp4y.", "ta2>",     "tnem4>",
    "tne3>",    "tna3>",    "tpir2b.", "tpro2b.",  "tcud1.",    "tpmus2.",   "tpec2iv.", "tulo2v.",
    "tsis0.",   "tsi3>",    "tt1.",    "uqi3.",    "ugo1.",     "vis3j>",    "vie0.",    "vi2>",
    "ylb1>",    "yli3y>",   "ylp0.",   "yl2>",     "ygo1.",     "yhp1.",     "ymo1.",    "ypo1.",
    "yti3>",    "yte3>",    "ytl2.",   "yrtsi5.",  "yra3>",     "yro3>",     "yfi3.",    "ycn2t>",
    "yca3>",    "zi2>",     "zy1s.",
};

struct Rule {
  std::string suffix;  // in reading order
  bool intact = false;
  size_t remove = 0;
  std::string append;
  bool go_on = false;
};

// Rules by the ASCII letter that ends their suffix, in table order.
using RuleTable = std::array<std::vector<Rule>, 128>;

Rule parse_rule(std::string_view text) {
  Rule r;
  size_t i = 0;
  while (i < text.size() && text[i] >= 'a' && text[i] <= 'z') ++i;
  r.suffix.assign(text.rbegin() + static_cast<std::ptrdiff_t>(text.size() - i), text.rend());
  if (i < text.size() && text[i] == '*') {
    r.intact = true;
    ++i;
  }
  r.remove = static_cast<size_t>(text[i] - '0');
  ++i;
  while (i + 1 < text.size()) r.append.push_back(text[i++]);
  r.go_on = text[i] == '>';
  return r;
}

const RuleTable& rule_table() {
  // Built once; a function-local static is initialised under the compiler's once-only guard.
  static const RuleTable table = [] {
    RuleTable t;
    for (std::string_view text : kRuleText) {
      t[static_cast<unsigned char>(text[0])].push_back(parse_rule(text));
    }
    return t;
  }();
  return table;
}

bool is_letter(char32_t c) {
  if (c < 0x80) return text::is_ascii_letter(c);
  return c >= 170 && text::is_alphabetic(c);
}

bool is_vowel(char32_t c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// The stemming loop over one word; S is std::string (ASCII words) or std::u32string.
template <class S>
void stem_loop(S& w) {
  using Ch = typename S::value_type;
  const RuleTable& table = rule_table();
  // Every accepted rule that lets stemming go on changes the word, and no later rule can bring
  // it back, so "still the word we started with" is the same as "no rule accepted yet".
  bool intact = true;
  if (w.empty() || !is_letter(w[0])) return;
  // The leading run of letters is found once and then kept up to date: a rule cuts the word's
  // end and appends letters, so the run is either unchanged (its end survived the cut) or runs
  // to the new end. Each step then costs a few suffix compares, never a rescan of the word.
  // The first character stays a letter too: it is only replaced when a rule's append string
  // (all letters) becomes the whole word.
  size_t run = 1;
  while (run < w.size() && is_letter(w[run])) ++run;
  for (;;) {
    size_t n = w.size();
    char32_t last = static_cast<char32_t>(w[run - 1]);
    if (last >= 128) return;
    const std::vector<Rule>& rules = table[last];
    const Rule* chosen = nullptr;
    for (const Rule& r : rules) {
      size_t len = r.suffix.size();
      if (len > run) continue;
      bool match = true;
      for (size_t k = 0; k < len && match; ++k) {
        match = w[run - len + k] == static_cast<Ch>(r.suffix[k]);
      }
      if (!match || (r.intact && !intact)) continue;
      // The candidate: the whole word minus `remove` characters, then the append string.
      size_t keep = n > r.remove ? n - r.remove : 0;
      size_t size = keep + r.append.size();
      if (size == 0) continue;
      char32_t first = keep > 0 ? static_cast<char32_t>(w[0]) : char32_t(r.append[0]);
      if (size < (is_vowel(first) ? 2u : 3u)) continue;
      chosen = &r;
      break;
    }
    if (!chosen) return;
    size_t keep = n > chosen->remove ? n - chosen->remove : 0;
    // A rule that would give back the same word cannot make progress; without this check
    // "anc12" would loop forever (nc -> nt rewrites the trailing "t" of "anc1t" to itself).
    bool same = keep + chosen->append.size() == n;
    for (size_t k = 0; same && k < chosen->append.size(); ++k) {
      same = w[keep + k] == static_cast<Ch>(chosen->append[k]);
    }
    if (same) return;
    w.resize(keep);
    for (char c : chosen->append) w.push_back(static_cast<Ch>(c));
    if (keep <= run) run = w.size();
    intact = false;
    if (!chosen->go_on) return;
  }
}

// Measurement and degree prefixes, cut when at least 2 bytes would remain after them.
constexpr std::string_view kPrefixes[] = {"kilo", "micro", "milli", "intra", "ultra",
                                          "mega", "nano",  "pico",  "pseudo"};

void strip_prefix(std::string& w) {
  if (w.size() <= 3) return;
  for (std::string_view p : kPrefixes) {
    if (w.starts_with(p)) {
      if (w.size() >= p.size() + 2) w.erase(0, p.size());
      return;
    }
  }
}

}  // namespace

std::string lancaster_stem(std::string_view word) {
  std::string w = text::to_lower(word);
  if (w.size() <= 1) return w;
  strip_prefix(w);
  if (text::is_ascii(w)) {
    stem_loop(w);
    return w;
  }
  std::u32string chars;
  chars.reserve(w.size());
  for (size_t i = 0; i < w.size();) chars.push_back(text::decode(w, i));
  stem_loop(chars);
  std::string out;
  out.reserve(w.size());
  for (char32_t c : chars) text::append_utf8(out, c);
  return out;
}

}  // namespace mv::stem
