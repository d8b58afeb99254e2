// The Treebank scanner. One pass over the bytes, 64 at a time, classifies them into bit masks
// (chunk separators, skipped whitespace, bytes that may split a chunk); chunks are then found
// with bit scans instead of a branch per byte. Plain words (the great majority) are emitted
// whole without a second look; only chunks holding punctuation, apostrophes, periods or
// hyphens go through the ellipsis, contraction and punctuation passes.
#include "tokenize/treebank.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mv::tokenize {

namespace {

// Byte classes of the scanner.
constexpr uint8_t kSeparator = 1;  // ends a chunk: space, tab, line feed
constexpr uint8_t kSkipped = 2;    // skipped between chunks: \t \n \f \r space
constexpr uint8_t kTrigger = 4;    // ! ' ( ) , : ; < > ? @ [ ] { }
constexpr uint8_t kSplit = 8;      // the trigger characters without the apostrophe
constexpr uint8_t kMaySplit = 16;  // any byte that can make a chunk more than one token

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : {' ', '\t', '\n'}) t[c] |= kSeparator;
  for (unsigned char c : {'\t', '\n', '\f', '\r', ' '}) t[c] |= kSkipped;
  for (unsigned char c : {'!', '(', ')', ',', ':', ';', '<', '>', '?', '@', '[', ']', '{', '}'}) {
    t[c] |= kTrigger | kSplit | kMaySplit;
  }
  t[static_cast<unsigned char>('\'')] |= kTrigger | kMaySplit;
  // An ellipsis and a doubled hyphen split a chunk without any trigger character.
  t[static_cast<unsigned char>('.')] |= kMaySplit;
  t[static_cast<unsigned char>('-')] |= kMaySplit;
  // The vector classifier tests ranges, so it also flags  " # $ % & * + =  ; such chunks take
  // the careful path and come out unchanged. The scalar classifier flags the same bytes, so
  // both paths do the same work.
  for (unsigned char c : {'"', '#', '$', '%', '&', '*', '+', '='}) t[c] |= kMaySplit;
  return t;
}

constexpr std::array<uint8_t, 256> kClass = make_classes();

inline uint8_t cls(char c) { return kClass[static_cast<unsigned char>(c)]; }

inline bool is_ascii_letter(char c) {
  unsigned char l = static_cast<unsigned char>(c) | 0x20;
  return l >= 'a' && l <= 'z';
}

// Hands tokens to a sink one behind, so that the text's last token can still lose its final
// period when the text ends. Tokens are views into the text; the sink gets their offsets.
template <class Sink>
class Emitter {
 public:
  Emitter(const char* base, Sink& sink) : base_(base), sink_(sink) {}

  void emit(std::string_view token) {
    if (has_pending_) add(pending_);
    pending_ = token;
    has_pending_ = true;
  }
  // Emits piece unless it is empty ("emit raw").
  void emit_raw(std::string_view piece) {
    if (!piece.empty()) emit(piece);
  }

  // The final-period step, then the last token. Only the text's last token loses its period:
  // "Mr. Smith left." keeps "Mr.".
  void finish() {
    if (!has_pending_) return;
    std::string_view last = pending_;
    const size_t n = last.size();
    if (last.back() == '.' && last != "." && last != ".." &&
        !(n >= 3 && last.substr(n - 3) == "...")) {
      add(last.substr(0, n - 1));
      add(last.substr(n - 1));
    } else {
      add(last);
    }
    has_pending_ = false;
  }

 private:
  void add(std::string_view t) {
    const auto begin = static_cast<size_t>(t.data() - base_);
    sink_(begin, begin + t.size());
  }

  const char* base_;
  Sink& sink_;
  std::string_view pending_;
  bool has_pending_ = false;
};

// The clitic contraction at the last apostrophe of w, as [start, end) in w; start == end when
// there is none; d is the position of that apostrophe (npos when w has none).
//   "can't" => [2, 5)   "They'll" => [4, 7)   "'tis" => none
struct Cut {
  size_t start = 0;
  size_t end = 0;
};

