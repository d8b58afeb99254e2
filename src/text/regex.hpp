// Regular expressions: the one wrapper every component uses, over PCRE2 (8-bit, UTF, JIT).
//
// Syntax is Perl-style with Unicode classes by default. Flag bits carry the values of Python's
// `re` module: 2 case-insensitive, 8 multi-line anchors, 16 "." matches "\n", 64 verbose
// (whitespace and "#" comments ignored), 256 ASCII-only classes; other bits are ignored. "$"
// without multi-line matches only at the very end of the text; "\n" is the only line break.
// In Unicode mode "\w" is Alphabetic + marks + decimal digits + connector punctuation +
// Join_Control, so that Devanagari vowel signs and combining accents stay inside words, and "\W",
// "\b", "\B" follow it. "\u2018", "\u{201d}", "\U0001F600", "\x22" and "\x{..}" name code points.
// Back-references, look-around, recursion, conditionals and backtracking verbs are refused.
//
// Every call runs under one work budget for all its matches together (in proportion to the
// text's length) and a heap limit, so a pattern that backtracks exponentially fails quickly
// with a "match limit" ValueError instead of hanging the process, while one long match of an
// ordinary pattern (a group repeated millions of times) still succeeds. Every step the engine
// counts is paid from the budget; a caller that matches many texts or many patterns in one
// call (a tagger over a sentence, a chat over its pairs) passes one MatchBudget to all of them.
// A long call stops when a signal handler raises (Ctrl-C), between two engine runs. The engine
// counts backtracking, not characters read: a pattern that rereads the rest of the text from
// every start position without backtracking (an atomic or possessive group repeated before
// something that never follows, "(?:\w)*+\d") takes time that grows with the square of the
// text's length without spending much of the budget; such a call still stops on Ctrl-C
// between engine runs, which grow long on long texts.
//
// Texts are UTF-8; should one hold an invalid sequence, no match crosses or includes it.
//
// A Regex is a cheap handle to an immutable compiled pattern; copies share it and may be used
// from several threads at once (scratch space is per call). Offsets are byte offsets.
//
//   auto re = Regex::cached(R"(\w+)");        // Result<Regex>, from a small shared cache
//   re->find_all("é a")                       // => [(0, 2), (3, 4)]
//   Regex::compile("(")                       // => ValueError "missing closing parenthesis
//                                             //    at offset 1"
//   Regex::cached("(\\d),(\\d)")->replace_all("1,2,3", "$1;$2")  // => "1;2,3"
//
// Iterating over matches never reports an empty match that starts exactly where the previous
// match ended: "x*" over "axb" gives (0, 0), (1, 2), (3, 3).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/interrupt.hpp"
#include "base/result.hpp"
#include "text/utf8.hpp"

namespace mv::text {

// Flag bits, with the values of Python's `re` module.
enum RegexFlag : uint32_t {
  kIgnoreCase = 2,
  kMultiline = 8,
  kDotAll = 16,
  kVerbose = 64,
  kAscii = 256,
};

struct RegexCode;  // the compiled pattern (private)

// The work one call may do: 10^7 engine steps plus 100 for each start position the call may
// search. A text of n bytes has n + 1 start positions, counted once for every pattern run over
// it, so tokenizing 1 MB with one pattern may take 10^7 + 100 * (10^6 + 1) steps, and tagging
// words with three patterns counts each word's positions three times. Every engine run is
// paid for before it starts with the most it may take (its step limit for each position it may
// try), and the part a match leaves unused is paid back, so the steps taken never exceed the
// budget; the run that would is refused with the "match limit" ValueError.
//
// A budget belongs to one thread, which also checks it for Ctrl-C, unless it is made shared:
// then several threads may pay from it at once (a parallel batch) and none of them checks for
// signals. Each task of such a batch pays through a budget of its own drawn from the shared
// one, a slice at a time, so that the threads seldom meet.
//
//   MatchBudget budget(MatchBudget::positions(word.size()) * patterns.size());
//   for (const Regex& re : patterns) re.contains(word, budget);
//
//   MatchBudget batch(positions, MatchBudget::Use::kShared);
//   parallel_map(items, [&](const Item& item) { MatchBudget task(batch); ... });
class MatchBudget {
 public:
  enum class Use { kOneThread, kShared };

