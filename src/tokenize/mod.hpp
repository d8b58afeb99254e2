// The module-level convenience tokenizers: word tokenization with the Treebank scanner (over
// the whole text or line by line) and a simple punctuation-and-space sentence splitter.
//
//   word_tokenize("A b.\nC d.", false) => ["A", "b.", "C", "d", "."]
//   word_tokenize("A b.\nC d.", true)  => ["A", "b", ".", "C", "d", "."]
//   sent_tokenize("Hi!  You? Yes. ")   => ["Hi!", " You?", "Yes. "]
#pragma once

#include <cstring>
#include <string_view>

#include "base/interrupt.hpp"
#include "tokenize/treebank.hpp"

namespace mv::tokenize {

// Returns the Treebank tokens of text (views for a short text, interned for a long one). With
// preserve_line, each line (cut at "\n", dropping a "\r" before it) gets its own final-period
// step.
//   word_tokenize("Don't stop.", false) => ["Do", "n't", "stop", "."]
CollectedTokens word_tokenize(std::string_view text, bool preserve_line);

// Returns the sentences of text (views into text), split after ".", "!" or "?" followed by a
// space, that one space dropped; nothing is trimmed and "" gives [].
//   sent_tokenize("It is. Done.") => ["It is.", "Done."]
Tokens sent_tokenize(std::string_view text);

// Calls fn(sentence) for each sentence sent_tokenize(text) would return, in order, without
// collecting them; fn returns false to stop the walk. Returns false when the walk stopped
// early: fn said so, or Ctrl-C stopped it through the interrupt check, if one is given.
//   for_each_sentence("It is. Done.", nullptr, fn) calls fn("It is."), fn("Done.")
template <class Fn>
[[nodiscard]] bool for_each_sentence(std::string_view text, InterruptCheck* interrupt, Fn&& fn) {
  const char* const base = text.data();
  const size_t n = text.size();
  size_t start = 0;
  // Candidates are the spaces at offsets 1 .. n - 2 (a space that is the text's last byte
  // never splits).
  size_t o = 1;
  while (n >= 2 && o + 1 < n) {
    if (interrupt && interrupt->stop()) return false;
    const void* hit = std::memchr(base + o, ' ', n - 1 - o);
    if (!hit) break;
    o = static_cast<size_t>(static_cast<const char*>(hit) - base);
    const char before = base[o - 1];
    if (before == '.' || before == '!' || before == '?') {
      if (!fn(text.substr(start, o - start))) return false;
      start = o + 1;
    }
    ++o;
  }
  return start >= n || fn(text.substr(start));
}

}  // namespace mv::tokenize
