// The PCRE2 wrapper: pattern rewriting, compilation, the process-wide cache and match loops.
//
// PCRE2 memory (compiled code, match data, contexts, JIT stacks) is allocated by PCRE2's own
// allocator and released only through the matching pcre2_*_free function.
#include "text/regex.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "text/utf8.hpp"

namespace mv::text {

namespace {

constexpr uint32_t kHonouredFlags = kIgnoreCase | kMultiline | kDotAll | kVerbose | kAscii;

// Work bounds. Every step the engine counts is paid from the call's budget, kCallBudget plus
// kBudgetPerPosition for each start position the call may search. A search runs the engine over
// a window of start positions at a time, with kAttemptLimit steps for each position, and pays
// that much for every position of the window before it runs; what the match found leaves
// unused is given back. Ordinary patterns need a few steps at a position, so the first try at
// every position costs a third of the per-position budget. Windows start at kWindowStart
// positions and double while nothing matches, up to kWindowMax, so that a long stretch
// without a match costs few engine runs and one run takes at most kAttemptLimit * kWindowMax
// steps: between runs the call checks for Ctrl-C. A window that hits the limit is searched
// again from one position on, again doubling; a single position that hits it gets doubling
// limits, each paid in full before the engine runs.
constexpr uint32_t kAttemptLimit = 32;
// One engine run never gets more steps than this, so that it ends within a second or so; a
// single start position that needs more fails.
constexpr uint64_t kRunLimitMax = uint64_t{1} << 26;
constexpr uint64_t kCallBudget = 10'000'000;
constexpr uint64_t kBudgetPerPosition = 100;
constexpr uint64_t kWindowStart = 4096;
constexpr uint64_t kWindowMax = uint64_t{1} << 20;
// The result code of a search stopped by a signal handler (not a PCRE2 code).
constexpr int kInterrupted = -100000;
// The interpreter keeps backtracking state on the heap: at least kHeapLimitKib, more for long
// texts (a long single match needs room in proportion to its length).
constexpr uint64_t kHeapLimitKib = 1u << 20;  // 1 GiB
constexpr uint64_t kHeapBytesPerByte = 512;
// JIT code runs on a per-thread stack that starts small and may grow to kJitStackMax; a match
// that needs more (one long match of a repeated group) gets a stack of its own sized by the
// text, up to kJitStackCeiling, before the interpreter takes over.
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 8 * 1024 * 1024;
constexpr size_t kJitStackPerByte = 96;
constexpr size_t kJitStackCeiling = size_t{4} << 30;
// Largest compiled pattern accepted.
constexpr size_t kMaxCompiledSize = 10 * 1024 * 1024;

// The word-character set of Unicode mode. The ASCII ranges come first so that the common case
// is decided by PCRE2's bitmap before any property lookup.
constexpr std::string_view kWordSet =
    "a-zA-Z0-9_\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}";

std::string word_class(bool negated) {
  std::string s = negated ? "[^" : "[";
  s += kWordSet;
  s += ']';
  return s;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_name_char(char c) { return is_ascii_alnum(c) || c == '_'; }

// Rewrites a pattern into PCRE2 syntax: code-point escapes, the Unicode word set, and refusals
// of the constructs the toolkit's regular expressions do not have. Keeps, for each output byte,
// the offset in the user's pattern it came from, so that PCRE2's error offsets can be mapped
// back.
class Translator {
 public:
  Translator(std::string_view pattern, uint32_t flags)
      : p_(pattern), unicode_((flags & kAscii) == 0), extended_((flags & kVerbose) != 0) {}

  Result<std::string> run() {
    size_t i = 0;
    const size_t n = p_.size();
    while (i < n) {
      char c = p_[i];
      if (c == '\\') {
        auto r = escape(i, /*in_class=*/false, out_);
        if (!r) return std::move(r).error();
        i = *r;
      } else if (c == '[') {
        i = char_class(i);
      } else if (c == '(') {
        auto r = group(i);
        if (!r) return std::move(r).error();
        i = *r;
      } else if (c == ')') {
        // The end of a group: inline options set inside it end with it.
        if (!scopes_.empty()) {
          extended_ = scopes_.back();
          scopes_.pop_back();
        }
        emit(p_.substr(i, 1), i);
        ++i;
      } else if (c == '#' && extended_) {
        // A comment is dropped rather than passed on: should the option tracking here ever
        // disagree with PCRE2's, the text it skipped can then never reach PCRE2 unchecked.
        size_t e = p_.find('\n', i);
        e = e == std::string_view::npos ? n : e + 1;
        emit("\n", i);
        i = e;
      } else if (!unicode_ && static_cast<unsigned char>(c) >= 0x80) {
        // PCRE2 folds the case of non-ASCII characters even without Unicode classes; in ASCII
        // mode a non-ASCII literal matches only itself.
        size_t len = std::min(sequence_length(static_cast<unsigned char>(c)), n - i);
        emit("(?-i:", i);
        emit(p_.substr(i, len), i);
        emit(")", i);
        i += len;
      } else {
        emit(p_.substr(i, 1), i);
        ++i;
      }
    }
    return std::move(out_);
  }

  // The offset in the user's pattern of output byte k.
  size_t source_offset(size_t k) const {
    if (k < src_.size()) return src_[k];
    return p_.size();
  }

 private:
  void emit(std::string_view s, size_t at) {
    out_ += s;
    src_.insert(src_.end(), s.size(), at);
  }
  void emit_to(std::string& dst, std::string_view s, size_t at) {
    if (&dst == &out_) {
      emit(s, at);
    } else {
      dst += s;
    }
  }

  static Error refuse(const char* what, size_t at) {
    return value_error(std::string(what) + " at offset " + std::to_string(at));
  }

  // "\uXXXX", "\u{X..}", "\UXXXXXXXX", "\U{X..}" at i; returns the PCRE2 form and the end.
  std::optional<std::pair<std::string, size_t>> code_point_escape(size_t i) const {
    const size_t n = p_.size();
    char kind = p_[i + 1];
    size_t j = i + 2;
    std::string hex;
    if (j < n && p_[j] == '{') {
      size_t k = j + 1;
      while (k < n && is_hex(p_[k])) ++k;
      if (k == j + 1 || k >= n || p_[k] != '}' || k - j - 1 > 8) return std::nullopt;
      hex.assign(p_.substr(j + 1, k - j - 1));
      j = k + 1;
    } else {
      size_t want = kind == 'u' ? 4 : 8;
      if (j + want > n) return std::nullopt;
      for (size_t k = j; k < j + want; ++k) {
        if (!is_hex(p_[k])) return std::nullopt;
      }
      hex.assign(p_.substr(j, want));
      j += want;
    }
    return std::make_pair("\\x{" + hex + "}", j);
  }

  // An escape at i (p_[i] == '\\'); writes to dst and returns the index after it.
  Result<size_t> escape(size_t i, bool in_class, std::string& dst) {
    const size_t n = p_.size();
    if (i + 1 >= n) {
      emit_to(dst, p_.substr(i), i);  // PCRE2 reports the trailing backslash
      return n;
    }
    char d = p_[i + 1];
    switch (d) {
      case 'Q': {
        size_t e = p_.find("\\E", i + 2);
        e = e == std::string_view::npos ? n : e + 2;
        emit_to(dst, p_.substr(i, e - i), i);
        return e;
      }
      case 'u':
      case 'U': {
        if (auto cp = code_point_escape(i)) {
          emit_to(dst, cp->first, i);
          return cp->second;
        }
        break;
      }
      case 'w':
      case 'W':
        if (unicode_ && !in_class) {
          emit_to(dst, word_class(d == 'W'), i);
          return i + 2;
        }
        break;
      case 'b':
      case 'B':
        if (unicode_ && !in_class) {
          // A boundary is a change between word and non-word characters (the text's ends
          // count as non-word).
          std::string w = word_class(false);
          std::string s = d == 'b' ? "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))"
                                   : "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
          emit_to(dst, s, i);
          return i + 2;
        }
        break;
      case 'g':
      case 'k':
        if (!in_class) return refuse("back-references are not supported", i);
        break;
      case 'K':
        if (!in_class) return refuse("\\K is not supported", i);
        break;
      case 'c':
        // "\cX" is a control character: X is taken as it is, even "[" or "(".
        if (i + 2 < n) {
          emit_to(dst, p_.substr(i, 3), i);
          return i + 3;
        }
        break;
      default:
        if (!in_class && d >= '1' && d <= '9') {
          return refuse("back-references are not supported", i);
        }
        break;
    }
    // The escaped character whole, so that a multi-byte one is never split.
    size_t len = std::min(1 + sequence_length(static_cast<unsigned char>(d)), n - i);
    if (!unicode_ && !in_class && static_cast<unsigned char>(d) >= 0x80) {
      emit("(?-i:", i);  // as for unescaped non-ASCII literals in ASCII mode
      emit(p_.substr(i + 1, len - 1), i);
      emit(")", i);
      return i + len;
    }
    emit_to(dst, p_.substr(i, len), i);
    return i + len;
  }

  // A character class at i (p_[i] == '['); returns the index after it.
  size_t char_class(size_t i) {
    const size_t n = p_.size();
    size_t j = i + 1;
    bool negated = false;
    if (j < n && p_[j] == '^') {
      negated = true;
      ++j;
    }
    std::string body;
    bool has_non_word = false;
    bool first = true;
    while (j < n) {
      char c = p_[j];
      if (c == ']' && !first) break;
      first = false;
      if (c == '[' && j + 1 < n && p_[j + 1] == ':') {
        size_t e = p_.find(":]", j + 2);
        if (e == std::string_view::npos) {
          body += c;
          ++j;
          continue;
        }
        std::string_view posix = p_.substr(j, e + 2 - j);
        if (unicode_ && posix == "[:word:]") {
          body += kWordSet;
        } else if (unicode_ && posix == "[:^word:]") {
          has_non_word = true;
        } else {
          body += posix;
        }
        j = e + 2;
      } else if (c == '\\' && j + 1 < n) {
        char d = p_[j + 1];
        if (unicode_ && d == 'w') {
          body += kWordSet;
          j += 2;
        } else if (unicode_ && d == 'W') {
          has_non_word = true;
          j += 2;
        } else {
          // Escapes inside a class cannot be refused constructs; errors here are impossible.
          auto r = escape(j, /*in_class=*/true, body);
          j = r ? *r : j + 2;
        }
      } else {
        body += c;
        ++j;
      }
    }
    if (j >= n) {
      // Unterminated: hand the text to PCRE2 unchanged so that it reports the error.
      emit(p_.substr(i), i);
      return n;
    }
    ++j;  // the closing bracket
    if (!has_non_word) {
      std::string s = negated ? "[^" : "[";
      s += body;
      s += ']';
      if (!unicode_ && ascii_caseless_only(body)) s = "(?-i:" + s + ")";
      emit(s, i);
      return j;
    }
    // "\W" cannot be written inside a PCRE2 class in terms of the word set, so the class
    // becomes a union (or, negated, an intersection through a look-ahead of our own).
    if (!body.empty() && body[0] == '^') body.insert(0, 1, '\\');
    std::string s;
    if (!negated) {
      s = body.empty() ? word_class(true) : "(?:[" + body + "]|" + word_class(true) + ")";
    } else {
      s = body.empty() ? word_class(false) : "(?:(?![" + body + "])" + word_class(false) + ")";
    }
    emit(s, i);
    return j;
  }

  // In ASCII mode a class of non-ASCII characters alone must not fold case either; a class
  // that also holds ASCII letters keeps PCRE2's folding.
  static bool ascii_caseless_only(std::string_view body) {
    bool non_ascii = false;
    for (char c : body) {
      if (static_cast<unsigned char>(c) >= 0x80) non_ascii = true;
      if (is_ascii_letter(c)) return false;
    }
    return non_ascii;
  }

  // A "(" at i: refuses the unsupported group kinds and tracks inline verbose flags.
  Result<size_t> group(size_t i) {
    std::string_view rest = p_.substr(i);
    auto starts = [&](std::string_view s) { return rest.substr(0, s.size()) == s; };
    if (starts("(?=") || starts("(?!") || starts("(?<=") || starts("(?<!") || starts("(?*") ||
        starts("(?<*")) {
      return refuse("look-around, including look-ahead and look-behind, is not supported", i);
    }
    if (starts("(*") && !starts("(*atomic:")) {
      static constexpr std::string_view kLookAround[] = {
          "(*pla:",          "(*plb:",          "(*nla:",
          "(*nlb:",          "(*napla:",        "(*naplb:",
          "(*positive_look", "(*negative_look", "(*non_atomic_positive_look"};
      for (std::string_view v : kLookAround) {
        if (starts(v)) {
          return refuse("look-around, including look-ahead and look-behind, is not supported", i);
        }
      }
      if (rest.size() > 2 && (is_ascii_letter(rest[2]) || rest[2] == ':')) {
        return refuse("backtracking verbs and pattern-start options are not supported", i);
      }
    }
    if (starts("(?P=")) return refuse("back-references are not supported", i);
    if (starts("(?P>") || starts("(?&") || starts("(?R")) {
      return refuse("recursion and subroutine calls are not supported", i);
    }
    if (rest.size() > 2 && rest[1] == '?' &&
        (is_ascii_digit(rest[2]) ||
         ((rest[2] == '+' || rest[2] == '-') && rest.size() > 3 && is_ascii_digit(rest[3])))) {
      return refuse("recursion and subroutine calls are not supported", i);
    }
    if (starts("(?(")) return refuse("conditional groups are not supported", i);
    if (starts("(?C")) return refuse("callouts are not supported", i);
    if (starts("(?#")) {
      // A comment group runs to the next ")" and is copied as it is.
      size_t e = p_.find(')', i);
      e = e == std::string_view::npos ? p_.size() : e + 1;
      emit(p_.substr(i, e - i), i);
      return e;
    }
    if (starts("(?")) {
      // Inline option letters: only "x" (and "xx") matters here, for "#" comments. "(?x)"
      // holds to the end of the enclosing group, "(?x:...)" inside its own group only; "-"
      // turns the letters after it off and "^" resets the options first.
      size_t j = i + 2;
      bool on = true;
      bool extended = extended_;
      while (j < p_.size() && (is_ascii_letter(p_[j]) || p_[j] == '-' || p_[j] == '^')) {
        if (p_[j] == '-') on = false;
        if (p_[j] == '^') extended = false;
        if (p_[j] == 'x') extended = on;
        ++j;
      }
      if (j < p_.size() && p_[j] == ')' && j > i + 2) {
        // Options for the rest of the enclosing group: no group of its own.
        extended_ = extended;
        emit(p_.substr(i, j + 1 - i), i);
        return j + 1;
      }
      scopes_.push_back(extended_);
      if (j < p_.size() && p_[j] == ':') extended_ = extended;
      emit(p_.substr(i, 1), i);
      return i + 1;
    }
    scopes_.push_back(extended_);
    emit(p_.substr(i, 1), i);
    return i + 1;
  }

  std::string_view p_;
  bool unicode_;
  bool extended_;
  std::vector<bool> scopes_;  // the "x" option outside each open group
  std::string out_;
  std::vector<size_t> src_;
};

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return "regular expression error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// Per-thread match configuration (the limits and the JIT stack) and the match data of
// single-shot searches, which only need the whole match. Each is in use during one pcre2_match
// call only, so nested use on one thread (a Matcher loop running another pattern) is safe.
struct ThreadScratch {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_data* whole_match = nullptr;
  // The settings last made in the context (0: none yet).
  uint32_t limit = 0;
  uint64_t heap_kib = 0;
  PCRE2_SIZE offset_limit = PCRE2_UNSET;

  ThreadScratch() {
    context = pcre2_match_context_create(nullptr);
    if (!context) return;
    jit_stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (jit_stack) pcre2_jit_stack_assign(context, nullptr, jit_stack);
    whole_match = pcre2_match_data_create(1, nullptr);
  }
  ~ThreadScratch() {
    if (whole_match) pcre2_match_data_free(whole_match);
    if (jit_stack) pcre2_jit_stack_free(jit_stack);
    if (context) pcre2_match_context_free(context);
  }
  ThreadScratch(const ThreadScratch&) = delete;
  ThreadScratch& operator=(const ThreadScratch&) = delete;
};

ThreadScratch& thread_scratch() {
  thread_local ThreadScratch scratch;
  return scratch;
}

const PCRE2_SPTR8 kEmpty = reinterpret_cast<PCRE2_SPTR8>("");

PCRE2_SPTR8 subject(std::string_view text) {
  return text.data() ? reinterpret_cast<PCRE2_SPTR8>(text.data()) : kEmpty;
}

}  // namespace

MatchBudget::MatchBudget(uint64_t positions, Use use)
    : left_(add(kCallBudget, times(kBudgetPerPosition, positions))),
      shared_(use == Use::kShared),
      next_check_(left_.load(std::memory_order_relaxed) - kCheckEvery) {}

// A task's budget never checks for signals (tasks run on pool threads): next_check_ stays 0.
MatchBudget::MatchBudget(MatchBudget& pool)
    : left_(0), shared_(false), pool_(&pool), next_check_(0) {}

MatchBudget::~MatchBudget() {
  if (pool_) pool_->give_back(left_.load(std::memory_order_relaxed));
}

uint64_t MatchBudget::draw(uint64_t want, uint64_t need) {
  uint64_t l = left_.load(std::memory_order_relaxed);
  uint64_t got;
  do {
    got = std::min(l, want);
    if (got < need || got == 0) return 0;
  } while (!left_.compare_exchange_weak(l, l - got, std::memory_order_relaxed));
  return got;
}

MatchBudget::Taken MatchBudget::take_slowly(uint64_t n) {
  uint64_t l = left_.load(std::memory_order_relaxed);
  if (shared_) return draw(n, n) == n || n == 0 ? Taken::kYes : Taken::kSpent;
  if (pool_) {
    // What this run needs beyond what is here, and a slice more for the runs after it.
    const uint64_t need = n - std::min(n, l);
    l += pool_->draw(add(need, kSlice), need);
    if (l < n) return Taken::kSpent;
    left_.store(l - n, std::memory_order_relaxed);
    return Taken::kYes;
  }
  if (l <= next_check_) {
    next_check_ = l > kCheckEvery ? l - kCheckEvery : 0;
    if (interrupt_.stop()) return Taken::kInterrupted;
  }
  if (l < n) return Taken::kSpent;
  left_.store(l - n, std::memory_order_relaxed);
  return Taken::kYes;
}

struct RegexCode {
  std::string pattern;
  uint32_t flags = 0;
  pcre2_code* code = nullptr;
  bool jit = false;
  size_t groups = 0;

