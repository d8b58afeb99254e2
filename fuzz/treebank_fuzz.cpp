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
  namespace tk = mv::tokenize;
  const tk::CollectedTokens tokens = tk::treebank_tokens(text);
  auto spans = tk::treebank_spans(text);
  for (const auto& [a, b] : spans) {
    if (a > b || b > text.size()) std::abort();
  }
  if (tokens.size() != spans.size()) std::abort();
  if (!tokens.table) (void)tk::treebank_detokenize(tokens.views);
  const size_t count = spans.size();
  // A long text is interned: the same tokens, one entry per distinct one.
  tk::TokenInterner all;
  tk::InternSink all_sink{text, all};
  (void)tk::treebank_scan(text, all_sink);
  const tk::TokenTable table = all.finish();
  for (size_t i = 0; i < spans.size(); ++i) {
    auto [a, b] = spans[i];
    if (table.distinct[table.index[i]] != text.substr(a, b - a)) std::abort();
  }
  (void)tk::word_tokenize(text, size % 2 == 0);
  (void)mv::tokenize::sent_tokenize(text);
  // The corpus reader's interruptible forms give the same answers when nothing interrupts them
  // (no poll is installed here).
  mv::InterruptCheck interrupt(1);
  tk::CountSink counted;
  if (!tk::treebank_scan(text, counted, &interrupt) || counted.n != count) std::abort();
  tk::TokenInterner interner;
  tk::InternSink sink{text, interner};
  if (!tk::treebank_scan(text, sink, &interrupt) || interner.size() != count) std::abort();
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
