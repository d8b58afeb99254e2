// Python callables of the data resolver and the plain-text corpus reader: find and
// PlaintextCorpusReader. Files are read with the interpreter lock held; tokenization runs with
// it released while the reader stays under its shared borrow.
#include <deque>

#include "corpus/conllu.hpp"
#include "corpus/reader.hpp"
#include "corpus/resolver.hpp"
#include "py/frame/frame.hpp"
#include "py/tokenize/token_list.hpp"

namespace mv::py {

namespace {

namespace co = mv::corpus;
namespace tk = mv::tokenize;

Result<std::string> find(std::string_view name) { return co::find(name); }

struct PlaintextCorpusReader {
  co::PlaintextCorpus corpus;
};

// The encoding is accepted and ignored: corpus files are always read as UTF-8.
Result<PlaintextCorpusReader> make_reader(std::string root,
                                          std::optional<std::vector<std::string>> fileids,
                                          std::optional<std::string_view> encoding) {
  (void)encoding;
  auto corpus = co::open_corpus(std::move(root), std::move(fileids));
  if (!corpus.ok()) return std::move(corpus).error();
  return PlaintextCorpusReader{std::move(corpus).value()};
}

using FileIds = std::optional<std::vector<std::string_view>>;

// The selected file identifiers: the given ones as given, or all of the reader's.
std::vector<std::string_view> selection(const PlaintextCorpusReader& r, const FileIds& given) {
  if (given) return *given;
  return {r.corpus.fileids.begin(), r.corpus.fileids.end()};
}

std::vector<std::string> fileids(const PlaintextCorpusReader& r) { return r.corpus.fileids; }

// Saved as its root and file list; reading them again restores it.
std::tuple<std::string_view, std::vector<std::string>> reader_args(const PlaintextCorpusReader& r) {
  return {r.corpus.root, r.corpus.fileids};
}

// "PlaintextCorpusReader('corpus', 3 files)"
std::string reader_repr(const PlaintextCorpusReader& r) {
  const size_t n = r.corpus.fileids.size();
  return "PlaintextCorpusReader(" + quoted(r.corpus.root) + ", " + std::to_string(n) +
         (n == 1 ? " file)" : " files)");
}

Result<std::vector<std::string>> raw(const PlaintextCorpusReader& r, FileIds given) {
  std::vector<std::string> out;
  for (std::string_view id : selection(r, given)) {
    auto text = co::read_corpus_file(r.corpus.root, id);
    if (!text.ok()) return std::move(text).error();
    out.push_back(std::move(text).value());
  }
  return out;
}

// Files are read one at a time with the lock held; each file is tokenized with it released by
// tokenize(text, interrupt). The deque keeps each text where it was put, so the interner's views
// stay valid. Ctrl-C stops any of these calls between and inside the files.
template <class Tokenize>
Result<void> tokenize_files(const PlaintextCorpusReader& r, const FileIds& given,
                            std::deque<std::string>& texts, InterruptCheck& interrupt,
                            Tokenize tokenize) {
  for (std::string_view id : selection(r, given)) {
    auto text = co::read_corpus_file(r.corpus.root, id);
    if (!text.ok()) return std::move(text).error();
    texts.push_back(std::move(text).value());
    Result<void> done;
    {
      ReleaseGil unlocked;
      done = tokenize(texts.back(), interrupt);
    }
    MV_RETURN_IF_ERROR(done);
  }
  return {};
}

StrList words(const PlaintextCorpusReader& r, FileIds given) {
  std::deque<std::string> texts;
  tk::TokenInterner interner;
  InterruptCheck interrupt;
  Result<void> done =
      tokenize_files(r, given, texts, interrupt, [&](std::string_view text, InterruptCheck& check) {
        return co::corpus_words(text, interner, check);
      });
  if (!done.ok()) return {raise(done.error())};
  const tk::TokenTable table = interner.finish();
  return {token_list(table)};
}

Typed<"list[list[str]]"> sents(const PlaintextCorpusReader& r, FileIds given) {
  std::deque<std::string> texts;
  tk::TokenInterner interner;
  std::vector<size_t> ends;
  InterruptCheck interrupt;
  Result<void> done =
      tokenize_files(r, given, texts, interrupt, [&](std::string_view text, InterruptCheck& check) {
        return co::corpus_sents(text, interner, ends, check);
      });
  if (!done.ok()) return {raise(done.error())};
  const tk::TokenTable table = interner.finish();
  SharedStrs strs;
  if (!make_all(strs, table)) return {nullptr};
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(ends.size()));
  if (!list) return {nullptr};
  // A list per sentence: millions of them for a large corpus, and the collector runs as they
  // are made, so this too checks for Ctrl-C.
  size_t begin = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    if (interrupt.stop()) {
      Py_DECREF(list);
      return {nullptr};
    }
    PyObject* sentence = strs.list(begin, ends[i]);
    if (!sentence) {
      Py_DECREF(list);
      return {nullptr};
    }
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), sentence);
    begin = ends[i];
  }
  return {list};
}