  RegexCode() = default;
  RegexCode(const RegexCode&) = delete;
  RegexCode& operator=(const RegexCode&) = delete;
  ~RegexCode() {
    if (code) pcre2_code_free(code);
  }
};

namespace {

bool is_limit(int rc) { return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT; }

// One search's view of its pattern, text, match data, thread settings and budget, and the
// large JIT stack of a walk that needed one (owned by the caller, released through PCRE2).
struct Search {
  const RegexCode& c;
  std::string_view text;
  pcre2_match_data* data;
  const PCRE2_SIZE* ovector;  // data's
  ThreadScratch& scratch;
  MatchBudget& budget;
  void*& big_stack;  // a pcre2_jit_stack
  bool& big_stack_failed;

  pcre2_jit_stack* big() {
    if (!big_stack && !big_stack_failed) {
      const size_t want = std::min(kJitStackCeiling, kJitStackMax + kJitStackPerByte * text.size());
      big_stack = pcre2_jit_stack_create(kJitStackStart, want, nullptr);
      big_stack_failed = big_stack == nullptr;
    }
    return static_cast<pcre2_jit_stack*>(big_stack);
  }
};

// Pays `steps` from the budget for a run about to start: 0, PCRE2_ERROR_MATCHLIMIT when the
// budget cannot, or kInterrupted when a signal handler raised.
inline int pay(Search& s, uint64_t steps) {
  switch (s.budget.take(steps)) {
    case MatchBudget::Taken::kYes:
      return 0;
    case MatchBudget::Taken::kSpent:
      return PCRE2_ERROR_MATCHLIMIT;
    case MatchBudget::Taken::kInterrupted:
      break;
  }
  return kInterrupted;
}

// Runs the engine once from `start` with `limit` steps for each start position, trying
// positions up to `last` only (PCRE2_UNSET: to the end); `cost` is what the caller paid for the
// run, and a run the JIT stack cannot hold is paid again for each further try. Returns the
// PCRE2 result code (> 0 match, 0 match with a small ovector, PCRE2_ERROR_NOMATCH, or another
// error). Patterns are compiled for possibly invalid UTF-8 (an invalid sequence never
// matches), so no call validates the whole text.
int run_match(Search& s, size_t start, uint32_t options, uint32_t limit, PCRE2_SIZE last,
              uint64_t cost) {
  ThreadScratch& scratch = s.scratch;
  pcre2_match_context* ctx = scratch.context;
  if (!ctx) return PCRE2_ERROR_NOMEMORY;
  // The context keeps its settings between calls; most calls change none of them.
  if (scratch.limit != limit) {
    pcre2_set_match_limit(ctx, limit);
    pcre2_set_depth_limit(ctx, limit);
    scratch.limit = limit;
  }
  const std::string_view text = s.text;
  const uint64_t heap_kib = std::min<uint64_t>(
      std::max(kHeapLimitKib, kHeapBytesPerByte * static_cast<uint64_t>(text.size()) / 1024),
      UINT32_MAX);
  if (scratch.heap_kib != heap_kib) {
    pcre2_set_heap_limit(ctx, static_cast<uint32_t>(heap_kib));
    scratch.heap_kib = heap_kib;
  }
  if (scratch.offset_limit != last) {
    pcre2_set_offset_limit(ctx, last);
    scratch.offset_limit = last;
  }
  const RegexCode& c = s.c;
  pcre2_match_data* data = s.data;
  int rc;
  // JIT code serves unanchored calls; anchoring options at match time need the interpreter.
  if (c.jit && (options & (PCRE2_ANCHORED | PCRE2_ENDANCHORED)) == 0) {
    rc = pcre2_jit_match(c.code, subject(text), text.size(), start, options, data, ctx);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      if (pcre2_jit_stack* big = s.big()) {
        if (int paid = pay(s, cost); paid != 0) return paid;
        pcre2_jit_stack_assign(ctx, nullptr, big);
        rc = pcre2_jit_match(c.code, subject(text), text.size(), start, options, data, ctx);
        pcre2_jit_stack_assign(ctx, nullptr, scratch.jit_stack);
      }
    }
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      if (int paid = pay(s, cost); paid != 0) return paid;
      rc =
          pcre2_match(c.code, subject(text), text.size(), start, options | PCRE2_NO_JIT, data, ctx);
    }
  } else {
    rc = pcre2_match(c.code, subject(text), text.size(), start, options, data, ctx);
  }
  return rc;
}

// The next start position after p, as PCRE2's own search advances: past one byte, then past
// any continuation bytes.
size_t next_start(std::string_view text, size_t p) {
  ++p;
  while (p < text.size() && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) ++p;
  return p;
}

// A match that may start at p only, after a first try that was not enough: doubling limits
// from `limit`, each paid in full. Returns the PCRE2 result code, and in `enough` the limit
// that was; PCRE2_ERROR_MATCHLIMIT once the budget is spent or the position needs more than one
// run may take.
[[gnu::noinline]] int escalate(Search& s, size_t p, uint32_t options, uint64_t limit,
                               uint64_t& enough) {
  while (true) {
    // A run that would leave too little for the next one gets all that is left.
    const uint64_t left = s.budget.left();
    const uint64_t allowed = std::min(left / 3 < limit ? left : limit, kRunLimitMax);
    if (allowed == 0) return PCRE2_ERROR_MATCHLIMIT;
    if (int rc = pay(s, allowed); rc != 0) return rc;
    const int rc = run_match(s, p, options, static_cast<uint32_t>(allowed), /*last=*/p, allowed);
    if (!is_limit(rc)) {
      enough = allowed;
      return rc;
    }
    if (allowed == left || allowed == kRunLimitMax) return PCRE2_ERROR_MATCHLIMIT;
    limit *= 2;
  }
}

// The search below, from `pos` on with a window of `window` positions; `failed_last` and
// `failed_paid` describe the first window that hit the limit, if one did (failed_paid > 0).
[[gnu::noinline]] int search_on(Search& s, size_t pos, uint32_t options, uint64_t window,
                                size_t failed_last, uint64_t failed_paid) {
  const size_t n = s.text.size();
  const bool anchored = (options & PCRE2_ANCHORED) != 0;
  // The limit the last position that needed more than kAttemptLimit was given: the next such
  // position starts from half of it, so that a pattern that needs a few hundred steps at every
  // position is not run with every limit from the smallest up at each of them, while one
  // position that needed a great deal does not make the next ones pay as much.
  uint64_t hot = 0;
  while (true) {
    // Start positions pos..last, paid kAttemptLimit each; a window the budget cannot pay for
    // whole is cut to what it can.
    const uint64_t rest = uint64_t{n - pos} + 1;
    uint64_t w = std::min(window, rest);
    if (w * kAttemptLimit > s.budget.left()) w = s.budget.left() / kAttemptLimit;
    if (w == 0) return PCRE2_ERROR_MATCHLIMIT;
    const bool to_end = w == rest;
    const size_t last = pos + static_cast<size_t>(w) - 1;
    if (int rc = pay(s, w * kAttemptLimit); rc != 0) return rc;
    int rc = run_match(s, pos, options, kAttemptLimit, to_end && !anchored ? PCRE2_UNSET : last,
                       w * kAttemptLimit);
    bool escalated = false;
    if (is_limit(rc)) {
      if (w > 1) {
        // Some position of the window needs more: search it again from one position on.
        if (failed_paid == 0) {
          failed_last = last;
          failed_paid = w * kAttemptLimit;
        }
        window = 1;
        continue;
      }
      rc = escalate(s, pos, options, std::max<uint64_t>(2 * kAttemptLimit, hot / 2), hot);
      escalated = true;
    }
    if (rc == PCRE2_ERROR_NOMATCH) {
      if (to_end || anchored) return rc;
      pos = next_start(s.text, last);
      // Windows grow while positions take no more than the first try.
      window = escalated ? 1 : std::min(window * 2, kWindowMax);
      continue;
    }
    if (rc >= 0) {
      // Positions after the match's start were not tried, in this window or the first that
      // failed.
      const size_t found = s.ovector[0];
      uint64_t unused = found < last ? uint64_t{last - found} * kAttemptLimit : 0;
      if (failed_paid != 0 && found < failed_last) {
        unused += std::min<uint64_t>(uint64_t{failed_last - found} * kAttemptLimit, failed_paid);
      }
      if (unused != 0) s.budget.give_back(unused);
    }
    return rc;
  }
}

// The leftmost match starting at or after `start` (only at `start` with PCRE2_ANCHORED), paid
// from the budget. Returns the PCRE2 result code. The first window, where nearly every search
// ends, is run here; the rest of the search is search_on's.
int search(Search& s, size_t start, uint32_t options) {
  if (options & PCRE2_ANCHORED) return search_on(s, start, options, 1, 0, 0);
  const uint64_t rest = uint64_t{s.text.size() - start} + 1;
  const uint64_t w = std::min(rest, kWindowStart);
  if (!s.budget.take_quickly(w * kAttemptLimit)) {
    return search_on(s, start, options, kWindowStart, 0, 0);
  }
  const size_t last = start + static_cast<size_t>(w) - 1;
  const bool to_end = w == rest;
  const int rc =
      run_match(s, start, options, kAttemptLimit, to_end ? PCRE2_UNSET : last, w * kAttemptLimit);
  if (rc >= 0) {
    const size_t found = s.ovector[0];
    if (found < last) s.budget.give_back(uint64_t{last - found} * kAttemptLimit);
    return rc;
  }
  if (rc == PCRE2_ERROR_NOMATCH) {
    if (to_end) return rc;
    return search_on(s, next_start(s.text, last), options, 2 * kWindowStart, 0, 0);
  }
  if (!is_limit(rc)) return rc;
  return search_on(s, start, options, 1, last, w * kAttemptLimit);
}

Error match_error(const RegexCode& c, int rc) {
  switch (rc) {
    case kInterrupted:
      return interrupted();
    case PCRE2_ERROR_MATCHLIMIT:
      return value_error("regex match limit exceeded: pattern '" + c.pattern +
                         "' backtracks too much on this text");
    case PCRE2_ERROR_DEPTHLIMIT:
      return value_error("regex depth limit exceeded: pattern '" + c.pattern +
                         "' nests too deeply on this text");
    case PCRE2_ERROR_HEAPLIMIT:
      return value_error("regex heap limit exceeded: pattern '" + c.pattern +
                         "' needs too much memory on this text");
    case PCRE2_ERROR_NOMEMORY:
      return memory_error("regex match failed: out of memory");
    default:
      break;
  }
  return value_error("regex match failed: " + pcre2_message(rc));
}

// One anchored or unanchored match from `start`, paid from `budget`; the span of group 0 or
// nullopt.
Result<std::optional<Span>> match_once(const RegexCode& c, std::string_view text, size_t start,
                                       uint32_t options, MatchBudget& budget) {
  if (start > text.size()) return std::optional<Span>{};
  if (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    return value_error("regex search start offset is inside a UTF-8 character");
  }
  ThreadScratch& scratch = thread_scratch();
  pcre2_match_data* md = scratch.whole_match;
  if (!md) return memory_error("out of memory for regex match data");
  void* big = nullptr;
  bool big_failed = false;
  Search s{c, text, md, pcre2_get_ovector_pointer(md), scratch, budget, big, big_failed};
  // With room for group 0 only, a match reports 0 ("ovector too small") and still sets it.
  const int rc = search(s, start, options);
  if (big) pcre2_jit_stack_free(static_cast<pcre2_jit_stack*>(big));
  if (rc == PCRE2_ERROR_NOMATCH) return std::optional<Span>{};
  if (rc < 0) return match_error(c, rc);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  return std::optional<Span>{Span{ov[0], ov[1]}};
}

Result<std::optional<Span>> match_once(const RegexCode& c, std::string_view text, size_t start,
                                       uint32_t options) {
  MatchBudget budget(MatchBudget::positions(text.size()));
  return match_once(c, text, start, options, budget);
}

Result<std::shared_ptr<const RegexCode>> compile_code(std::string_view pattern, uint32_t flags) {
  Translator tr(pattern, flags);
  auto translated = tr.run();
  if (!translated) return std::move(translated).error();

  // PCRE2_USE_OFFSET_LIMIT lets a retry be confined to one start position.
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C |
                     PCRE2_ALT_CIRCUMFLEX | PCRE2_USE_OFFSET_LIMIT;
  if ((flags & kAscii) == 0) options |= PCRE2_UCP;
  if (flags & kIgnoreCase) options |= PCRE2_CASELESS;
  if (flags & kMultiline) {
    options |= PCRE2_MULTILINE;
  } else {
    options |= PCRE2_DOLLAR_ENDONLY;
  }
  if (flags & kDotAll) options |= PCRE2_DOTALL;
  if (flags & kVerbose) options |= PCRE2_EXTENDED;

  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  if (!cctx) return memory_error("out of memory for regex compile context");
  pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
  int err = 0;
  PCRE2_SIZE err_offset = 0;
  const std::string& t = *translated;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR8>(t.data()), t.size(), options, &err,
                                   &err_offset, cctx);
  pcre2_compile_context_free(cctx);
  if (!code) {
    return value_error(pcre2_message(err) + " at offset " +
                       std::to_string(tr.source_offset(err_offset)));
  }
  auto rc = std::make_shared<RegexCode>();
  rc->code = code;  // owned from here on
  rc->pattern.assign(pattern);
  rc->flags = flags;