  explicit MatchBudget(uint64_t positions, Use use = Use::kOneThread);
  // A one-thread budget that draws from `pool` (a shared budget) as it needs and gives back
  // what it has not spent when it goes.
  explicit MatchBudget(MatchBudget& pool);
  ~MatchBudget();
  MatchBudget(const MatchBudget&) = delete;
  MatchBudget& operator=(const MatchBudget&) = delete;

  // The start positions of a text of `size` bytes: size + 1.
  static uint64_t positions(size_t size) { return uint64_t{size} + 1; }
  // Returns a + b, or the largest value when the sum does not fit (a bigger budget than any call
  // can spend is as good as the exact one).
  static uint64_t add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
  // Returns a * b, saturating the same way.
  static uint64_t times(uint64_t a, uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
  }

  // The steps still to spend.
  uint64_t left() const {
    const uint64_t own = left_.load(std::memory_order_relaxed);
    return pool_ ? add(own, pool_->left()) : own;
  }

  // The wrapper's accounting (callers only create budgets and pass them on).
  enum class Taken { kYes, kSpent, kInterrupted };
  // Takes n steps, or nothing when fewer are left (kSpent). Checks for signals each time the
  // call has spent another kCheckEvery steps (a one-thread budget only): kInterrupted, taking
  // nothing, when a signal handler raised (its exception is pending).
  Taken take(uint64_t n) { return take_quickly(n) ? Taken::kYes : take_slowly(n); }
  // Takes n steps when that needs no check, no coordination between threads and no draw from
  // the pool; false, taking nothing, otherwise (then take() decides).
  bool take_quickly(uint64_t n) {
    const uint64_t l = left_.load(std::memory_order_relaxed);
    if (shared_ || l <= next_check_ || l < n) return false;
    left_.store(l - n, std::memory_order_relaxed);
    return true;
  }
  // Gives back n steps taken but not used.
  void give_back(uint64_t n) {
    if (!shared_) {
      left_.store(left_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    } else if (n != 0) {
      left_.fetch_add(n, std::memory_order_relaxed);
    }
  }

 private:
  static constexpr uint64_t kCheckEvery = uint64_t{1} << 16;
  static constexpr uint64_t kSlice = uint64_t{1} << 16;  // drawn from a pool beyond the need
  Taken take_slowly(uint64_t n);
  // Takes up to `want` steps from a shared budget, and at least `need`: the steps taken, or 0.
  uint64_t draw(uint64_t want, uint64_t need);

  std::atomic<uint64_t> left_;
  const bool shared_;
  MatchBudget* pool_ = nullptr;
  uint64_t next_check_;  // signals are checked when left_ falls to this
  InterruptCheck interrupt_{1};
};

class Regex {
 public:
  // Returns the compiled pattern, or a ValueError whose message is the engine's description of
  // the problem (callers add their own prefix such as "bad regex '<p>': ").
  //   compile("a+")            => Regex
  //   compile("(a)\\1")        => ValueError "back-references are not supported at offset 3"
  static Result<Regex> compile(std::string_view pattern, uint32_t flags = 0);

  // Returns the pattern from the process-wide cache keyed by (pattern, flags), compiling and
  // inserting it on the first use. Failed compilations are not cached. Thread-safe. Meant for
  // the toolkit's own fixed patterns: the cache is small and evicts its oldest entries, so a
  // caller with a pattern of its own compiles it once and keeps the Regex.
  static Result<Regex> cached(std::string_view pattern, uint32_t flags = 0);

  // Returns the pattern text as given and the flag bits.
  const std::string& pattern() const;
  uint32_t flags() const;
  // Returns the number of capturing groups (group 0, the whole match, not counted).
  size_t group_count() const;
  // Returns the index of the named group, or nullopt when there is none of that name.
  std::optional<size_t> group_index(std::string_view name) const;

  // Returns the leftmost-first match starting at or after byte `start`, or nullopt (a ValueError
  // when `start` lies inside a character).
  //   Regex::cached("b+")->find("abba") => (1, 3)
  Result<std::optional<Span>> find(std::string_view text, size_t start = 0) const;
  // Returns true when the pattern matches anywhere in text (an unanchored search).
  //   Regex::cached("a")->contains("cat") => true
  Result<bool> contains(std::string_view text) const;
  // The same, paid from the caller's budget.
  Result<bool> contains(std::string_view text, MatchBudget& budget) const;
  // Returns the match that starts at byte 0, or nullopt.
  //   Regex::cached("ab|a")->match_prefix("abc") => (0, 2)
  Result<std::optional<Span>> match_prefix(std::string_view text) const;
  // Returns true when the pattern matches the whole text.
  //   Regex::cached("NN|VB")->full_match("NNS") => false
  Result<bool> full_match(std::string_view text) const;

