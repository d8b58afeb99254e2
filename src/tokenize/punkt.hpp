// Punkt sentence splitting: a fixed punctuation rule, or the Punkt decision rules for
// abbreviations, initials and sentence starters once parameters are loaded.
//
//   PunktSentenceTokenizer t;
//   punkt_spans(t, "Hi. You  ")                 // => [(0, 3), (4, 9)]
//   t.params = PunktParams{.abbrev_types = {"dr"}, .sent_starters = {"the"}};
//   punkt_spans(t, "I saw Dr. Smith. The end.")  // => [(0, 16), (17, 25)]
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "base/result.hpp"
#include "base/string_hash.hpp"
#include "text/utf8.hpp"

namespace mv::tokenize {

struct PunktParams {
  using StringSet = absl::flat_hash_set<std::string, StringHash, StringEq>;
  StringSet abbrev_types;                                                 // compared as stored
  absl::flat_hash_set<std::pair<std::string, std::string>> collocations;  // kept, not used
  StringSet sent_starters;  // compared with the lowercased word
};

struct PunktSentenceTokenizer {
  std::optional<PunktParams> params;  // absent: the fixed punctuation rule

  // Returns the state as bytes (the loaded flag and the three sets), and reads it back. A
  // malformed blob is a ValueError and leaves the tokenizer unchanged.
  std::string state() const;
  Result<void> restore(std::string_view blob);
};

// Returns the sentence spans of text. One pass over the bytes, no regular expression.
//   unloaded: "It costs 3.50 now" => [(0, 17)];   "" => []
//   loaded, no parameters: "See U.S. Army. ok" => [(0, 14), (15, 17)];   "" => [(0, 0)]
std::vector<Span> punkt_spans(const PunktSentenceTokenizer& t, std::string_view text);

}  // namespace mv::tokenize
