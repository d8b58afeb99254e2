// Feeds arbitrary bytes to the saved-state readers of the language models and the collocation
// finder (the bytes a pickle carries), then exercises the restored objects.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "collocations/assoc.hpp"
#include "lm/ngram.hpp"
#include "lm/unigram.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the reader and the order / window size; the rest is the state.
  const unsigned pick = data[0];
  const std::string_view state(reinterpret_cast<const char*>(data + 1), size - 1);
  const uint64_t order = pick % 5;
  const std::vector<std::string_view> ctx = {"a", "<s>"};
  switch (((pick >> 3) & 3) % 3) {
    case 0: {
      mv::lm::NgramModel m(static_cast<mv::lm::NgramModel::Kind>((pick >> 5) % 3), order, 0.5);
      if (m.restore(state).ok()) {
        (void)m.score("a", ctx.data(), ctx.size());
        (void)m.generate(8, ctx, 1);
        (void)m.state();
      }
      break;
    }
    case 1: {
      mv::lm::UnigramModel m(static_cast<mv::lm::UnigramModel::Kind>((pick >> 5) % 3), order, 0.75);
      if (m.restore(state).ok()) {
        (void)m.score("a");
        (void)m.state();
      }
      break;
    }
    default: {
      auto f = mv::collocations::Finder::from_words({"a", "b"}, order + 1);
      if (f.ok() && f.value().restore(state).ok()) {
        (void)f.value().score_ngrams("likelihood_ratio");
        (void)f.value().nbest("pmi", 3);
        (void)f.value().state();
      }
      break;
    }
  }
  return 0;
}
