// The DFA word lexer: a fast word tokenizer that splits text in one pass of a table-driven
// automaton over its UTF-8 bytes. No regular expression runs and no text is rewritten: every
// token is a view into the input, and only TAB, LF, FF and SPACE are ever dropped.
//
//   veltra_word_tokenize("I can't go; it's John's e-mail.")
//     => ["I", "can't", "go", ";", "it's", "John's", "e-mail", "."]
#pragma once

#include <string_view>
#include <vector>

namespace mv::tokenize {

// Returns the word tokens of text, in text order, as views into text.
//
// Word characters are ASCII letters and digits and U+00C0..U+00FF; a word is a run of them that
// an apostrophe or hyphen joins to the next run ("rock'n'roll", "e-mail"). Runs of "!,.:;?" are
// one token, "--" is one token, the clitics "'s 'd 'm 'll 're 've 'em" are tokens of their own
// after a space, and every other character (brackets, symbols, CR, other non-ASCII characters)
// is a token by itself. Joining the tokens gives text without its TAB, LF, FF and SPACE bytes,
// for any input, valid UTF-8 or not.
//
//   veltra_word_tokenize("Wait... What?!")  => ["Wait", "...", "What", "?!"]
//   veltra_word_tokenize("students' books") => ["students", "'", "books"]
//   veltra_word_tokenize("Łódź")            => ["Ł", "ód", "ź"]
std::vector<std::string_view> veltra_word_tokenize(std::string_view text);

}  // namespace mv::tokenize
