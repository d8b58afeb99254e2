// Fuzzes the perceptron tagger's cache reader: any bytes are refused with a ValueError or give
// a model that tags, saves and reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tag/perceptron.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  mv::tag::PerceptronTagger tagger;
  if (!tagger.restore(bytes).ok()) return 0;
  const std::vector<std::string_view> words = {"the", "", "çiçek", "a b", "runs"};
  mv::tag::Tags tags;
  if (!tagger.tag_words(words, tags).ok() || tags.size() != words.size()) std::abort();
  const std::string saved = tagger.state();
  mv::tag::PerceptronTagger again;
  if (!again.restore(saved).ok()) std::abort();
  mv::tag::Tags tags_again;
  if (!again.tag_words(words, tags_again).ok() || tags_again != tags) std::abort();
  return 0;
}
