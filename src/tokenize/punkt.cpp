// The Punkt sentence splitter: one byte scan that segments words and decides boundaries as it
// goes, one token behind.
#include "tokenize/punkt.hpp"

#include <algorithm>

#include "base/serial.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace mv::tokenize {

namespace {

bool is_sentence_punct(char c) { return c == '.' || c == '!' || c == '?'; }

// Returns the first position at or after i that is not whitespace.
size_t skip_space(std::string_view s, size_t i) {
  // Set inside the loop condition, so the loop stops at the first position where whitespace_length
  // reports zero, or at the end.
  size_t w;
  while (i < s.size() && (w = text::whitespace_length(s, i)) > 0) i += w;
  return i;
}

// The fixed rule: a boundary wherever ". ! ?" is followed by a newline, space or quote.
std::vector<Span> fixed_rule(std::string_view s) {
  std::vector<Span> out;
  size_t start = 0;
  // Starts at 1 because each step looks back at s[p - 1]. The span ends at p, so it keeps the
  // punctuation, and a closing quote opens the next span because skip_space skips only whitespace.
  for (size_t p = 1; p < s.size(); ++p) {
    const char c = s[p];
    if ((c == '\n' || c == ' ' || c == '"' || c == '\'') && is_sentence_punct(s[p - 1])) {
      out.emplace_back(start, p);
      start = skip_space(s, p);
    }
  }
  // The tail is kept only if it holds non-whitespace, and it keeps its trailing whitespace: "Hi.
  // You  " gives (4, 9), and empty text gives no spans.
  if (start < s.size() && skip_space(s, start) < s.size()) out.emplace_back(start, s.size());
  return out;
}

// ASCII table of word characters: letters, digits, "'", "-" and ".".
struct AsciiClasses {
  bool word[128] = {};
  constexpr AsciiClasses() {
    for (char32_t c = 0; c < 128; ++c) word[c] = text::is_ascii_alnum(c);
    word[static_cast<int>('\'')] = word[static_cast<int>('-')] = word[static_cast<int>('.')] = true;
  }
};
constexpr AsciiClasses kAscii;

}  // namespace

bool is_punkt_word_char(char32_t c) {
  // ASCII goes through the table, so "'", "-" and "." count only in their ASCII form; other code
  // points count when Unicode calls them alphabetic or numeric.
  if (c < 0x80) return kAscii.word[c];
  return text::is_alphabetic(c) || text::is_numeric(c);
}

bool punkt_next_token(std::string_view s, size_t& i, Span& tok) {
  const size_t n = s.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t tok_start = i;
    if (b < 0x80) {
      if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
        ++i;
        continue;
      }
      ++i;
      if (kAscii.word[b]) {
        // Extend over word characters, ASCII inline.
        while (i < n) {
          const auto c = static_cast<unsigned char>(s[i]);
          if (c < 0x80) {
            if (!kAscii.word[c]) break;
            ++i;
          } else {
            // decode advances j, and i takes it only for a word character, so the token stops
            // before the first non-word code point.
            size_t j = i;
            if (!is_punkt_word_char(text::decode(s, j))) break;
            i = j;
          }
        }
      }
    } else {
      if (size_t w = text::whitespace_length(s, i)) {
        i += w;
        continue;
      }
      char32_t c = text::decode(s, i);
      if (is_punkt_word_char(c)) {
        while (i < n) {
          size_t j = i;
          if (!is_punkt_word_char(text::decode(s, j))) break;
          i = j;
        }
      }
    }
    // tok_start was taken after the whitespace was skipped; "Dr. Smith," yields "Dr." because "."
    // is a word character.
    tok = Span{tok_start, i};
    return true;
  }
  return false;
}