  size_t size = 0;
  pcre2_pattern_info(code, PCRE2_INFO_SIZE, &size);
  if (size > kMaxCompiledSize) {
    return value_error("Compiled regex exceeds size limit of " + std::to_string(kMaxCompiledSize) +
                       " bytes.");
  }
  uint32_t backrefs = 0;
  pcre2_pattern_info(code, PCRE2_INFO_BACKREFMAX, &backrefs);
  if (backrefs > 0) return value_error("back-references are not supported");
  // The wrapper inserts no callouts, so any callout the compiled pattern holds is the user's,
  // however it was spelled.
  int callouts = 0;
  pcre2_callout_enumerate(
      code, [](pcre2_callout_enumerate_block*, void* n) { return ++*static_cast<int*>(n), 0; },
      &callouts);
  if (callouts > 0) return value_error("callouts are not supported");
  uint32_t groups = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
  rc->groups = groups;
  // Without JIT (unsupported platform, no executable memory) the interpreter is used.
  rc->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  return std::shared_ptr<const RegexCode>(std::move(rc));
}

// The process-wide cache of the toolkit's own fixed patterns (user patterns belong to the
// objects that compiled them). Split into shards, each with its own lock, so that threads
// looking up different patterns rarely meet; each shard holds a bounded number of patterns and
// evicts the one inserted first when full. An evicted pattern stays valid for every handle
// still holding it.
constexpr size_t kCacheShards = 16;
constexpr size_t kShardCapacity = 16;