Cut find_contraction(std::string_view w, size_t d) {
  const size_t n = w.size();
  if (n < 3 || d == std::string_view::npos || d == 0 || d + 1 == n) return {};
  const char x = w[d + 1];
  const size_t f = n - d - 1;
  // A letter at position k "ends there" when what follows it is the end of w or not an ASCII
  // letter, so "can't" splits but "can'tx" does not.
  auto ends_after = [&](size_t k) { return k + 1 >= n || !is_ascii_letter(w[k + 1]); };
  if (x == 't' && w[d - 1] == 'n' && ends_after(d + 1)) return {d - 1, d + 2};
  if (f >= 2 && ends_after(d + 2)) {
    const char y = w[d + 2];
    if ((x == 'l' && y == 'l') || (x == 'r' && y == 'e') || (x == 'v' && y == 'e')) {
      return {d, d + 3};
    }
  }
  const bool dms = x == 'd' || x == 'm' || x == 's';
  if (dms && ends_after(d + 1)) return {d, d + 2};
  if (!dms && f == 1) return {};
  if (f >= 2 && x == 'e' && w[d + 2] == 'm' && ends_after(d + 2)) return {d, d + 3};
  return {};
}

// Splits off every split character and every doubled apostrophe or hyphen; the rest stays in
// the pending text between them.   "(a,b)" => ["(", "a", ",", "b", ")"]
template <class E>
void punctuation_split(std::string_view w, E& out) {
  const size_t n = w.size();
  size_t s = 0;
  size_t k = 0;
  while (k < n) {
    const char c = w[k];
    if (cls(c) & kSplit) {
      out.emit_raw(w.substr(s, k - s));
      out.emit(w.substr(k, 1));
      s = ++k;
    } else if ((c == '\'' || c == '-') && k + 1 < n && w[k + 1] == c) {
      out.emit_raw(w.substr(s, k - s));
      out.emit(w.substr(k, 2));
      k += 2;
      s = k;
    } else {
      ++k;
    }
  }
  out.emit_raw(w.substr(s));
}

// What one pass needs to know about a chunk, gathered in one walk: the first ellipsis (the walk
// stops there, as nothing else matters then), whether "--" or a trigger character occurs, and
// the last apostrophe.
struct ChunkFacts {
  size_t ellipsis = std::string_view::npos;
  size_t last_apostrophe = std::string_view::npos;
  bool double_hyphen = false;
  bool trigger = false;
};

ChunkFacts examine(std::string_view w) {
  ChunkFacts f;
  const size_t n = w.size();
  for (size_t k = 0; k < n; ++k) {
    const char c = w[k];
    if (c == '.') {
      if (k + 2 < n && w[k + 1] == '.' && w[k + 2] == '.') {
        f.ellipsis = k;
        return f;
      }
    } else if (c == '-') {
      if (k + 1 < n && w[k + 1] == '-') f.double_hyphen = true;
    } else if (cls(c) & kTrigger) {
      f.trigger = true;
      if (c == '\'') f.last_apostrophe = k;
    }
  }
  return f;
}

// The passes over one chunk that holds at least one byte that may split it. Raw prefixes before
// an ellipsis or a contraction are not split further: "(hi..." => ["(hi", "..."].
template <class E>
void process_chunk(std::string_view w, E& out) {
  while (true) {
    const ChunkFacts f = examine(w);
    if (f.ellipsis != std::string_view::npos) {
      const size_t p = f.ellipsis;
      out.emit_raw(w.substr(0, p));
      out.emit(w.substr(p, 3));
      if (p + 3 >= w.size()) return;
      w.remove_prefix(p + 3);
      continue;
    }
    // A doubled hyphen sends the chunk to the splitting passes even without a trigger.
    if (!f.double_hyphen && !f.trigger) {
      out.emit(w);
      return;
    }
    const Cut c = find_contraction(w, f.last_apostrophe);
    if (c.end == c.start) {
      punctuation_split(w, out);
      return;
    }
    out.emit_raw(w.substr(0, c.start));
    out.emit(w.substr(c.start, c.end - c.start));
    if (c.end >= w.size()) return;
    w.remove_prefix(c.end);
  }
}

