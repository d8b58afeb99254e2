// Python class of the WordNet lemmatizer.
#include "stem/wordnet.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "py/frame/frame.hpp"
#include "text/utf8.hpp"

namespace mv::py {

namespace {

using mv::stem::WordNetLemmatizer;

// Warns that no database was found in dirs (or, with dirs empty, that no variable names a place
// to look), so that missing data does not pass for words that have no other lemma. A warning
// turned into an error by the caller's filters is raised instead.
Result<void> warn_no_database(const std::vector<std::string>& dirs) {
  std::string message = "WordNetLemmatizer found no WordNet database (index.noun) in ";
  if (dirs.empty()) {
    message += "any directory: none of TARSEL_DATA, HOME, USERPROFILE and APPDATA is set";
  } else {
    for (size_t i = 0; i < dirs.size(); ++i) {
      if (i > 0) message += ", ";
      message += "'" + dirs[i] + "'";
    }
  }
  message +=
      "; set TARSEL_DATA to a directory holding corpora/wordnet. Words are returned unchanged.";
  if (!mv::text::is_valid_utf8(message)) {
    // A directory from the environment need not be UTF-8: show such bytes escaped.
    std::string escaped;
    for (unsigned char c : message) {
      if (c < 0x80) {
        escaped.push_back(static_cast<char>(c));
      } else {
        static constexpr char kHex[] = "0123456789abcdef";
        escaped += "\\x";
        escaped.push_back(kHex[c >> 4]);
        escaped.push_back(kHex[c & 15]);
      }
    }
    message = std::move(escaped);
  }
  if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) < 0) return already_raised();
  return {};
}

// Finding or reading the database never fails: without it the instance returns every word
// unchanged, and a RuntimeWarning says where it looked.
Result<WordNetLemmatizer> make_lemmatizer() {
  MV_ASSIGN_OR_RETURN(WordNetLemmatizer lemmatizer, WordNetLemmatizer::load());
  if (lemmatizer.has_data()) return lemmatizer;
  MV_RETURN_IF_ERROR(warn_no_database(mv::stem::wordnet_candidate_dirs()));
  return lemmatizer;
}

// Saved as the directory it read; restoring reads that directory again. A directory that no
// longer holds the database (another machine, a moved install) gives an instance without data
// and the constructor's warning.
std::string_view lemmatizer_state(const WordNetLemmatizer& self) { return self.directory(); }

Result<WordNetLemmatizer> lemmatizer_from_state(std::string dir) {
  if (dir.empty()) return WordNetLemmatizer();
  if (dir.find('\0') != std::string::npos) return value_error("directory contains a NUL byte");
  if (!mv::stem::holds_wordnet(dir)) {
    MV_RETURN_IF_ERROR(warn_no_database({dir}));
    return WordNetLemmatizer();
  }
  return WordNetLemmatizer::load_from(dir);
}

}  // namespace

PyObject* wordnet_lemmatizer_type() {
  return Class<WordNetLemmatizer>(
             "WordNetLemmatizer",
             "Lemmatize English words with the WordNet morphy procedure.\n\n"
             "The WordNet database (index.noun, index.verb, index.adj, index.adv and the .exc "
             "files) is read once, from `$TARSEL_DATA/corpora/wordnet` or from "
             "`tarsel_data/corpora/wordnet` under `$HOME`, `$USERPROFILE` or `$APPDATA`: the "
             "first of these that holds index.noun. Without it every word is returned "
             "unchanged.")
      .init<&make_lemmatizer>({})
      .method<&WordNetLemmatizer::lemmatize>("lemmatize", {{"word"}, {"pos", "n"sv}},
                                             "Lemmatize a word using the morphy algorithm.")
      .pickle<&no_arguments<WordNetLemmatizer>, &lemmatizer_state, &lemmatizer_from_state>()
      .type();
}

}  // namespace mv::py
