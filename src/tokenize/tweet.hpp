// Tweet tokenizer: one fixed pattern for URLs, e-mail-like strings, numbers, hashtags and
// mentions, words with an inner apostrophe and text emoticons, then optional lowercasing,
// shortening of elongated runs and removal of @-handles.
//
//   tweet_tokenize({}, "@bob: Check https://x/y :-) #fun")
//     // => ["@bob", ":", "Check", "https://x/y", ":-)", "#fun"]
//   tweet_tokenize({.preserve_case = false}, "LOL :D")   // => ["lol", ":d"]
//   tweet_tokenize({.reduce_len = true}, "waaaaay")     // => ["waaay"]
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "text/utf8.hpp"

namespace mv::tokenize {

struct TweetTokenizer {
  bool preserve_case = true;
  bool reduce_len = false;
  bool strip_handles = false;
};

// Calls emit(span) for each match of the token pattern that survives handle stripping, in
// order. Returns a ValueError only if the pattern engine hits its match limit.
Result<std::vector<Span>> tweet_spans(const TweetTokenizer& t, std::string_view text);

// Returns a token transformed as the options say; `out` receives the new text and the return
// value says whether it differs from the token (false: use the token as it is).
//   reduce_len: "sooooo" => "sooo";   preserve_case false: ":D" => ":d"
bool tweet_transform(const TweetTokenizer& t, std::string_view token, std::string& out);

// Returns the tokens (spans turned into transformed strings).
Result<std::vector<std::string>> tweet_tokenize(const TweetTokenizer& t, std::string_view text);

}  // namespace mv::tokenize
