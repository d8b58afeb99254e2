// Python classes and functions of the Treebank tokenizer: TreebankWordTokenizer,
// TreebankWordDetokenizer, word_tokenize and sent_tokenize.
#include "tokenize/treebank.hpp"

#include "py/frame/frame.hpp"
#include "py/tokenize/token_list.hpp"
#include "tokenize/mod.hpp"

namespace mv::py {

namespace {

namespace tk = mv::tokenize;

// Both classes are stateless; an instance is an empty record.
struct TreebankWordTokenizer {};
// Like the tokenizer record, this one carries no parameters, so init_default is its only
// constructor.
struct TreebankWordDetokenizer {};

// The CollectedTokens caster turns the result into a list of str. It uses the table of distinct
// tokens when there is one, and the views otherwise.
tk::CollectedTokens tokenize(const TreebankWordTokenizer&, std::string_view text) {
  return tk::treebank_tokens(text);
}

// The offsets are bytes into the UTF-8 encoding of `text`, not character indices.
tk::Spans span_tokenize(const TreebankWordTokenizer&, std::string_view text) {
  return tk::treebank_spans(text);
}

// The tokens arrive as views of the caller's str objects and are joined into one new string.
std::string detokenize(const TreebankWordDetokenizer&, std::vector<std::string_view> tokens) {
  return tk::treebank_detokenize(tokens);
}

// The language has no effect; it is only checked to be a str.
tk::CollectedTokens word_tokenize(std::string_view text, std::optional<std::string_view>,
                                  std::optional<bool> preserve_line) {
  // The GIL is released only for the C++ tokenization. It is held again once `unlocked` goes out
  // of scope at return, before the result is turned into Python objects.
  ReleaseGil unlocked;
  return tk::word_tokenize(text, preserve_line.value_or(false));
}

// The language argument is ignored here as well. The GIL is released for the split in the same
// way.
tk::Tokens sent_tokenize(std::string_view text, std::optional<std::string_view>) {
  ReleaseGil unlocked;
  return tk::sent_tokenize(text);
}
}  // namespace

// Registers a stateless class with tokenize and span_tokenize and no pickle hook.
PyObject* treebank_word_tokenizer_type() {
  return Class<TreebankWordTokenizer>("TreebankWordTokenizer",
                                      "`TreebankWordTokenizer` — Penn Treebank tokenization.")
      .init_default()
      .method<&tokenize>("tokenize", {{"text"}},
                         "Return the Treebank tokens of `text` as a list of str.")
      .method<&span_tokenize>(
          "span_tokenize", {{"text"}},
          "Return the (start, end) byte offsets of the Treebank tokens in the UTF-8 encoding "
          "of `text`.")
      .type();
}

// Registers a stateless class with detokenize as its only method.
PyObject* treebank_word_detokenizer_type() {
  return Class<TreebankWordDetokenizer>(
             "TreebankWordDetokenizer",
             "`TreebankWordDetokenizer` — detokenize Treebank tokens back to text.")
      .init_default()
      .method<&detokenize>("detokenize", {{"tokens"}},
                           "Join Treebank tokens back into text, attaching punctuation and "
                           "clitics to the preceding token.")
      .type();
}

// The "english" default only gives `language` a value; sent_tokenize ignores it.
const PyMethodDef* sent_tokenize_function() {
  return function<&sent_tokenize>(
      "sent_tokenize", {{"text"}, {"language", "\"english\""}},
      "`sent_tokenize` — simple sentence boundary detection.\n\n"
      "Splits on sentence-ending punctuation (. ! ?) followed by space.\n"
      "Full Punkt-trained implementation coming in a later phase.");
}

// preserve_line defaults to False, as in word_tokenize.
const PyMethodDef* word_tokenize_function() {
  return function<&word_tokenize>(
      "word_tokenize", {{"text"}, {"language", "\"english\""}, {"preserve_line", "False"}},
      "`word_tokenize` — word tokenization using Treebank rules.");
}

}  // namespace mv::py
