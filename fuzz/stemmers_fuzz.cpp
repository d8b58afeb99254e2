// Every stemmer on one arbitrary word; the first byte picks the Snowball language.
#include <array>
#include <string_view>

#include "fuzz_input.hpp"
#include "stem/arlstem.hpp"
#include "stem/cistem.hpp"
#include "stem/isri.hpp"
#include "stem/lancaster.hpp"
#include "stem/porter.hpp"
#include "stem/regexp_stem.hpp"
#include "stem/rslp.hpp"
#include "stem/snowball.hpp"

// Runs every stemmer on the same word: byte 0 selects the RegexpStemmer argument (mod 8) and the
// Snowball language (mod 16), and the remaining bytes are the word; results are discarded, so only
// crashes and sanitizer reports count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr std::array<std::string_view, 16> kLanguages = {
      "arabic",  "danish",    "dutch",   "english",   "finnish",    "french",
      "german",  "hungarian", "italian", "norwegian", "portuguese", "romanian",
      "russian", "spanish",   "swedish", "turkish"};
  // An empty input has no selector byte, so data[0] would be read past the end.
  if (size == 0) return 0;
  const std::string_view word = mv::fuzz::as_text(data + 1, size - 1);
  (void)mv::stem::porter_stem(word);
  (void)mv::stem::lancaster_stem(word);
  (void)mv::stem::isri_stem(word);
  (void)mv::stem::arlstem_stem(word);
  (void)mv::stem::arlstem2_stem(word);
  (void)mv::stem::rslp_stem(word);
  (void)mv::stem::cistem_stem(word);
  (void)mv::stem::RegexpStemmer(data[0] % 8).stem(word);
  // Byte 0x13 (19) gives 19 % 16 = 3, "english"; a name that create refuses is skipped.
  auto snowball = mv::stem::SnowballStemmer::create(kLanguages[data[0] % kLanguages.size()]);
  if (snowball.ok()) (void)snowball->stem(word);
  return 0;
}