struct CacheShard {
  std::mutex mutex;
  absl::flat_hash_map<std::string, std::shared_ptr<const RegexCode>> map;
  std::deque<std::string> order;  // keys, oldest first
};

CacheShard& cache_shard(const std::string& key) {
  // Never destroyed: handles may outlive static destruction at exit.
  static CacheShard* shards = new CacheShard[kCacheShards];
  return shards[std::hash<std::string>{}(key) % kCacheShards];
}

// A replacement template, parsed once per call.
struct TemplatePart {
  std::string_view literal;
  size_t group = static_cast<size_t>(-1);  // -1: a literal part (or a missing group)
  bool is_group = false;
};

std::vector<TemplatePart> parse_template(const Regex& re, std::string_view t) {
  std::vector<TemplatePart> parts;
  size_t lit_start = 0;
  size_t i = 0;
  auto flush = [&](size_t end) {
    if (end > lit_start) parts.push_back({t.substr(lit_start, end - lit_start), 0, false});
  };
  auto group_of = [&](std::string_view name) -> size_t {
    bool digits = !name.empty();
    for (char c : name) digits = digits && is_ascii_digit(c);
    if (digits) {
      if (name.size() > 9) return static_cast<size_t>(-1);
      size_t v = 0;
      std::from_chars(name.data(), name.data() + name.size(), v);  // at most 9 digits: fits
      return v <= re.group_count() ? v : static_cast<size_t>(-1);
    }
    return re.group_index(name).value_or(static_cast<size_t>(-1));
  };
  while (i < t.size()) {
    if (t[i] != '$' || i + 1 >= t.size()) {
      ++i;
      continue;
    }
    char d = t[i + 1];
    if (d == '$') {
      flush(i + 1);  // keep one "$"
      i += 2;
      lit_start = i;
      continue;
    }
    if (d == '{') {
      size_t e = t.find('}', i + 2);
      if (e == std::string_view::npos || e == i + 2) {
        ++i;
        continue;
      }
      std::string_view name = t.substr(i + 2, e - i - 2);
      bool ok = true;
      for (char c : name) ok = ok && is_name_char(c);
      if (!ok) {
        ++i;
        continue;
      }
      flush(i);
      parts.push_back({{}, group_of(name), true});
      i = e + 1;
      lit_start = i;
      continue;
    }
    if (is_name_char(d)) {
      size_t e = i + 1;
      while (e < t.size() && is_name_char(t[e])) ++e;
      flush(i);
      parts.push_back({{}, group_of(t.substr(i + 1, e - i - 1)), true});
      i = e;
      lit_start = i;
      continue;
    }
    ++i;
  }
  flush(t.size());
  return parts;
}

