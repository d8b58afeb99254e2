// The plain-text corpus: a directory of UTF-8 files, its file list, whole-file reads and
// tokenization of the contents with the Treebank scanner and the simple sentence splitter.
//
//   open_corpus("/c", std::nullopt)   => fileids [".hidden", "a.txt", "b.txt"] (regular files,
//                                        sorted by bytes; "sub/" skipped)
//   read_corpus_file("/c", "a.txt")   => "Hi. Bye."
//   words of "Hi. Bye."               => ["Hi.", "Bye", "."]
//   sentences of "Hi. Bye."           => [["Hi", "."], ["Bye", "."]]
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/interrupt.hpp"
#include "base/result.hpp"
#include "tokenize/token_table.hpp"
#include "tokenize/treebank.hpp"

namespace mv::corpus {

struct PlaintextCorpus {
  std::string root;                  // as given
  std::vector<std::string> fileids;  // fixed at construction
};

// Returns the corpus at root. Given fileids are kept as given, unchecked; without them the
// regular files directly in root (symbolic links followed, hidden ones included, names that
// are not UTF-8 skipped) sorted by bytes. FileNotFoundError "Corpus directory not found:
// <root>" when root is not an existing directory.
//   open_corpus("/nonexistent", std::nullopt) => FileNotFoundError
Result<PlaintextCorpus> open_corpus(std::string root,
                                    std::optional<std::vector<std::string>> fileids);

// Returns the whole content of root/fileid (an absolute fileid replaces root), checked to be
// UTF-8; FileNotFoundError "Cannot read <fileid>: <reason>" otherwise, the reason being the
// system's error text, "not a regular file" (pipes, devices), "File too large (...)" (more than
// max_corpus_file_bytes(), refused before reading) or "stream did not contain valid UTF-8".
// The file is closed on return. Ctrl-C stops a long read with interrupted().
//   read_corpus_file("/c", "missing.txt") => "Cannot read missing.txt: No such file or
//                                            directory"
Result<std::string> read_corpus_file(std::string_view root, std::string_view fileid);

// Returns the largest file read_corpus_file reads: the machine's physical memory, or less when
// the process's address space is limited to less.
size_t max_corpus_file_bytes();

// The tokenizing steps below can run for long on a large file: each stops on Ctrl-C with
// interrupted(), its output then partial.

// Adds the Treebank tokens of text to out (one final-period step for the whole text).
//   corpus_words("Hi. Bye.", out) adds ["Hi.", "Bye", "."]
Result<void> corpus_words(std::string_view text, tokenize::TokenInterner& out,
                          InterruptCheck& interrupt);

// Returns the number of Treebank tokens of text.
//   corpus_word_count("Hi. Bye.") => 3
Result<size_t> corpus_word_count(std::string_view text, InterruptCheck& interrupt);

// Adds the tokens of each sentence of text to out (a final-period step per sentence) and
// appends to ends the token count of out after each sentence.
//   corpus_sents("It is. Done.", out, ends) adds ["It", "is", ".", "Done", "."], ends [3, 5]
Result<void> corpus_sents(std::string_view text, tokenize::TokenInterner& out,
                          std::vector<size_t>& ends, InterruptCheck& interrupt);

// Returns the number of sentences of text.
//   corpus_sent_count("It is. Done.") => 2
Result<size_t> corpus_sent_count(std::string_view text, InterruptCheck& interrupt);

}  // namespace mv::corpus
