// The Treebank scanner. One walk over the bytes cuts the text into chunks and notes, per
// chunk, whether it holds any byte that can split it; plain words (the great majority) are
// emitted whole without a second look, and only chunks with punctuation, apostrophes, periods
// or hyphens go through the ellipsis, contraction and punctuation passes.
#include "tokenize/treebank.hpp"

#include <array>
#include <cstdint>
#include <cstring>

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
  return t;
}

constexpr std::array<uint8_t, 256> kClass = make_classes();

inline uint8_t cls(char c) { return kClass[static_cast<unsigned char>(c)]; }

inline bool is_ascii_letter(char c) {
  unsigned char l = static_cast<unsigned char>(c) | 0x20;
  return l >= 'a' && l <= 'z';
}

// Hands tokens to a sink one behind, so that the text's last token can still lose its final
// period when the text ends.
template <class Sink>
class Emitter {
 public:
  explicit Emitter(Sink& sink) : sink_(sink) {}

  void emit(std::string_view token) {
    if (has_pending_) sink_.add(pending_);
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
      sink_.add(last.substr(0, n - 1));
      sink_.add(last.substr(n - 1));
    } else {
      sink_.add(last);
    }
    has_pending_ = false;
  }

 private:
  Sink& sink_;
  std::string_view pending_;
  bool has_pending_ = false;
};

bool has_trigger(std::string_view w) {
  for (char c : w) {
    if (cls(c) & kTrigger) return true;
  }
  return false;
}

// The clitic contraction at the last apostrophe of w, as [start, end) in w; start == end when
// there is none.   "can't" => [2, 5)   "They'll" => [4, 7)   "'tis" => none
struct Cut {
  size_t start = 0;
  size_t end = 0;
};

Cut find_contraction(std::string_view w) {
  const size_t n = w.size();
  if (n < 3) return {};
  size_t d = w.rfind('\'');
  if (d == std::string_view::npos || d == 0 || d + 1 == n) return {};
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

// The passes over one chunk that holds at least one byte that may split it. Raw prefixes before
// an ellipsis or a contraction are not split further: "(hi..." => ["(hi", "..."].
template <class E>
void process_chunk(std::string_view w, E& out) {
  while (true) {
    const size_t p = w.find("...");
    if (p != std::string_view::npos) {
      out.emit_raw(w.substr(0, p));
      out.emit(w.substr(p, 3));
      if (p + 3 >= w.size()) return;
      w.remove_prefix(p + 3);
      continue;
    }
    // A doubled hyphen sends the chunk to the splitting passes even without a trigger.
    if (w.find("--") == std::string_view::npos && !has_trigger(w)) {
      out.emit(w);
      return;
    }
    const Cut c = find_contraction(w);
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

// Cuts text into chunks at spaces, tabs and line feeds and tokenizes each one; then the
// final-period step.
template <class Sink>
void scan(std::string_view text, Sink& sink) {
  Emitter<Sink> out(sink);
  const char* const base = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (base[i] == '\r') {
      ++i;
      continue;
    }
    const size_t start = i;
    uint8_t seen = 0;
    uint8_t k;
    while (i < n && !((k = cls(base[i])) & kSeparator)) {
      seen |= k;
      ++i;
    }
    size_t end = i;
    // A carriage return before the separator belongs to the line ending, not the word; a final
    // one with no separator after it stays.
    if (i < n && end > start && base[end - 1] == '\r') --end;
    if (end > start) {
      std::string_view w(base + start, end - start);
      if (seen & kMaySplit) {
        process_chunk(w, out);
      } else {
        out.emit(w);
      }
    }
    while (i < n && (cls(base[i]) & kSkipped)) ++i;
  }
  out.finish();
}

struct VectorSink {
  Tokens& out;
  void add(std::string_view t) { out.push_back(t); }
};

struct CountSink {
  size_t n = 0;
  void add(std::string_view) { ++n; }
};

}  // namespace

size_t treebank_count(std::string_view text) {
  CountSink sink;
  scan(text, sink);
  return sink.n;
}

void treebank_tokenize_into(std::string_view text, Tokens& out) {
  VectorSink sink{out};
  scan(text, sink);
}

void treebank_tokenize_into(std::string_view text, TokenInterner& out) { scan(text, out); }

Tokens treebank_tokenize(std::string_view text) {
  Tokens out;
  // English averages well over four bytes per token; a first guess saves most regrowth.
  out.reserve(text.size() / 5 + 1);
  treebank_tokenize_into(text, out);
  return out;
}

Spans treebank_spans(std::string_view text) {
  Tokens tokens = treebank_tokenize(text);
  Spans spans;
  spans.reserve(tokens.size());
  for (std::string_view t : tokens) {
    const auto start = static_cast<size_t>(t.data() - text.data());
    spans.emplace_back(start, start + t.size());
  }
  return spans;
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
