// Python class of the WordNet lemmatizer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.hpp"
#include "frame/registry.hpp"
#include "stem/wordnet.hpp"
#include "text/utf8.hpp"

namespace mv::py {

namespace {

using mv::stem::WordNetLemmatizer;

// Finding or reading the database never fails: without it the instance returns every word
// unchanged, and a RuntimeWarning says where it looked, so that missing data does not pass
// for words that have no other lemma. (A warning turned into an error by the caller's filters
// is raised instead.)
Result<WordNetLemmatizer> make_lemmatizer() {
  WordNetLemmatizer lemmatizer = WordNetLemmatizer::load();
  if (lemmatizer.has_data()) return lemmatizer;
  std::string message = "WordNetLemmatizer found no WordNet database (index.noun) in ";
  const std::vector<std::string> dirs = mv::stem::wordnet_candidate_dirs();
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
  return lemmatizer;
}

// Saved as the directory it read; restoring reads that directory again.
std::string_view lemmatizer_state(const WordNetLemmatizer& self) { return self.directory(); }

WordNetLemmatizer lemmatizer_from_state(std::string dir) {
  return dir.empty() ? WordNetLemmatizer() : WordNetLemmatizer::load_from(dir);
}

std::string_view lemmatize(const WordNetLemmatizer& self, std::string_view word,
                           std::optional<std::string_view> pos) {
  return self.lemmatize(word, pos.value_or("n"));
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
      .method<&lemmatize>("lemmatize", {{"word"}, {"pos", "\"n\""}},
                          "Lemmatize a word using the morphy algorithm.")
      .pickle<&no_arguments<WordNetLemmatizer>, &lemmatizer_state, &lemmatizer_from_state>()
      .type();
}

}  // namespace mv::py