// Bit masks of 64 bytes: bit k is set when byte k is a chunk separator (sep), skipped
// whitespace (skip, a superset of sep), or may split a chunk (split).
struct BlockMasks {
  uint64_t sep;
  uint64_t skip;
  uint64_t split;
};

#if defined(__SSE2__)
inline BlockMasks classify_block(const char* p) {
  BlockMasks m{0, 0, 0};
  for (int q = 0; q < 4; ++q) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
    const __m128i sep = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\t'))),
        _mm_cmpeq_epi8(x, _mm_set1_epi8('\n')));
    const __m128i skip = _mm_or_si128(sep, _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\f')),
                                                        _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))));
    // Signed compares: bytes from 0x80 up are negative and fall outside every ASCII range.
    const __m128i r1 = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(0x20)),
                                     _mm_cmplt_epi8(x, _mm_set1_epi8(0x2F)));  // ! .. .
    const __m128i r2 = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(0x39)),
                                     _mm_cmplt_epi8(x, _mm_set1_epi8(0x41)));  // : .. @
    const __m128i folded = _mm_or_si128(x, _mm_set1_epi8(0x20));               // [ ] to { }
    const __m128i r3 = _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')),
                                    _mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
    const __m128i split = _mm_or_si128(_mm_or_si128(r1, r2), r3);
    const int shift = 16 * q;
    m.sep |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(sep))) << shift;
    m.skip |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(skip))) << shift;
    m.split |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(split))) << shift;
  }
  return m;
}
#else
inline BlockMasks classify_block(const char* p) {
  BlockMasks m{0, 0, 0};
  for (int k = 0; k < 64; ++k) {
    const uint8_t c = cls(p[k]);
    m.sep |= static_cast<uint64_t>((c & kSeparator) != 0) << k;
    m.skip |= static_cast<uint64_t>((c & kSkipped) != 0) << k;
    m.split |= static_cast<uint64_t>((c & kMaySplit) != 0) << k;
  }
  return m;
}
#endif

// Bits k..63 set (none for k == 64).
inline uint64_t from_bit(unsigned k) { return k >= 64 ? 0 : ~uint64_t{0} << k; }

}  // namespace