  // Returns the spans of all matches in order (empty matches kept, by the rule above).
  //   Regex::cached("x*")->find_all("axb") => [(0, 0), (1, 2), (3, 3)]
  Result<std::vector<Span>> find_all(std::string_view text) const;
  // Returns the spans of the pieces between matches: before the first, between consecutive
  // matches and after the last, empty pieces included (n matches give n + 1 pieces).
  //   Regex::cached(",")->split(",a,,b") => [(0, 0), (1, 2), (3, 3), (4, 5)]
  Result<std::vector<Span>> split(std::string_view text) const;

  // Returns text with every match replaced by the expanded template: "$1" or "${1}" is group 1,
  // "$0" the whole match, "$name" / "${name}" a named group ("$name" takes the longest run of
  // letters, digits and "_"), "$$" a dollar sign; a group that did not take part, or does not
  // exist, expands to nothing; a "$" not followed by any of these stays as it is.
  //   Regex::cached("([!?])")->replace_all("Hi! Yes?", " $1 ") => "Hi ! Yes ? "
  Result<std::string> replace_all(std::string_view text, std::string_view replacement) const;
  // Returns text with only the first match replaced, as replace_all does.
  //   Regex::cached("(?i)(ing|s)$")->replace_first("RUNNING", "") => "RUNN"
  Result<std::string> replace_first(std::string_view text, std::string_view replacement) const;

 private:
  friend class Matcher;
  explicit Regex(std::shared_ptr<const RegexCode> code) : code_(std::move(code)) {}
  std::shared_ptr<const RegexCode> code_;
};

// Walks over the matches of one Regex in one text, left to right, with the capture groups of
// each. Holds its own scratch space; the Regex, the text and a budget passed in must outlive
// it, and it is used on the thread that made it. Without a budget it pays from its own, sized
// by the text.
//
//   Matcher m(re, "a1 b2");  // re = "([a-z])(\\d)"
//   while (true) {
//     Result<bool> more = m.next();
//     if (!more) return more.error();
//     if (!*more) break;
//     m.span();     // (0, 2), then (3, 5)
//     m.str(2);     // "1", then "2"
//   }
class Matcher {
 public:
  Matcher(const Regex& re, std::string_view text, MatchBudget* budget = nullptr);
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // Advances to the next match. Returns true when there is one, false at the end, or a
  // ValueError when a limit is hit.
  Result<bool> next();

  // The current match (valid after next() returned true).
  Span span() const { return group(0).value_or(Span{0, 0}); }
  // Returns the span of group i, or nullopt when it did not take part or does not exist.
  std::optional<Span> group(size_t i) const;
  // Returns the text of group i ("" when it did not take part).
  std::string_view str(size_t i = 0) const;

 private:
  const RegexCode* code_;
  std::string_view text_;
  void* data_;  // pcre2_match_data, released through PCRE2
  MatchBudget own_budget_;
  MatchBudget* budget_;        // one budget for the whole walk: own_budget_ or the caller's
  void* scratch_;              // the thread's match settings
  void* big_stack_ = nullptr;  // a JIT stack sized by the text, made on first need
  bool big_stack_failed_ = false;
  size_t pos_ = 0;
  bool started_ = false;
  bool done_ = false;
  std::optional<size_t> last_end_;
};

// Calls emit(span) for each match of re in text, in order, without collecting them; emit
// returns false to stop early. Returns true when every match was passed, false when emit
// stopped the walk, or the ValueError of a hit limit. Pays from `budget` when one is given.
//
//   for_each_match(re, "a1 b2", [](Span s) { ...; return true; })  // (0, 2), then (3, 5)
template <class Emit>
Result<bool> for_each_match(const Regex& re, std::string_view text, Emit&& emit,
                            MatchBudget* budget = nullptr) {
  Matcher m(re, text, budget);
  while (true) {
    Result<bool> more = m.next();
    if (!more) return std::move(more).error();
    if (!*more) return true;
    if (!emit(m.span())) return false;
  }
}

}  // namespace mv::text
