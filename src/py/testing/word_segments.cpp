// Diagnostics of the word segmentation behind the sentiment analyzer, for the test suite.
#include <optional>
#include <string_view>
#include <vector>

#include "py/frame/frame.hpp"
#include "py/testing/testing.hpp"
#include "sentiment/words.hpp"

namespace mv::py {

namespace {

namespace sn = mv::sentiment;

PyObject* word_segments(std::string_view text, std::optional<bool> icu) {
  // Both segmenters return byte spans [a, b) into text. Each span is cut out as a view, so a span
  // (3, 8) over "hi there" becomes text.substr(3, 5), which is "there".
  auto spans = icu.value_or(false) ? sn::word_spans_icu(text) : sn::word_spans(text);
  if (!spans) return raise(spans.error());
  std::vector<std::string_view> words;
  for (auto [a, b] : *spans) words.push_back(text.substr(a, b - a));
  // The views point into the text argument and are turned into str objects here, while that text
  // is still alive.
  return list_of_str(words.data(), words.size());
}

// The boundary offsets from the segmenter are passed through unchanged, and its error becomes the
// raised exception.
Result<std::vector<size_t>> word_breaks(std::string_view text) { return sn::word_breaks(text); }

}  // namespace

const PyMethodDef* word_segments_function() {
  return function<&word_segments>(
      "_word_segments", {{"text"}, {"icu", "False"}},
      "Return the word segments holding a letter or digit (a diagnostic for the tests).");
}

const PyMethodDef* word_breaks_function() {
  return function<&word_breaks>("_word_breaks", {{"text"}},
                                "Return every word boundary as a byte offset (a diagnostic "
                                "for the tests).");
}

}  // namespace mv::py
