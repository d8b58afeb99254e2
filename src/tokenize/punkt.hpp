// Punkt sentence splitting: a fixed punctuation rule, or the Punkt decision rules for
// abbreviations, initials and sentence starters once parameters are loaded.
//
//   PunktSentenceTokenizer t;
//   punkt_spans(t, "Hi. You  ")                 // => [(0, 3), (4, 9)]
//   t.params = PunktParams{.abbrev_types = {"dr"}, .sent_starters = {"the"}};
//   punkt_spans(t, "I saw Dr. Smith. The end.")  // => [(0, 16), (17, 25)]
//
// Parameters can also be learned from raw text, without supervision (punkt_train).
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

// Learns parameters from raw text, unsupervised, in time linear in its length:
//   - abbreviation types: types that collocate with a final period, by a likelihood ratio
//     against a period rate of 0.99, scaled down by length and by occurrences without a
//     period, up by internal periods ("e.g", "dr", "u.s"); types and numbers whose period is
//     mostly followed by a lowercase word or a comma ("etc", "vb", "2"); letters whose period
//     is mostly followed by a name (initials);
//   - sentence starters: types that follow the sentence boundaries those types imply far more
//     often than chance (a likelihood ratio), and types whose orthographic context shows they
//     are capitalised only at the start of a sentence;
//   - collocations: an initial or a number with a final period and the word after it, when the
//     two go together more often than chance.
// Stops with the pending interrupt's error when a signal handler raises (Ctrl-C).
//   punkt_train("Dr. Smith met Dr. Jones. ...")  // => abbrev_types {"dr", ...}
Result<PunktParams> punkt_train(std::string_view text);

// The word segmentation of the Punkt rules: from i, skips whitespace and sets tok to the next
// token (a run of word characters, or any other single character). Returns false at the end.
//   "Dr. Smith," => "Dr.", "Smith", ","
bool punkt_next_token(std::string_view s, size_t& i, Span& tok);
// Letters and numeric characters, plus "'", "-" and ".".
bool is_punkt_word_char(char32_t c);

}  // namespace mv::tokenize