Result<std::string> replace_impl(const Regex& re, std::string_view text,
                                 std::string_view replacement, bool all) {
  std::vector<TemplatePart> parts = parse_template(re, replacement);
  Matcher m(re, text);
  std::string out;
  size_t copied = 0;
  bool any = false;
  while (true) {
    Result<bool> more = m.next();
    if (!more) return std::move(more).error();
    if (!*more) break;
    if (!any) out.reserve(text.size() + 16);
    any = true;
    Span s = m.span();
    out.append(text.substr(copied, s.first - copied));
    for (const TemplatePart& p : parts) {
      if (!p.is_group) {
        out.append(p.literal);
      } else if (p.group != static_cast<size_t>(-1)) {
        out.append(m.str(p.group));
      }
    }
    copied = s.second;
    if (!all) break;
  }
  if (!any) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern, uint32_t flags) {
  flags &= kHonouredFlags;
  auto code = compile_code(pattern, flags);
  if (!code) return std::move(code).error();
  return Regex(std::move(code).value());
}

Result<Regex> Regex::cached(std::string_view pattern, uint32_t flags) {
  flags &= kHonouredFlags;
  std::string key;
  key.reserve(pattern.size() + 4);
  for (int b = 0; b < 4; ++b) key += static_cast<char>((flags >> (8 * b)) & 0xFF);
  key += pattern;
  CacheShard& shard = cache_shard(key);
  {
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto it = shard.map.find(key);
    if (it != shard.map.end()) return Regex(it->second);
  }
  // Compiled outside the lock; should two threads race, both compile and one copy is kept.
  auto code = compile_code(pattern, flags);
  if (!code) return std::move(code).error();
  std::lock_guard<std::mutex> lock(shard.mutex);
  auto [it, inserted] = shard.map.try_emplace(key, *code);
  if (!inserted) return Regex(it->second);
  shard.order.push_back(std::move(key));
  if (shard.order.size() > kShardCapacity) {
    shard.map.erase(shard.order.front());
    shard.order.pop_front();
  }
  return Regex(std::move(code).value());
}

