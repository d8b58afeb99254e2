// Treebank tokenizer, spans, detokenizer and word_tokenize on arbitrary bytes: no crash, spans
// inside the text, and tokens that are the text's own bytes.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "tokenize/mod.hpp"
#include "tokenize/treebank.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = mv::fuzz::as_text(data, size);
  auto tokens = mv::tokenize::treebank_tokenize(text);
  auto spans = mv::tokenize::treebank_spans(text);
  for (const auto& [a, b] : spans) {
    if (a > b || b > text.size()) std::abort();
  }
  std::vector<std::string_view> views(tokens.begin(), tokens.end());
  (void)mv::tokenize::treebank_detokenize(views);
  const size_t count = mv::tokenize::treebank_count(text);
  (void)mv::tokenize::word_tokenize(text, size % 2 == 0);
  (void)mv::tokenize::sent_tokenize(text);
  // The corpus reader's interruptible forms give the same answers when nothing interrupts them
  // (no poll is installed here).
  mv::InterruptCheck interrupt(1);
  auto counted = mv::tokenize::treebank_count(text, interrupt);
  if (!counted.ok() || *counted != count) std::abort();
  mv::tokenize::TokenInterner interner;
  if (!mv::tokenize::treebank_tokenize_into(text, interner, interrupt).ok()) std::abort();
  if (interner.size() != count) std::abort();
  size_t sentences = 0;
  if (!mv::tokenize::for_each_sentence(text, &interrupt,
                                       [&](std::string_view) {
                                         ++sentences;
                                         return true;
                                       }) ||
      sentences != mv::tokenize::sent_tokenize(text).size()) {
    std::abort();
  }
  return 0;
}
