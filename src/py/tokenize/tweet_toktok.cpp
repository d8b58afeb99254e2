// Python classes of the tweet and Toktok tokenizers.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "py/frame/frame.hpp"
#include "tokenize/toktok.hpp"
#include "tokenize/tweet.hpp"

namespace mv::py {

namespace {

namespace tk = mv::tokenize;

// --- TweetTokenizer ------------------------------------------------------------------------

tk::TweetTokenizer make_tweet(std::optional<bool> preserve_case, std::optional<bool> reduce_len,
                              std::optional<bool> strip_handles) {
  // Defaults are: case kept, lengths not reduced, handles kept.
  return {preserve_case.value_or(true), reduce_len.value_or(false), strip_handles.value_or(false)};
}

// All spans are found first, so the list is created at its exact final length.
Result<StrList> tweet_tokenize(const tk::TweetTokenizer& self, std::string_view text) {
  MV_ASSIGN_OR_RETURN(std::vector<Span> spans, tk::tweet_spans(self, text));
  StrListBuilder out(text, spans.size());
  if (!out.ok()) return already_raised();
  // In the plain case every token is a slice of `text`, and tweet_transform is never called.
  const bool plain = self.preserve_case && !self.reduce_len;
  std::string buf;
  for (auto [a, b] : spans) {
    std::string_view tok = text.substr(a, b - a);
    // tweet_transform writes into `buf` when it returns true. `tok` then points into `buf` only
    // until the next token overwrites it.
    if (!plain && tk::tweet_transform(self, tok, buf)) tok = buf;
    // A failed str conversion stops the loop and returns the exception already set.
    if (!out.add(tok)) return already_raised();
  }
  return StrList{out.finish()};
}

// Pickling stores the three flags in make_tweet's order.
std::tuple<bool, bool, bool> tweet_args(const tk::TweetTokenizer& self) {
  return {self.preserve_case, self.reduce_len, self.strip_handles};
}

// With the defaults this gives "TweetTokenizer(preserve_case=True, reduce_len=False,
// strip_handles=False)".
std::string tweet_repr(const tk::TweetTokenizer& self) {
  return std::string("TweetTokenizer(preserve_case=") + py_bool(self.preserve_case) +
         ", reduce_len=" + py_bool(self.reduce_len) +
         ", strip_handles=" + py_bool(self.strip_handles) + ")";
}

// --- ToktokTokenizer -----------------------------------------------------------------------

Result<std::vector<std::string>> toktok_tokenize(const tk::ToktokTokenizer&, std::string_view text,
                                                 std::optional<bool> return_str) {
  // By default this returns the token list. With return_str the rewritten text comes back as the
  // only element, so the return type is the same either way.
  if (!return_str.value_or(false)) return tk::toktok_tokenize(text);
  MV_ASSIGN_OR_RETURN(std::string s, tk::toktok_text(text));
  return std::vector<std::string>{std::move(s)};
}

}  // namespace

// Registers the constructor with three flag defaults, tokenize, pickling and repr.
PyObject* tweet_tokenizer_type() {
  using T = tk::TweetTokenizer;
  return Class<T>("TweetTokenizer",
                  "Tokenize social-media text: URLs, e-mail addresses, numbers, hashtags, "
                  "@-mentions, words and text emoticons.\n\n"
                  "``preserve_case`` False lowercases the tokens; ``reduce_len`` cuts runs of "
                  "more than three equal characters to three; ``strip_handles`` drops "
                  "@-mentions.")
      .init<&make_tweet>(
          {{"preserve_case", "True"}, {"reduce_len", "False"}, {"strip_handles", "False"}})
      .method<&tweet_tokenize>("tokenize", {{"text"}}, "Return the tokens of `text`.")
      .pickle<&tweet_args>()
      .repr<&tweet_repr>()
      .type();
}

// A stateless class with no pickle hook and no repr. return_str is an argument of each tokenize
// call, not of the constructor.
PyObject* toktok_tokenizer_type() {
  using T = tk::ToktokTokenizer;
  return Class<T>("ToktokTokenizer",
                  "A multilingual rule-based tokenizer: ordered rewrites pad punctuation, "
                  "brackets, quotes, dashes and currency signs with spaces, then the text is "
                  "split at whitespace.")
      .init_default()
      .method<&toktok_tokenize>("tokenize", {{"text"}, {"return_str", "False"}},
                                "Return the tokens of `text`; with ``return_str`` a one-element "
                                "list holding the rewritten text.")
      .type();
}

}  // namespace mv::py