const std::string& Regex::pattern() const { return code_->pattern; }
uint32_t Regex::flags() const { return code_->flags; }
size_t Regex::group_count() const { return code_->groups; }

std::optional<size_t> Regex::group_index(std::string_view name) const {
  std::string n(name);
  int rc = pcre2_substring_number_from_name(code_->code, reinterpret_cast<PCRE2_SPTR8>(n.c_str()));
  if (rc < 0) return std::nullopt;
  return static_cast<size_t>(rc);
}

Result<std::optional<Span>> Regex::find(std::string_view text, size_t start) const {
  return match_once(*code_, text, start, 0);
}

Result<bool> Regex::contains(std::string_view text) const {
  auto r = match_once(*code_, text, 0, 0);
  if (!r) return std::move(r).error();
  return r->has_value();
}

Result<bool> Regex::contains(std::string_view text, MatchBudget& budget) const {
  auto r = match_once(*code_, text, 0, 0, budget);
  if (!r) return std::move(r).error();
  return r->has_value();
}

Result<std::optional<Span>> Regex::match_prefix(std::string_view text) const {
  return match_once(*code_, text, 0, PCRE2_ANCHORED);
}

Result<bool> Regex::full_match(std::string_view text) const {
  auto r = match_once(*code_, text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
  if (!r) return std::move(r).error();
  return r->has_value();
}

Result<std::vector<Span>> Regex::find_all(std::string_view text) const {
  std::vector<Span> spans;
  auto walked = for_each_match(*this, text, [&](Span s) {
    spans.push_back(s);
    return true;
  });
  if (!walked) return std::move(walked).error();
  return spans;
}

Result<std::vector<Span>> Regex::split(std::string_view text) const {
  std::vector<Span> pieces;
  size_t prev = 0;
  auto walked = for_each_match(*this, text, [&](Span s) {
    pieces.push_back({prev, s.first});
    prev = s.second;
    return true;
  });
  if (!walked) return std::move(walked).error();
  pieces.push_back({prev, text.size()});
  return pieces;
}

Result<std::string> Regex::replace_all(std::string_view text, std::string_view replacement) const {
  return replace_impl(*this, text, replacement, true);
}

Result<std::string> Regex::replace_first(std::string_view text,
                                         std::string_view replacement) const {
  return replace_impl(*this, text, replacement, false);
}

Matcher::Matcher(const Regex& re, std::string_view text, MatchBudget* budget)
    : code_(re.code_.get()),
      text_(text),
      data_(pcre2_match_data_create_from_pattern(re.code_->code, nullptr)),
      // A walk with the caller's budget needs none of its own.
      own_budget_(budget ? 0 : MatchBudget::positions(text.size())),
      budget_(budget ? budget : &own_budget_),
      scratch_(&thread_scratch()) {}

Matcher::~Matcher() {
  if (data_) pcre2_match_data_free(static_cast<pcre2_match_data*>(data_));
  if (big_stack_) pcre2_jit_stack_free(static_cast<pcre2_jit_stack*>(big_stack_));
}

Result<bool> Matcher::next() {
  if (done_) return false;
  auto* md = static_cast<pcre2_match_data*>(data_);
  if (!md) {
    done_ = true;
    return memory_error("out of memory for regex match data");
  }
  started_ = true;
  const size_t n = text_.size();
  Search s{*code_,
           text_,
           md,
           pcre2_get_ovector_pointer(md),
           *static_cast<ThreadScratch*>(scratch_),
           *budget_,
           big_stack_,
           big_stack_failed_};
  while (true) {
    if (pos_ > n) {
      done_ = true;
      return false;
    }
    int rc = search(s, pos_, 0);
    if (rc == PCRE2_ERROR_NOMATCH) {
      done_ = true;
      return false;
    }
    if (rc < 0) {
      done_ = true;
      return match_error(*code_, rc);
    }
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    const size_t b = ov[0];
    const size_t e = ov[1];
    if (b == e && last_end_ && *last_end_ == e) {
      // An empty match right where the previous match ended is skipped: search again one
      // character further on.
      if (e >= n) {
        done_ = true;
        return false;
      }
      pos_ = e + sequence_length(static_cast<unsigned char>(text_[e]));
      continue;
    }
    last_end_ = e;
    pos_ = e;
    return true;
  }
}

std::optional<Span> Matcher::group(size_t i) const {
  if (!started_ || done_ || !data_) return std::nullopt;
  auto* md = static_cast<pcre2_match_data*>(data_);
  if (i >= pcre2_get_ovector_count(md)) return std::nullopt;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  if (ov[2 * i] == PCRE2_UNSET) return std::nullopt;
  return Span{ov[2 * i], ov[2 * i + 1]};
}

std::string_view Matcher::str(size_t i) const {
  auto g = group(i);
  if (!g) return {};
  return text_.substr(g->first, g->second - g->first);
}

}  // namespace mv::text
