// Python class of the TextTiling segmenter.
#include "tokenize/texttiling.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

namespace tk = mv::tokenize;

// Defaults are w=20, k=10 and demo_mode False. The values are not checked here; texttiling
// receives them as given when tokenize runs.
tk::TextTilingTokenizer make_texttiling(std::optional<uint64_t> w, std::optional<uint64_t> k,
                                        std::optional<bool> demo_mode) {
  return {w.value_or(20), k.value_or(10), demo_mode.value_or(false)};
}

// Boundaries cross as Bytes, one byte per gap. Segments become a list of str, and the two score
// vectors become lists of float.
Result<std::tuple<std::vector<std::string>, std::vector<double>, std::vector<double>, Bytes>>
texttiling_tokenize(const tk::TextTilingTokenizer& self, std::string_view text) {
  // Any error from texttiling becomes the method's exception before any part of the tuple is
  // built.
  MV_ASSIGN_OR_RETURN(tk::TextTiling r, tk::texttiling(self, text));
  return std::tuple{std::move(r.segments), std::move(r.gap_scores), std::move(r.depth_scores),
                    Bytes{std::move(r.boundaries)}};
}

// Pickling stores exactly the three constructor arguments, in make_texttiling's order.
std::tuple<uint64_t, uint64_t, bool> texttiling_args(const tk::TextTilingTokenizer& self) {
  return {self.w, self.k, self.demo_mode};
}

// With the defaults this gives "TextTilingTokenizer(w=20, k=10, demo_mode=False)".
std::string texttiling_repr(const tk::TextTilingTokenizer& self) {
  return "TextTilingTokenizer(w=" + std::to_string(self.w) + ", k=" + std::to_string(self.k) +
         ", demo_mode=" + py_bool(self.demo_mode) + ")";
}

}  // namespace

// Registers the constructor with its defaults, tokenize, pickling and repr.
PyObject* text_tiling_tokenizer_type() {
  using T = tk::TextTilingTokenizer;
  return Class<T>("TextTilingTokenizer",
                  "Divide a text into topically coherent segments (TextTiling).\n\n"
                  "Words are grouped into pseudo-sentences of ``w`` words; blocks of ``k`` "
                  "pseudo-sentences on each side of every gap are compared, the similarity "
                  "curve is smoothed and its deepest valleys become boundaries. "
                  "``demo_mode`` lowers the boundary cutoff.\n\n"
                  "``tokenize`` returns (segments, gap_scores, depth_scores, boundaries): the "
                  "segments as str, the gap and depth scores per pseudo-sentence, and one byte "
                  "per gap, 1 where a boundary lies.")
      .init<&make_texttiling>({{"w", "20"}, {"k", "10"}, {"demo_mode", "False"}})
      .method<&texttiling_tokenize>("tokenize", {{"text"}}, "Tokenize text into topical segments.")
      .pickle<&texttiling_args>()
      .repr<&texttiling_repr>()
      .type();
}

}  // namespace mv::py
