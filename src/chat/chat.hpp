// Pattern-matching chat responder: the first pattern found in the input picks the answer, one
// of its responses chosen at random.
//
//   Chat c = *make_chat({{"hello", {"Hi!"}}});
//   c.respond("well hello there")   // => "Hi!"
//   c.converse("bye")               // => ("I don't understand.", -1)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "text/regex.hpp"

namespace mv::chat {

inline constexpr std::string_view kNoMatch = "I don't understand.";

class Chat {
 public:
  struct Pair {
    text::Regex pattern;
    std::vector<std::string> responses;
  };

  // Returns the responder for (pattern, responses) pairs, compiled in order; the first pattern
  // the engine refuses gives ValueError "Invalid regex: <engine message>".
  //   make_chat({{"(", {"x"}}}) => ValueError "Invalid regex: missing closing parenthesis ..."
  static Result<Chat> make(
      const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& pairs);

  // Returns a response of the first pair whose pattern occurs in text, with the index of that
  // pair, or (kNoMatch, -1). A pair without responses that matches is a ValueError. All the
  // searches of one call share one match budget (the "match limit" ValueError when spent).
  Result<std::pair<std::string, int64_t>> converse(std::string_view text) const;

  const std::vector<Pair>& pairs() const { return pairs_; }

 private:
  std::vector<Pair> pairs_;
};

// Returns a uniform draw from [0, n) from the calling thread's generator, which is seeded from
// the operating system's entropy on first use.
size_t random_index(size_t n);

}  // namespace mv::chat
