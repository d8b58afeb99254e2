// The Porter stemmer. ASCII words (nearly all real input) are stemmed in place in their own
// std::string, which stays in the small-string buffer for words under 16 letters, so a call
// costs at most one allocation; other words are worked on as an array of code points.
#include "stem/porter.hpp"

#include <cstddef>
#include <string>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace mv::stem {

namespace {

// One word being stemmed. S is std::string (ASCII words) or std::u32string (one element per
// character); all suffix literals are ASCII, so the same rules serve both.
template <class S>
class Word {
 public:
  using Ch = typename S::value_type;

  explicit Word(S& w) : w_(w) {}

  void run() {
    step1a();
    step1b();
    step1c();
    step2();
    step3();
    step4();
    step5();
  }

 private:
  static bool vowel_letter(Ch c) {
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
  }

  // A y is a consonant at the start of the word or after a vowel, and a vowel after a
  // consonant. Along a run of y the class alternates, so it is settled by the letter before the
  // run and the position inside it (no recursion, whatever the run's length).
  bool cons(size_t i) const {
    Ch c = w_[i];
    if (vowel_letter(c)) return false;
    if (c != 'y') return true;
    size_t j = i;
    while (j > 0 && w_[j - 1] == 'y') --j;
    bool first = j == 0 || vowel_letter(w_[j - 1]);
    return ((i - j) % 2 == 0) ? first : !first;
  }

  // The measure of the first len characters: the number of vowel runs followed by a consonant.
  int measure(size_t len) const {
    int m = 0;
    bool prev_cons = true;
    for (size_t i = 0; i < len; ++i) {
      Ch c = w_[i];
      bool is_cons;
      if (vowel_letter(c)) {
        is_cons = false;
      } else if (c == 'y') {
        is_cons = i == 0 || !prev_cons;
      } else {
        is_cons = true;
      }
      if (is_cons && i > 0 && !prev_cons) ++m;
      prev_cons = is_cons;
    }
    return m;
  }

  bool has_vowel(size_t len) const {
    bool prev_cons = true;
    for (size_t i = 0; i < len; ++i) {
      Ch c = w_[i];
      if (vowel_letter(c)) return true;
      // A y after a consonant is a vowel; any other non-vowel is a consonant.
      if (c == 'y' && i > 0 && prev_cons) return true;
      prev_cons = true;
    }
    return false;
  }

  bool double_cons(size_t len) const {
    return len >= 2 && w_[len - 1] == w_[len - 2] && cons(len - 1);
  }

  bool cvc(size_t len) const {
    return len >= 3 && cons(len - 3) && !cons(len - 2) && cons(len - 1);
  }

  bool ends(std::string_view x) const {
    size_t n = w_.size();
    if (x.size() > n) return false;
    size_t base = n - x.size();
    for (size_t i = 0; i < x.size(); ++i) {
      if (w_[base + i] != static_cast<Ch>(static_cast<unsigned char>(x[i]))) return false;
    }
    return true;
  }

  // Drops `drop` characters from the end and appends r.
  void replace(size_t drop, std::string_view r) {
    w_.resize(w_.size() - drop);
    for (char c : r) w_.push_back(static_cast<Ch>(static_cast<unsigned char>(c)));
  }

  // Plurals.
  void step1a() {
    size_t n = w_.size();
    if (ends("sses")) {
      replace(4, "ss");
    } else if (ends("ies")) {
      replace(3, "i");
    } else if (ends("ss")) {
      // caress stays
    } else if (ends("s")) {
      if (n >= 3 && cons(n - 2)) w_.pop_back();
    }
  }

  // -eed, -ed and -ing, with the fix-up that restores an e or undoubles a consonant.
  void step1b() {
    size_t n = w_.size();
    if (ends("eed")) {
      if (measure(n - 3) > 0) w_.pop_back();
      return;
    }
    if (ends("ed") && has_vowel(n - 2)) {
      w_.resize(n - 2);
    } else if (ends("ing") && has_vowel(n - 3)) {
      w_.resize(n - 3);
    } else {
      return;
    }
    n = w_.size();
    if (ends("at") || ends("bl") || ends("iz")) {
      w_.push_back('e');  // conflat => conflate, troubl => trouble, siz => size
    } else if (double_cons(n) && w_[n - 1] != 'l' && w_[n - 1] != 's' && w_[n - 1] != 'z') {
      w_.pop_back();  // hopp => hop
    } else if (measure(n) == 1 && cvc(n)) {
      w_.push_back('e');  // fil => file
    }
  }

