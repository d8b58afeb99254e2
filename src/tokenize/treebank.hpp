// The Treebank word scanner and its inverse: a hand-written, single-pass byte scanner that
// separates punctuation, brackets, ellipses, doubled quotes and dashes, English clitic
// contractions and a text-final period from words. Every special character is ASCII, so the
// scanner never decodes UTF-8; tokens are views into the input and spans are byte offsets.
//
//   treebank_tokens("They'll say I can't.")   => ["They", "'ll", "say", "I", "ca", "n't", "."]
//   treebank_spans("é, b.")                   => [(0, 2), (2, 3), (4, 5), (5, 6)]
//   treebank_detokenize({"I", "ca", "n't", "go", "!"}) => "I can't go!"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/interrupt.hpp"
#include "base/result.hpp"
#include "text/utf8.hpp"
#include "tokenize/sink.hpp"

namespace mv::tokenize {

// Calls sink(begin, end) for each Treebank token of text, then applies the final-period step
// to the last token. With an interrupt check, stops on Ctrl-C and returns false (the sink then
// holds part of the tokens); true otherwise. Instantiated for the sinks of sink.hpp.
//   treebank_scan("Mr. Smith left.", sink) => (0, 3), (4, 9), (10, 14), (14, 15)
template <class Sink>
[[nodiscard]] bool treebank_scan(std::string_view text, Sink& sink,
                                 InterruptCheck* interrupt = nullptr);

// Returns the byte spans of the Treebank tokens of text.
//   treebank_spans("a, b") => [(0, 1), (1, 2), (3, 4)]
Spans treebank_spans(std::string_view text);

// Returns the Treebank tokens of text: views for a short text, interned for a long one.
//   treebank_tokens("Wait...what?") => ["Wait", "...", "what", "?"]
CollectedTokens treebank_tokens(std::string_view text);

// Returns the tokens joined by single spaces, except before closing punctuation, brackets,
// doubled quotes, "n't" and apostrophe clitics.
//   treebank_detokenize({"He", "said", "``", "no", "''"}) => "He said`` no''"
std::string treebank_detokenize(const std::vector<std::string_view>& tokens);

}  // namespace mv::tokenize
