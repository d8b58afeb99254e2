// The tweet tokenizer: the token pattern, compiled once per process, and the post-processing.
#include "tokenize/tweet.hpp"

#include <optional>

#include "text/regex.hpp"
#include "text/unicode.hpp"

namespace mv::tokenize {

namespace {

// Alternatives in order: http(s) URL, www address, e-mail-like string, decimal number,
// hashtag / mention / word with an optional apostrophe tail, emoticon eyes first, emoticon
// mouth first, any other non-space character.
constexpr std::string_view kPattern =
    R"(https?://[^\s<>\[\]{}|\\^`]+|www\.[^\s<>\[\]{}|\\^`]+|[\w.]+@[\w.]+\.[a-z]{2,}|)"
    R"(\d+\.\d+|[\#@]?\w+(?:'\w+)?|[<>]?[:;=8][\-o\*\']?[\)\]\(\[dDpP/\:\}\{@\|\\]|)"
    R"([\-o\*\']?[\)\]\(\[dDpP/\:\}\{@\|\\][:;=8][<>]?|\S)";

// The same without the e-mail alternative: equivalent on any text without "@", where that
// alternative can never match, and it spares a scan of every [\w.] run at each of its dots.
constexpr std::string_view kPatternNoEmail =
    R"(https?://[^\s<>\[\]{}|\\^`]+|www\.[^\s<>\[\]{}|\\^`]+|)"
    R"(\d+\.\d+|[\#@]?\w+(?:'\w+)?|[<>]?[:;=8][\-o\*\']?[\)\]\(\[dDpP/\:\}\{@\|\\]|)"
    R"([\-o\*\']?[\)\]\(\[dDpP/\:\}\{@\|\\][:;=8][<>]?|\S)";

const Result<text::Regex>& pattern(bool email) {
  static const Result<text::Regex> full = text::Regex::compile(kPattern);
  static const Result<text::Regex> no_email = text::Regex::compile(kPatternNoEmail);
  return email ? full : no_email;
}

// Cuts every run of more than three identical characters to three.
std::string reduce_runs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  char32_t prev = 0;
  size_t run = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t c = text::decode(s, i);
    run = (c == prev && start > 0) ? run + 1 : 1;
    prev = c;
    if (run <= 3) out.append(s.substr(start, i - start));
  }
  return out;
}

// The e-mail alternative scans the whole [\w.] run at every position where it is tried, which
// is quadratic on a long run broken by dots ("a.a.a.…@"). Matches never cross whitespace, so
// the text is cut at ASCII whitespace into chunks; short chunks and chunks without "@" go
// through the pattern as they are, and a long chunk with an "@" goes through careful_chunk.
constexpr size_t kLongChunk = 4096;

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Once the e-mail alternative has failed at the start of a [\w.] run, it fails at every later
// position of that run too: the run reaches the same "@" and what follows it does not depend
// on where the match began. Those positions use the pattern without it.
template <class Emit>
Result<bool> careful_chunk(std::string_view text, size_t from, size_t to, Emit& emit) {
  static const Result<text::Regex> run_re = text::Regex::compile(R"([\w.]+)");
  if (!run_re) return run_re.error();
  const text::Regex& full = *pattern(true);
  const text::Regex& no_email = *pattern(false);
  std::string_view chunk = text.substr(0, to);
  size_t q = from;
  size_t dead = 0;
  while (q < to) {
    const bool use_full = q >= dead;
    MV_ASSIGN_OR_RETURN(std::optional<Span> m, (use_full ? full : no_email).find(chunk, q));
    if (!m || m->second == m->first) break;
    emit(*m);
    std::string_view tok = chunk.substr(m->first, m->second - m->first);
    if (use_full && m->second < to && tok.find('@') == std::string_view::npos &&
        !tok.starts_with("http") && !tok.starts_with("www.")) {
      MV_ASSIGN_OR_RETURN(std::optional<Span> run, run_re->match_prefix(chunk.substr(m->first)));
      if (run) dead = m->first + run->second;
    }
    q = m->second;
  }
  return true;
}

}  // namespace

Result<std::vector<Span>> tweet_spans(const TweetTokenizer& t, std::string_view text) {
  std::vector<Span> out;
  out.reserve(text.size() / 4);
  auto emit = [&](Span s) {
    if (s.second == s.first) return true;
    if (t.strip_handles && text[s.first] == '@' && s.second - s.first > 1) return true;
    out.push_back(s);
    return true;
  };
  // Runs the pattern over text[from, to), a stretch that starts and ends at whitespace.
  auto plain = [&](size_t from, size_t to) -> Result<bool> {
    std::string_view seg = text.substr(from, to - from);
    const Result<text::Regex>& re = pattern(seg.find('@') != std::string_view::npos);
    if (!re) return re.error();
    return text::for_each_match(*re, seg, [&](Span s) {
      return emit(Span{s.first + from, s.second + from});
    });
  };
  size_t done = 0;  // everything before this offset has been matched
  size_t at = text.find('@');
  while (at != std::string_view::npos) {
    size_t cs = at;
    while (cs > done && !ascii_space(text[cs - 1])) --cs;
    size_t ce = at;
    while (ce < text.size() && !ascii_space(text[ce])) ++ce;
    if (ce - cs > kLongChunk) {
      MV_RETURN_IF_ERROR(plain(done, cs));
      MV_RETURN_IF_ERROR(careful_chunk(text, cs, ce, emit));
      done = ce;
    }
    at = text.find('@', ce);
  }
  MV_RETURN_IF_ERROR(plain(done, text.size()));
  return out;
}

bool tweet_transform(const TweetTokenizer& t, std::string_view token, std::string& out) {
  bool changed = false;
  if (!t.preserve_case) {
    bool needs = false;
    for (unsigned char b : token) {
      if (b >= 0x80 || (b >= 'A' && b <= 'Z')) {
        needs = true;
        break;
      }
    }
    if (needs) {
      out = text::to_lower(token);
      token = out;
      changed = true;
    }
  }
  if (t.reduce_len && token.size() > 3 && text::count_chars(token) > 3) {
    // An ASCII token changes only when it holds four equal bytes in a row: a cheap test
    // before the rebuild.
    bool run = !text::is_ascii(token);
    for (size_t i = 3; i < token.size() && !run; ++i) {
      run = token[i] == token[i - 1] && token[i] == token[i - 2] && token[i] == token[i - 3];
    }
    if (run) {
      std::string reduced = reduce_runs(token);
      if (reduced.size() != token.size()) {
        out = std::move(reduced);
        changed = true;
      }
    }
  }
  return changed;
}

Result<std::vector<std::string>> tweet_tokenize(const TweetTokenizer& t, std::string_view text) {
  MV_ASSIGN_OR_RETURN(std::vector<Span> spans, tweet_spans(t, text));
  std::vector<std::string> out;
  out.reserve(spans.size());
  std::string buf;
  for (auto [a, b] : spans) {
    std::string_view tok = text.substr(a, b - a);
    if (tweet_transform(t, tok, buf)) {
      out.push_back(buf);
    } else {
      out.emplace_back(tok);
    }
  }
  return out;
}

}  // namespace mv::tokenize
