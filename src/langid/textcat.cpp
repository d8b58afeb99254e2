// CLD2 behind a plain function: the call, the language table and the input clean-up.
#include "langid/textcat.hpp"

// Debian's compact_lang_det.h uses FILE without including <cstdio> itself.
#include <cstdio>
//
#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace mv::langid {

namespace {

struct Row {
  CLD2::Language language;
  std::string_view name;
};

constexpr std::array<Row, 34> kLanguages = {{
    {CLD2::ENGLISH, "english"},
    {CLD2::FRENCH, "french"},
    {CLD2::GERMAN, "german"},
    {CLD2::SPANISH, "spanish"},
    {CLD2::ITALIAN, "italian"},
    {CLD2::PORTUGUESE, "portuguese"},
    {CLD2::DUTCH, "dutch"},
    {CLD2::RUSSIAN, "russian"},
    {CLD2::JAPANESE, "japanese"},
    {CLD2::ARABIC, "arabic"},
    {CLD2::HINDI, "hindi"},
    {CLD2::KOREAN, "korean"},
    {CLD2::TURKISH, "turkish"},
    {CLD2::POLISH, "polish"},
    {CLD2::SWEDISH, "swedish"},
    {CLD2::DANISH, "danish"},
    {CLD2::FINNISH, "finnish"},
    {CLD2::THAI, "thai"},
    {CLD2::VIETNAMESE, "vietnamese"},
    {CLD2::INDONESIAN, "indonesian"},
    {CLD2::CZECH, "czech"},
    {CLD2::HUNGARIAN, "hungarian"},
    {CLD2::ROMANIAN, "romanian"},
    {CLD2::UKRAINIAN, "ukrainian"},
    {CLD2::GREEK, "greek"},
    {CLD2::HEBREW, "hebrew"},
    {CLD2::BENGALI, "bengali"},
    {CLD2::TAMIL, "tamil"},
    {CLD2::URDU, "urdu"},
    {CLD2::CATALAN, "catalan"},
    {CLD2::SLOVENIAN, "slovenian"},
    {CLD2::LITHUANIAN, "lithuanian"},
    {CLD2::LATVIAN, "latvian"},
    {CLD2::MACEDONIAN, "macedonian"},
}};

constexpr std::array<std::string_view, 34> kNames = [] {
  std::array<std::string_view, 34> names{};
  for (size_t i = 0; i < kLanguages.size(); ++i) names[i] = kLanguages[i].name;
  return names;
}();

// Texts up to this size go to the detector whole; longer ones are sampled in kWindows windows
// of kWindow bytes spread evenly from the start to the end.
constexpr size_t kWholeText = size_t{1} << 20;
constexpr size_t kWindows = 16;
constexpr size_t kWindow = size_t{64} << 10;

std::string_view name_of(CLD2::Language language) {
  for (const Row& row : kLanguages) {
    if (row.language == language) return row.name;
  }
  return "unknown";
}

struct Detection {
  CLD2::Language languages[3];
  int percents[3];
  int text_bytes;  // letters the detector looked at
  bool reliable;
  int valid_prefix;
};

Detection detect(const char* text, int length) {
  const CLD2::CLDHints hints = {nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
  CLD2::Language languages[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE,
                                 CLD2::UNKNOWN_LANGUAGE};
  int percents[3] = {0, 0, 0};
  double scores[3];
  int text_bytes = 0;
  bool reliable = false;
  int valid_prefix = 0;
  // Plain text (no tag skipping or entity expansion), no flags, no per-chunk vector (it would
  // be allocated inside the library).
  CLD2::ExtDetectLanguageSummaryCheckUTF8(text, length, /*is_plain_text=*/true, &hints,
                                          /*flags=*/0, languages, percents, scores,
                                          /*resultchunkvector=*/nullptr, &text_bytes, &reliable,
                                          &valid_prefix);
  // The answer is the top-ranked language with its own share of the text. (The summary
  // language that the call returns can differ from it on mixed text, and then the share
  // would belong to another language.)
  return {{languages[0], languages[1], languages[2]},
          {percents[0], percents[1], percents[2]},
          text_bytes,
          reliable,
          valid_prefix};
}

// Decodes the code point starting at p (valid UTF-8 assumed) and returns its byte length.
size_t decode(const unsigned char* p, size_t left, char32_t& cp) {
  if (p[0] < 0x80) {
    cp = p[0];
    return 1;
  }
  if (p[0] < 0xE0 && left >= 2) {
    cp = (char32_t{p[0] & 0x1Fu} << 6) | (p[1] & 0x3Fu);
    return 2;
  }
  if (p[0] < 0xF0 && left >= 3) {
    cp = (char32_t{p[0] & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
    return 3;
  }
  if (left >= 4) {
    cp = (char32_t{p[0] & 0x07u} << 18) | (char32_t{p[1] & 0x3Fu} << 12) |
         (char32_t{p[2] & 0x3Fu} << 6) | (p[3] & 0x3Fu);
    return 4;
  }
  cp = 0xFFFD;  // a cut sequence: cannot come from a Python str, refused like a control
  return left;
}

// What the detector refuses as not "interchange-valid": C0 controls other than tab, line
// feed, form feed and carriage return; DEL and the C1 controls; the noncharacters.
bool refused(char32_t cp) {
  if (cp < 0x20) return cp != 0x09 && cp != 0x0A && cp != 0x0C && cp != 0x0D;
  if (cp >= 0x7F && cp <= 0x9F) return true;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return true;
  return (cp & 0xFFFE) == 0xFFFE;
}

// A copy of text with every refused character replaced by spaces (as many as its bytes, so
// nothing else moves). Malformed bytes become spaces too.
std::string cleaned(std::string_view text) {
  std::string out(text);
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  const size_t n = out.size();
  for (size_t i = 0; i < n;) {
    char32_t cp;
    const size_t len = decode(p + i, n - i, cp);
    const bool malformed = len > 1 && [&] {
      for (size_t j = 1; j < len; ++j) {
        if ((p[i + j] & 0xC0) != 0x80) return true;
      }
      return false;
    }();
    if (malformed) {
      p[i] = ' ';  // resynchronise on the next byte
      ++i;
      continue;
    }
    if (refused(cp) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      for (size_t j = 0; j < len; ++j) p[i + j] = ' ';
    }
    i += len;
  }
  return out;
}

// Detects one piece of text (at most kWholeText bytes), reading refused characters as spaces.
// nullopt when even the cleaned text is refused.
std::optional<Detection> detect_piece(std::string_view text) {
  const int length = static_cast<int>(text.size());
  Detection d = detect(text.data(), length);
  if (d.valid_prefix < length) {
    // The detector stops at the first refused character; read those as spaces instead.
    const std::string clean = cleaned(text);
    d = detect(clean.data(), length);
    if (d.valid_prefix < length) return std::nullopt;
  }
  return d;
}

// Moves a cut position forward to the start of a character.
size_t char_start(std::string_view text, size_t at) {
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

// A long text is judged from evenly spaced windows: the detector's own totals overflow on
// tens of megabytes (100 MB of English comes back as Danish with 0 %), and its time grows
// faster than the text. Each language collects the letters the windows give it; the winner's
// share of all letters seen is its percent.
std::optional<Detection> detect_long(std::string_view text) {
  struct Total {
    CLD2::Language language;
    double letters = 0;
    double reliable_letters = 0;
  };
  std::vector<Total> totals;
  double all_letters = 0;
  const size_t span = text.size() - kWindow;
  for (size_t w = 0; w < kWindows; ++w) {
    const size_t begin = char_start(text, span / (kWindows - 1) * w);
    const size_t end = char_start(text, std::min(text.size(), begin + kWindow));
    const auto d = detect_piece(text.substr(begin, end - begin));
    if (!d) continue;
    all_letters += d->text_bytes;
    for (int j = 0; j < 3; ++j) {
      if (d->languages[j] == CLD2::UNKNOWN_LANGUAGE || d->percents[j] == 0) continue;
      auto it = std::find_if(totals.begin(), totals.end(),
                             [&](const Total& t) { return t.language == d->languages[j]; });
      if (it == totals.end()) it = totals.insert(totals.end(), Total{d->languages[j]});
      const double letters = d->text_bytes * (d->percents[j] / 100.0);
      it->letters += letters;
      if (j == 0 && d->reliable) it->reliable_letters += letters;
    }
  }
  const Total* best = nullptr;
  for (const Total& t : totals) {
    if (!best || t.letters > best->letters) best = &t;
  }
  Detection out{{CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE},
                {0, 0, 0},
                static_cast<int>(all_letters),
                false,
                0};
  if (!best || all_letters <= 0) return out;
  out.languages[0] = best->language;
  out.percents[0] = static_cast<int>(std::lround(100.0 * best->letters / all_letters));
  out.reliable = best->reliable_letters * 2 >= best->letters;
  return out;
}

// Pieces of a long text read for spans, and the chunk vector reserved for one piece.
constexpr size_t kSpanPiece = size_t{256} << 10;
// Spans at least this long (bytes) are judged again on their own.
constexpr size_t kRejudge = 200;

// The detector's per-chunk results for one piece (offsets within the piece); empty when it
// refuses the piece. The detector fills the vector with its own allocator, which is not the
// module's: the vector is reserved here with room for more chunks than the piece has bytes,
// so the detector never reallocates it and the module frees only what it allocated. Should a
// reallocation happen anyway, that buffer is left alone (leaked) rather than freed wrongly.
std::vector<CLD2::ResultChunk> piece_chunks(std::string_view piece) {
  std::vector<CLD2::ResultChunk> chunks;
  chunks.reserve(piece.size() + 64);
  const CLD2::ResultChunk* mine = chunks.data();
  const CLD2::CLDHints hints = {nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
  CLD2::Language languages[3];
  int percents[3];
  double scores[3];
  int text_bytes = 0;
  bool reliable = false;
  int valid_prefix = 0;
  const int length = static_cast<int>(piece.size());
  std::string clean;
  const char* data = piece.data();
  for (int attempt = 0; attempt < 2; ++attempt) {
    chunks.clear();
    CLD2::ExtDetectLanguageSummaryCheckUTF8(data, length, /*is_plain_text=*/true, &hints,
                                            /*flags=*/0, languages, percents, scores, &chunks,
                                            &text_bytes, &reliable, &valid_prefix);
    if (chunks.data() != mine) {
      // Never expected: hand the foreign buffer to a vector that is never destroyed.
      auto* foreign = new std::vector<CLD2::ResultChunk>(std::move(chunks));
      std::vector<CLD2::ResultChunk> copy(foreign->begin(), foreign->end());
      return copy;
    }
    if (valid_prefix >= length) return chunks;
    // Refused characters are read as spaces, as for the whole-text guess.
    clean = cleaned(piece);
    data = clean.data();
  }
  chunks.clear();
  return chunks;
}

}  // namespace

std::optional<LanguageGuess> guess_language(std::string_view text) {
  const auto d = text.size() <= kWholeText ? detect_piece(text) : detect_long(text);
  if (!d || d->languages[0] == CLD2::UNKNOWN_LANGUAGE) return std::nullopt;
  const double share = static_cast<double>(d->percents[0]) / 100.0;
  return LanguageGuess{name_of(d->languages[0]), d->reliable ? share : share / 2};
}

std::span<const std::string_view> supported_languages() { return kNames; }

std::vector<LanguageSpan> language_spans(std::string_view text) {
  // Decided stretches in order: start offset and name.
  std::vector<std::pair<size_t, std::string_view>> marks;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.size();
    if (end - at > kSpanPiece) {
      end = char_start(text, at + kSpanPiece);
      const size_t line = text.rfind('\n', end - 1);
      if (line != std::string_view::npos && line > at) end = line + 1;
    }
    for (const CLD2::ResultChunk& c : piece_chunks(text.substr(at, end - at))) {
      const auto language = static_cast<CLD2::Language>(c.lang1);
      if (language == CLD2::UNKNOWN_LANGUAGE || c.bytes <= 0 || c.offset < 0) continue;
      const size_t start = at + std::min(static_cast<size_t>(c.offset), end - at);
      const std::string_view name = name_of(language);
      if (!marks.empty() && marks.back().second == name) continue;
      if (!marks.empty() && start <= marks.back().first) {
        marks.back().second = name;  // a chunk that starts no later replaces the last mark
        continue;
      }
      marks.emplace_back(start, name);
    }
    at = end;
  }
  std::vector<LanguageSpan> out;
  if (text.empty()) return out;
  if (marks.empty()) {
    out.push_back({0, text.size(), "unknown"});
    return out;
  }
  marks.front().first = 0;
  std::vector<LanguageSpan> first;
  for (size_t i = 0; i < marks.size(); ++i) {
    const size_t end = i + 1 < marks.size() ? marks[i + 1].first : text.size();
    first.push_back({marks[i].first, end, marks[i].second});
  }
  // The detector scores each chunk against the languages that lead in the whole text, so a
  // stretch in a language close to a leading one can take its name (Spanish beside two
  // Portuguese pages comes out Portuguese). A stretch long enough to judge alone is judged
  // again by itself; a reliable answer there replaces the first one.
  for (LanguageSpan& span : first) {
    if (span.end - span.start < kRejudge) continue;
    const auto alone = guess_language(text.substr(span.start, span.end - span.start));
    if (alone && alone->confidence >= 0.5 && alone->name != span.name) span.name = alone->name;
  }
  for (const LanguageSpan& span : first) {
    if (!out.empty() && out.back().name == span.name) {
      out.back().end = span.end;
    } else {
      out.push_back(span);
    }
  }
  return out;
}

}  // namespace mv::langid