// Runs count on each selected file's text with the lock released, and adds up the counts.
template <class Count>
Result<size_t> count_all(const PlaintextCorpusReader& r, const FileIds& given, Count count) {
  size_t n = 0;
  InterruptCheck interrupt;
  for (std::string_view id : selection(r, given)) {
    auto text = co::read_corpus_file(r.corpus.root, id);
    if (!text.ok()) return std::move(text).error();
    Result<size_t> k = size_t{0};
    {
      ReleaseGil unlocked;
      k = count(text.value(), interrupt);
    }
    if (!k.ok()) return std::move(k).error();
    n += k.value();
  }
  return n;
}

Result<size_t> word_count(const PlaintextCorpusReader& r, FileIds given) {
  return count_all(r, given, co::corpus_word_count);
}

Result<size_t> sent_count(const PlaintextCorpusReader& r, FileIds given) {
  return count_all(r, given, co::corpus_sent_count);
}

// A text holds a newline; anything else names a file. The lock is released while the text or
// the file is parsed (the text is a view into the caller's str, which the call holds).
Result<std::vector<co::ConlluSentence>> read_conllu(std::string_view path_or_text,
                                                    std::string_view column) {
  const auto index = co::ConlluReader::column_index(column);
  if (!index) {
    return value_error(
        "column must be one of \"lemma\", \"upos\", \"xpos\", \"feats\", \"head\", "
        "\"deprel\", \"deps\", \"misc\", not " +
        quoted(column));
  }
  ReleaseGil unlocked;
  if (path_or_text.find('\n') != std::string_view::npos) {
    return co::read_conllu_text(path_or_text, *index);
  }
  return co::read_conllu_file(path_or_text, *index);
}

}  // namespace

const PyMethodDef* read_conllu_function() {
  return function<&read_conllu>(
      "read_conllu", {{"path_or_text"}, {"column", "upos"sv}},
      "Read CoNLL-U into tagged sentences: a list of lists of (word, tag), the tag taken "
      "from `column` (\"upos\", \"xpos\", \"lemma\", \"feats\", \"head\", \"deprel\", "
      "\"deps\" or \"misc\"). `path_or_text` is CoNLL-U text when it contains a newline, "
      "else the path of a file, which is read in pieces. Comment lines, multiword-token "
      "ranges and empty nodes are skipped; a blank line ends a sentence. A malformed line "
      "raises ValueError \"line N: ...\"; a missing file FileNotFoundError.");
}

const PyMethodDef* find_function() {
  return function<&find>("find", {{"name"}},
                         "`find(name)` — resolve an TARSEL resource name to an absolute path.");
}

PyObject* plaintext_corpus_reader_type() {
  return Class<PlaintextCorpusReader>(
             "PlaintextCorpusReader",
             "A corpus of plain UTF-8 text files in one directory: its file list, raw "
             "contents, Treebank words and sentences.\n\n"
             "File ids, given here or to a method, are joined to `root` as they are: an "
             "absolute path or one with '..' reads a file outside the corpus directory. A "
             "service that passes user input as file ids must check it first, for example by "
             "accepting only names listed by fileids(). Files are read as UTF-8 whatever "
             "`_encoding` says.")
      .init<&make_reader>({{"root"}, {"fileids", "None"}, {"_encoding", "None"}})
      .method<&fileids>("fileids", {}, "Return the list of file IDs in this corpus.")
      .method<&raw>("raw", {{"fileids", "None"}}, "Read the raw contents of a file.")
      .method<&words>("words", {{"fileids", "None"}},
                      "Read words (tokenized using `word_tokenize`).")
      .method<&sents>("sents", {{"fileids", "None"}},
                      "Read sentences (tokenized using `sent_tokenize`).")
      .method<&word_count>("word_count", {{"fileids", "None"}},
                           "Read the number of words in the corpus.")
      .method<&sent_count>("sent_count", {{"fileids", "None"}}, "Read the number of sentences.")
      .repr<&reader_repr>()
      .pickle<&reader_args>()
      .type();
}

}  // namespace mv::py