namespace {

// Callers pass only non-empty tokens, because boundary_after checks for an empty next token first.
bool starts_lowercase(std::string_view tok) {
  size_t i = 0;
  char32_t c = text::decode(tok, i);
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return text::is_lowercase(c);
}

// Only the first byte is tested, so a non-ASCII capital is not a capital here, and after "U.S."
// such a word ends the sentence.
bool starts_ascii_capital(std::string_view tok) { return tok[0] >= 'A' && tok[0] <= 'Z'; }

bool is_abbreviation(const PunktParams& p, std::string_view tok) {
  std::string_view bare = tok;
  while (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
  if (p.abbrev_types.empty()) return false;
  // Tries the token without its trailing periods, then as written, then lowercased: "Dr." checks
  // "Dr", "Dr." and "dr".
  if (p.abbrev_types.contains(bare) || p.abbrev_types.contains(tok)) return true;
  return p.abbrev_types.contains(text::to_lower(bare));
}

// Whether a boundary follows tok, given the next token (empty at the end of the text).
bool boundary_after(const PunktParams& p, std::string_view tok, std::string_view next) {
  const char last = tok.back();
  if (last == '!' || last == '?') return true;
  if (last != '.') return false;
  // An abbreviation ends a sentence only at the end of the text, or before a known sentence
  // starter that is not lowercase: with "dr" loaded, "Dr." before "Smith" gives no boundary.
  if (is_abbreviation(p, tok)) {
    if (next.empty()) return true;
    if (starts_lowercase(next)) return false;
    return !p.sent_starters.empty() && p.sent_starters.contains(text::to_lower(next));
  }
  // One period is an ordinary word end; two or more, as in "U.S." or "...", fall through to the
  // initials rule.
  if (std::count(tok.begin(), tok.end(), '.') < 2) return true;
  // Initials, acronyms and ellipses: only a non-letter start ends the sentence.
  if (next.empty()) return true;
  return !(starts_lowercase(next) || starts_ascii_capital(next));
}

std::vector<Span> punkt_rules(const PunktParams& p, std::string_view s) {
  std::vector<Span> out;
  size_t start = 0;
  Span prev{0, 0};
  bool have_prev = false;
  // Decides about prev only once the token after it is known, so the scan runs one token behind.
  auto decide = [&](Span next) {
    std::string_view tok = s.substr(prev.first, prev.second - prev.first);
    if (!is_sentence_punct(tok.back())) return;
    std::string_view nxt = s.substr(next.first, next.second - next.first);
    if (boundary_after(p, tok, nxt)) {
      out.emplace_back(start, prev.second);
      // The span keeps the punctuation, and the next one starts at the first non-whitespace after
      // it.
      start = skip_space(s, prev.second);
    }
  };
  const size_t n = s.size();
  size_t i = 0;
  Span tok;
  while (punkt_next_token(s, i, tok)) {
    if (have_prev) decide(tok);
    prev = tok;
    have_prev = true;
  }
  // An empty span at n stands for the end of the text, so the last token can still close a
  // sentence.
  if (have_prev) decide(Span{n, n});
  if (start < n) {
    size_t end = n;
    // Unlike the fixed rule, this trims trailing whitespace from the last span, one code point at
    // a time.
    while (end > start) {
      size_t k = end;
      char32_t c = text::decode_before(s, k);
      if (!text::is_whitespace(c)) break;
      end = k;
    }
    if (end > start) out.emplace_back(start, end);
  }
  // Empty or all-whitespace text still yields one span, (0, n).
  if (out.empty()) out.emplace_back(0, n);
  return out;
}

}  // namespace

std::vector<Span> punkt_spans(const PunktSentenceTokenizer& t, std::string_view text) {
  if (!t.params) return fixed_rule(text);
  return punkt_rules(*t.params, text);
}

std::string PunktSentenceTokenizer::state() const {
  ByteWriter w;
  // Layout: the loaded flag, then each set's size and strings, in the order abbreviations,
  // collocation pairs, starters; restore reads them in this order.
  w.boolean(params.has_value());
  if (params) {
    w.u64(params->abbrev_types.size());
    for (const auto& s : params->abbrev_types) w.str(s);
    w.u64(params->collocations.size());
    for (const auto& [a, b] : params->collocations) {
      w.str(a);
      w.str(b);
    }
    w.u64(params->sent_starters.size());
    for (const auto& s : params->sent_starters) w.str(s);
  }
  return std::move(w).take();
}

Result<void> PunktSentenceTokenizer::restore(std::string_view blob) {
  ByteReader r(blob);
  bool loaded;
  if (!r.boolean(loaded)) return r.error();
  // Parsed into a local, so a failure returns before params is touched.
  std::optional<PunktParams> read;
  if (loaded) {
    read.emplace();
    uint64_t n;
    if (!r.count(n)) return r.error();
    for (uint64_t i = 0; i < n; ++i) {
      std::string s;
      if (!r.str(s)) return r.error();
      read->abbrev_types.insert(std::move(s));
    }
    if (!r.count(n, 2)) return r.error();
    for (uint64_t i = 0; i < n; ++i) {
      std::string a, b;
      if (!r.str(a) || !r.str(b)) return r.error();
      read->collocations.emplace(std::move(a), std::move(b));
    }
    if (!r.count(n)) return r.error();
    for (uint64_t i = 0; i < n; ++i) {
      std::string s;
      if (!r.str(s)) return r.error();
      read->sent_starters.insert(std::move(s));
    }
  }
  // The blob must be consumed exactly; any extra bytes reject it.
  if (!r.at_end()) return r.error("trailing bytes in state");
  // A blob whose flag is false resets params to absent, which selects the fixed rule.
  params = std::move(read);
  return {};
}

}  // namespace mv::tokenize
