// Punkt over a stream: the open sentence is kept, finished ones are handed out.
#include "tokenize/sentence_stream.hpp"

#include <algorithm>
#include <utility>

#include "base/serial.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace mv::tokenize {

namespace {

// Where the word after the last sentence punctuation stands.
enum Phase : int {
  kInToken = 0,   // still inside the token that ends with the "." (it may go on)
  kSpace = 1,     // between that token and the next one
  kNextWord = 2,  // inside the next word
  kSettled = 3,   // the next token is complete: the boundary before it can be decided
};

bool is_word(char32_t c) {
  if (c < 0x80) return text::is_ascii_alnum(c) || c == '\'' || c == '-' || c == '.';
  return text::is_alphabetic(c) || text::is_numeric(c);
}

// Whether the token that starts at pos is complete: a single non-word character, or a run of
// word characters followed by something else.
bool token_complete(std::string_view s, size_t pos) {
  size_t i = pos;
  if (!is_word(text::decode(s, i))) return true;
  while (i < s.size()) {
    if (!is_word(text::decode(s, i))) return true;
  }
  return false;
}

// Whether the boundary after the token ending at t_end hangs on the whole of the next token:
// only after an abbreviation, when the next token does not start in lowercase, is it looked up
// among the sentence starters. Every other decision is made by the token itself or by the
// first character after it. (The same abbreviation test as the tokenizer's.)
bool needs_whole_next(const PunktParams& p, std::string_view s, size_t t_end) {
  if (s[t_end - 1] != '.') return false;
  size_t t_start = t_end;
  while (t_start > 0) {
    size_t j = t_start;
    if (!is_word(text::decode_before(s, j))) break;
    t_start = j;
  }
  std::string_view bare = s.substr(t_start, t_end - t_start);
  const std::string_view tok = bare;
  while (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
  if (p.abbrev_types.empty()) return false;
  return p.abbrev_types.contains(bare) || p.abbrev_types.contains(tok) ||
         p.abbrev_types.contains(text::to_lower(bare));
}

// Where the next scan of s may begin: the start of the token before the last one. Every token
// before it has its next token complete, so its decision is final (and was "no boundary", or
// the sentence would have been handed out); the last two tokens are decided again. The start
// must not follow sentence punctuation directly, where the fixed rule could split.
size_t resume_point(std::string_view s) {
  size_t pos = s.size();
  int tokens = 0;
  while (pos > 0) {
    size_t j = pos;
    const char32_t c = text::decode_before(s, j);
    if (text::is_whitespace(c)) {
      pos = j;
      continue;
    }
    if (is_word(c)) {
      while (j > 0) {
        size_t k = j;
        if (!is_word(text::decode_before(s, k))) break;
        j = k;
      }
    }
    pos = j;
    if (++tokens >= 2 && pos > 0 && s[pos - 1] != '.' && s[pos - 1] != '!' && s[pos - 1] != '?') {
      return pos;
    }
  }
  return 0;
}

}  // namespace

std::vector<StreamSentence> SentenceStream::take(const std::vector<Span>& spans, size_t count,
                                                 size_t cut) {
  std::vector<StreamSentence> out;
  out.reserve(count);
  std::string_view s = pending;
  size_t byte = 0;
  uint64_t at = pending_at;
  for (size_t j = 0; j < count; ++j) {
    const auto [a, b] = spans[j];
    at += text::count_chars(s.substr(byte, a - byte));
    const uint64_t start = at;
    at += text::count_chars(s.substr(a, b - a));
    out.push_back({std::string(s.substr(a, b - a)), start, at});
    byte = b;
  }
  at += text::count_chars(s.substr(byte, cut - byte));
  pending.erase(0, cut);
  pending_at = at;
  return out;
}

std::vector<StreamSentence> SentenceStream::feed(std::string_view chunk) {
  bool settled_now = false;
  for (size_t i = 0; i < chunk.size();) {
    const char32_t c = text::decode(chunk, i);
    if (after_punct) {
      const int before = phase;
      const bool word = is_word(c), space = text::is_whitespace(c);
      if (phase == kInToken && !word) {
        phase = space ? kSpace : kSettled;
      } else if (phase == kSpace && !space) {
        phase = word ? kNextWord : kSettled;
      } else if (phase == kNextWord && !word) {
        phase = kSettled;
      }
      // Each step (the token ends, the next one starts, it ends) can settle a boundary.
      if (phase != before) settled_now = true;
      if (phase == kSettled) after_punct = false;
    }
    if (c == '.' || c == '!' || c == '?') {
      after_punct = true;
      phase = c == '.' ? kInToken : kSpace;  // "!" and "?" are tokens of their own
    }
  }
  pending.append(chunk);
  if (!settled_now) return {};
  // Only the text from the resume point is scanned again; spans are made relative to pending.
  const size_t from = std::min(resume, pending.size());
  std::vector<Span> spans = punkt_spans(tokenizer, std::string_view(pending).substr(from));
  if (spans.size() < 2) {
    resume = resume_point(pending);
    return {};
  }
  for (Span& sp : spans) {
    sp.first += from;
    sp.second += from;
  }
  spans.front().first = 0;
  // Every span but the last ends at a boundary. A boundary stands once the next sentence has
  // begun, except after an abbreviation, where it waits for the next word to be complete.
  size_t next = spans.size() - 1;
  if (tokenizer.params && !token_complete(pending, spans[next].first) &&
      needs_whole_next(*tokenizer.params, pending, spans[next - 1].second)) {
    --next;
  }
  std::vector<StreamSentence> out;
  if (next > 0) out = take(spans, next, spans[next].first);
  resume = resume_point(pending);
  return out;
}

std::vector<StreamSentence> SentenceStream::close() {
  const std::vector<Span> spans = punkt_spans(tokenizer, pending);
  std::vector<StreamSentence> out = take(spans, spans.size(), pending.size());
  pending.clear();
  pending_at = 0;
  resume = 0;
  phase = kInToken;
  after_punct = false;
  return out;
}

std::string SentenceStream::state() const {
  ByteWriter w;
  w.str(tokenizer.state());
  w.str(pending);
  w.u64(pending_at);
  w.u64(static_cast<uint64_t>(phase));
  w.boolean(after_punct);
  return std::move(w).take();
}

Result<void> SentenceStream::restore(std::string_view blob) {
  ByteReader r(blob);
  std::string_view tok_state;
  std::string text;
  uint64_t at, ph;
  bool punct;
  if (!r.bytes(tok_state) || !r.str(text) || !r.u64(at) || !r.u64(ph) || !r.boolean(punct)) {
    return r.error();
  }
  if (!r.at_end()) return r.error("trailing bytes in state");
  if (ph > kSettled) return r.error("invalid scan phase in state");
  PunktSentenceTokenizer tok;
  if (auto ok = tok.restore(tok_state); !ok) return ok;
  tokenizer = std::move(tok);
  pending = std::move(text);
  resume = resume_point(pending);
  pending_at = at;
  phase = static_cast<int>(ph);
  after_punct = punct;
  return {};
}

}  // namespace mv::tokenize
