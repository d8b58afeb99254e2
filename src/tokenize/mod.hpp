// The module-level convenience tokenizers: word tokenization with the Treebank scanner (over
// the whole text or line by line) and a simple punctuation-and-space sentence splitter.
//
//   word_tokenize("A b.\nC d.", false) => ["A", "b.", "C", "d", "."]
//   word_tokenize("A b.\nC d.", true)  => ["A", "b", ".", "C", "d", "."]
//   sent_tokenize("Hi!  You? Yes. ")   => ["Hi!", " You?", "Yes. "]
#pragma once

#include <string_view>

#include "tokenize/treebank.hpp"

namespace mv::tokenize {

// Returns the Treebank tokens of text (views into text). With preserve_line, each line (cut at
// "\n", dropping a "\r" before it) gets its own final-period step.
//   word_tokenize("Don't stop.", false) => ["Do", "n't", "stop", "."]
Tokens word_tokenize(std::string_view text, bool preserve_line);

// Appends the same tokens as word_tokenize(text, preserve_line) to out.
void word_tokenize_into(std::string_view text, bool preserve_line, Tokens& out);
void word_tokenize_into(std::string_view text, bool preserve_line, TokenInterner& out);

// Returns the sentences of text (views into text), split after ".", "!" or "?" followed by a
// space, that one space dropped; nothing is trimmed and "" gives [].
//   sent_tokenize("It is. Done.") => ["It is.", "Done."]
Tokens sent_tokenize(std::string_view text);

}  // namespace mv::tokenize
