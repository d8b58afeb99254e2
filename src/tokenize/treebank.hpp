// The Treebank word scanner and its inverse: a hand-written, single-pass byte scanner that
// separates punctuation, brackets, ellipses, doubled quotes and dashes, English clitic
// contractions and a text-final period from words. Every special character is ASCII, so the
// scanner never decodes UTF-8; tokens are views into the input and spans are byte offsets.
//
//   treebank_tokenize("They'll say I can't.") => ["They", "'ll", "say", "I", "ca", "n't", "."]
//   treebank_spans("é, b.")                   => [(0, 2), (2, 3), (4, 5), (5, 6)]
//   treebank_detokenize({"I", "ca", "n't", "go", "!"}) => "I can't go!"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/interrupt.hpp"
#include "base/result.hpp"
#include "text/utf8.hpp"
#include "tokenize/token_table.hpp"

namespace mv::tokenize {

using Tokens = std::vector<std::string_view>;
using Spans = std::vector<Span>;

// Appends the Treebank tokens of text to out as views into text, then applies the final-period
// step to the last token appended (if any). Returns nothing; out grows by the token count.
//   treebank_tokenize_into("Mr. Smith left.", out) appends ["Mr.", "Smith", "left", "."]
void treebank_tokenize_into(std::string_view text, Tokens& out);
// The same tokens, added to an interner.
void treebank_tokenize_into(std::string_view text, TokenInterner& out);
// The same, for texts long enough to stop on Ctrl-C: interrupted() when it did (out then holds
// part of the tokens).
Result<void> treebank_tokenize_into(std::string_view text, TokenInterner& out,
                                    InterruptCheck& interrupt);

// Returns the Treebank tokens of text (views into text).
//   treebank_tokenize("Wait...what?") => ["Wait", "...", "what", "?"]
Tokens treebank_tokenize(std::string_view text);

// Returns the number of Treebank tokens of text.
//   treebank_count("Don't stop.") => 4
size_t treebank_count(std::string_view text);
// The same, stopping on Ctrl-C with interrupted().
Result<size_t> treebank_count(std::string_view text, InterruptCheck& interrupt);

// Returns the byte spans of the Treebank tokens of text.
//   treebank_spans("a, b") => [(0, 1), (1, 2), (3, 4)]
Spans treebank_spans(std::string_view text);

// Returns the tokens joined by single spaces, except before closing punctuation, brackets,
// doubled quotes, "n't" and apostrophe clitics.
//   treebank_detokenize({"He", "said", "``", "no", "''"}) => "He said`` no''"
std::string treebank_detokenize(const std::vector<std::string_view>& tokens);

}  // namespace mv::tokenize