  void step1c() {
    size_t n = w_.size();
    if (n >= 2 && w_[n - 1] == 'y' && has_vowel(n - 1)) w_[n - 1] = 'i';
  }

  struct Rule {
    std::string_view suffix;
    std::string_view replacement;
  };

  // Applies the first rule whose suffix ends the word, provided the whole word has m > 0.
  template <size_t N>
  void replace_first(const Rule (&rules)[N]) {
    for (const Rule& r : rules) {
      if (ends(r.suffix)) {
        if (measure(w_.size()) > 0) replace(r.suffix.size(), r.replacement);
        return;
      }
    }
  }

  // Double suffixes. Rules sharing a tail keep their order (ational before tional, ization
  // before ation), so the first match is the one the rule order means.
  void step2() {
    static constexpr Rule kRules[] = {
        {"ational", "ate"}, {"tional", "tion"}, {"enci", "ence"},   {"anci", "ance"},
        {"izer", "ize"},    {"abli", "able"},   {"alli", "al"},     {"entli", "ent"},
        {"eli", "e"},       {"ousli", "ous"},   {"ization", "ize"}, {"ation", "ate"},
        {"ator", "ate"},    {"alism", "al"},    {"iveness", "ive"}, {"fulness", "ful"},
        {"ousness", "ous"}, {"aliti", "al"},    {"iviti", "ive"},   {"biliti", "ble"},
    };
    if (w_.size() < 4) return;
    replace_first(kRules);
  }

  // -ic-, -full, -ness and the like.
  void step3() {
    static constexpr Rule kRules[] = {
        {"icate", "ic"}, {"ative", ""}, {"alize", "al"}, {"iciti", "ic"},
        {"ical", "ic"},  {"ful", ""},   {"ness", ""},
    };
    if (w_.size() < 3) return;
    replace_first(kRules);
  }

  // Residual suffixes, removed when the rest has m > 1. A suffix whose condition fails lets the
  // next one be tried, so -ment and then -ent get their turn after a failed -ement.
  void step4() {
    static constexpr std::string_view kSuffixes[] = {
        "al",  "ance", "ence", "er",  "ic",  "able", "ible", "ant", "ement", "ment",
        "ent", "ion",  "ou",   "ism", "ate", "iti",  "ous",  "ive", "ize",
    };
    size_t n = w_.size();
    if (n < 3) return;
    for (std::string_view suffix : kSuffixes) {
      if (!ends(suffix)) continue;
      size_t stem = n - suffix.size();
      if (suffix == "ion" && !(n >= 5 && (w_[stem - 1] == 's' || w_[stem - 1] == 't'))) {
        continue;
      }
      if (stem >= 2 && measure(stem) > 1) {
        w_.resize(stem);
        return;
      }
    }
  }

  // A final e, then a final double l.
  void step5() {
    size_t n = w_.size();
    if (n < 2) return;
    if (w_[n - 1] == 'e') {
      int k = measure(n - 1);
      if (k > 1 || (k == 1 && !cvc(n - 1))) w_.pop_back();
    }
    n = w_.size();
    if (n >= 2 && w_[n - 1] == 'l' && w_[n - 2] == 'l' && measure(n) > 1) w_.pop_back();
  }

  S& w_;
};

std::string stem_general(std::string lowered) {
  if (text::is_ascii(lowered)) {
    Word<std::string>(lowered).run();
    return lowered;
  }
  std::u32string chars;
  chars.reserve(lowered.size());
  for (size_t i = 0; i < lowered.size();) chars.push_back(text::decode(lowered, i));
  Word<std::u32string>(chars).run();
  std::string out;
  out.reserve(lowered.size());
  for (char32_t c : chars) text::append_utf8(out, c);
  return out;
}

}  // namespace

std::string porter_stem(std::string_view word) {
  std::string w;
  if (text::is_ascii(word)) {
    w.assign(word);
    text::lower_ascii(w);
    if (w.size() < 3) return w;
    Word<std::string>(w).run();
    return w;
  }
  w = text::to_lower(word);
  if (w.size() < 3) return w;
  return stem_general(std::move(w));
}

}  // namespace mv::stem
