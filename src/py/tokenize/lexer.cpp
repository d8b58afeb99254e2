// Python function of the DFA word lexer.
#include "tokenize/lexer.hpp"

#include "py/frame/frame.hpp"

namespace mv::py {

// The lexer is fast enough that releasing the interpreter lock would cost more than it frees;
// the tokens stay views into the argument until the frame turns them into str objects.
const PyMethodDef* veltra_word_tokenize_function() {
  return function<&mv::tokenize::veltra_word_tokenize>(
      "veltra_word_tokenize", {{"text"}},
      "Fast word tokenizer built on a DFA lexer.\n\n"
      "Splits `text` into word tokens in one pass of a table-driven automaton over its UTF-8 "
      "bytes, without regular expressions or sentence splitting. Words may contain apostrophes "
      "and hyphens between word characters; clitics, runs of sentence punctuation, \"--\", "
      "brackets and every other character become tokens of their own. Only TAB, LF, FF and "
      "SPACE are dropped, so joining the tokens gives `text` without them.");
}

}  // namespace mv::py
