// Reading CoNLL-U treebanks into tagged sentences: each word's form paired with one column.
//
//   ConlluReader r(ConlluReader::column_index("upos"));
//   r.feed("# sent_id = 1\n1-2\tdon't\t_\t...\n1\tdo\tdo\tAUX\t...\n");  // any split of the text
//   r.finish();  r.sentences()  // => [[("do", "AUX"), ...]]
//
// Comment lines ("#..."), multiword-token ranges ("1-2") and empty nodes ("8.1") are skipped;
// a blank line ends a sentence. A word line must hold 10 tab-separated fields with a positive
// integer ID; anything else fails with "line N: ..." and the reading stops there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "base/result.hpp"

namespace mv::corpus {

using ConlluWord = std::pair<std::string, std::string>;
using ConlluSentence = std::vector<ConlluWord>;

class ConlluReader {
 public:
  // The field index (0-based) of a column name: "lemma", "upos", "xpos", "feats", "head",
  // "deprel", "deps" or "misc"; nullopt for any other name.
  static std::optional<size_t> column_index(std::string_view name);

  explicit ConlluReader(size_t column) : column_(column) {}

  // Parses the complete lines of piece (with what an earlier piece left unfinished); the rest
  // waits for the next piece or finish().
  Result<void> feed(std::string_view piece);
  // Parses the last line and ends the last sentence.
  Result<void> finish();

  std::vector<ConlluSentence>& sentences() { return sentences_; }

 private:
  Result<void> line(std::string_view text);

  size_t column_;
  uint64_t line_no_ = 0;
  bool first_ = true;    // a byte-order mark may open the text
  std::string partial_;  // an unfinished line
  ConlluSentence current_;
  std::vector<ConlluSentence> sentences_;
  InterruptCheck interrupt_;
};

// The sentences of a whole CoNLL-U text.
Result<std::vector<ConlluSentence>> read_conllu_text(std::string_view text, size_t column);
// The sentences of a CoNLL-U file, read in pieces. OSError (FileNotFoundError for a missing
// file) when it cannot be read, and for anything but a regular file.
Result<std::vector<ConlluSentence>> read_conllu_file(std::string_view path, size_t column);

}  // namespace mv::corpus