// Cuts text into chunks at spaces, tabs and line feeds and tokenizes each one; then the
// final-period step. A chunk starts at the first byte after a separator that is not skipped
// whitespace (at the text's start only carriage returns are skipped) and runs to the next
// separator, less one carriage return right before it.
// With an interrupt check, a scan stopped by Ctrl-C returns false (its tokens are then partial).
template <class Sink>
bool treebank_scan(std::string_view text, Sink& sink, InterruptCheck* interrupt) {
  const char* const base = text.data();
  Emitter<Sink> out(base, sink);
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && base[i] == '\r') ++i;
  if (i >= n) return true;

  // A chunk with exactly one byte that may split it (at `special`) is settled here: a split
  // character comes off with whatever precedes and follows it, and a lone period, hyphen or
  // other flagged byte changes nothing. Apostrophes and every richer case take the passes.
  auto chunk = [&](size_t start, size_t end, bool at_separator, size_t specials, size_t special) {
    if (at_separator && end > start && base[end - 1] == '\r') --end;
    if (end <= start) return;
    const std::string_view w(base + start, end - start);
    if (specials == 0) {
      out.emit(w);
      return;
    }
    if (specials == 1 && special < end) {
      const char c = base[special];
      if (cls(c) & kSplit) {
        const size_t k = special - start;
        out.emit_raw(w.substr(0, k));
        out.emit(w.substr(k, 1));
        out.emit_raw(w.substr(k + 1));
        return;
      }
      if (c != '\'') {
        out.emit(w);
        return;
      }
    }
    process_chunk(w, out);
  };

  bool in_chunk = true;
  size_t start = i;
  size_t specials = 0;  // 0, 1 or 2 (= more than one)
  size_t special = 0;   // the first one
  auto note_specials = [&](size_t b, uint64_t bits) {
    if (bits == 0 || specials > 1) return;
    if (specials == 0) special = b + static_cast<size_t>(__builtin_ctzll(bits));
    specials += (bits & (bits - 1)) == 0 ? 1 : 2;
  };
  for (size_t b = i & ~size_t{63}; b < n; b += 64) {
    if (interrupt && interrupt->stop()) return false;
    BlockMasks m;
    if (b + 64 <= n) {
      m = classify_block(base + b);
    } else {
      // The last, partial block is padded with spaces: a chunk running to the end of the text
      // meets a separator at its end (and keeps a final carriage return, see below).
      char pad[64];
      std::memset(pad, ' ', sizeof pad);
      std::memcpy(pad, base + b, n - b);
      m = classify_block(pad);
    }
    uint64_t ahead = b < i ? from_bit(static_cast<unsigned>(i - b)) : ~uint64_t{0};
    while (true) {
      if (in_chunk) {
        const uint64_t seps = m.sep & ahead;
        if (seps == 0) {
          note_specials(b, m.split & ahead);
          break;
        }
        const unsigned e = static_cast<unsigned>(__builtin_ctzll(seps));
        note_specials(b, m.split & ahead & ~from_bit(e));
        const size_t end = b + e;
        chunk(start, end < n ? end : n, end < n, specials, special);
        in_chunk = false;
        ahead = from_bit(e + 1);
      } else {
        const uint64_t starts = ~m.skip & ahead;
        if (starts == 0) break;
        const unsigned s0 = static_cast<unsigned>(__builtin_ctzll(starts));
        start = b + s0;
        in_chunk = true;
        specials = 0;
        ahead = from_bit(s0);
      }
    }
  }
  // A chunk still open here ends exactly at the end of a full block: no separator follows.
  if (in_chunk) chunk(start, n, false, specials, special);
  out.finish();
  return true;
}

template bool treebank_scan(std::string_view, ViewSink&, InterruptCheck*);
template bool treebank_scan(std::string_view, SpanSink&, InterruptCheck*);
template bool treebank_scan(std::string_view, CountSink&, InterruptCheck*);
template bool treebank_scan(std::string_view, InternSink&, InterruptCheck*);

Spans treebank_spans(std::string_view text) {
  Spans spans;
  spans.reserve(text.size() / 5 + 1);
  SpanSink sink{spans};
  (void)treebank_scan(text, sink);
  return spans;
}

CollectedTokens treebank_tokens(std::string_view text) {
  return collect_tokens(text, [&](auto sink_for) {
    auto sink = sink_for(text);
    (void)treebank_scan(text, sink);
  });
}

namespace {

// Tokens that attach to what precedes them, with no space.
bool attaches_left(std::string_view t) {
  if (t.size() == 1) return std::strchr("!%'(),.:;?[]{}", t[0]) != nullptr && t[0] != '\0';
  if (t == "''" || t == "``" || t == "n't") return true;
  return t.size() >= 2 && t[0] == '\'';
}

}  // namespace

std::string treebank_detokenize(const std::vector<std::string_view>& tokens) {
  if (tokens.empty()) return {};
  size_t total = 0;
  for (std::string_view t : tokens) total += t.size() + 1;
  std::string out;
  out.reserve(total);
  out.append(tokens[0]);
  for (size_t i = 1; i < tokens.size(); ++i) {
    std::string_view t = tokens[i];
    if (!attaches_left(t)) out.push_back(' ');
    out.append(t);
  }
  return out;
}

}  // namespace mv::tokenize
