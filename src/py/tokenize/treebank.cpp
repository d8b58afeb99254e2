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
struct TreebankWordDetokenizer {};

StrList tokenize(const TreebankWordTokenizer&, std::string_view text) {
  if (text.size() < tk::kInternMinBytes) return {to_py(tk::treebank_tokenize(text))};
  tk::TokenInterner interner(text.size() / 5);
  tk::treebank_tokenize_into(text, interner);
  return {token_list(interner.finish())};
}

tk::Spans span_tokenize(const TreebankWordTokenizer&, std::string_view text) {
  return tk::treebank_spans(text);
}

std::string detokenize(const TreebankWordDetokenizer&, std::vector<std::string_view> tokens) {
  return tk::treebank_detokenize(tokens);
}

// The language has no effect; it is only checked to be a str.
StrList word_tokenize(std::string_view text, std::optional<std::string_view> language,
                      std::optional<bool> preserve_line) {
  (void)language;
  const bool by_line = preserve_line.value_or(false);
  if (text.size() < tk::kInternMinBytes) {
    tk::Tokens tokens;
    {
      ReleaseGil unlocked;
      tokens = tk::word_tokenize(text, by_line);
    }
    return {to_py(tokens)};
  }
  tk::TokenTable table;
  {
    ReleaseGil unlocked;
    tk::TokenInterner interner(text.size() / 5);
    tk::word_tokenize_into(text, by_line, interner);
    table = interner.finish();
  }
  return {token_list(table)};
}

tk::Tokens sent_tokenize(std::string_view text, std::optional<std::string_view> language) {
  (void)language;
  tk::Tokens sentences;
  {
    ReleaseGil unlocked;
    sentences = tk::sent_tokenize(text);
  }
  return sentences;
}

}  // namespace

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

const PyMethodDef* sent_tokenize_function() {
  return function<&sent_tokenize>(
      "sent_tokenize", {{"text"}, {"language", "\"english\""}},
      "`sent_tokenize` — simple sentence boundary detection.\n\n"
      "Splits on sentence-ending punctuation (. ! ?) followed by space.\n"
      "Full Punkt-trained implementation coming in a later phase.");
}

const PyMethodDef* word_tokenize_function() {
  return function<&word_tokenize>(
      "word_tokenize", {{"text"}, {"language", "\"english\""}, {"preserve_line", "False"}},
      "`word_tokenize` — word tokenization using Treebank rules.");
}

}  // namespace mv::py
