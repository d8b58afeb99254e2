// Python class of the WordNet lemmatizer.
#include <optional>
#include <string_view>

#include "frame/frame.hpp"
#include "frame/registry.hpp"
#include "stem/wordnet.hpp"

namespace mv::py {

namespace {

using mv::stem::WordNetLemmatizer;

// Finding or reading the database never fails: without it the instance returns every word
// unchanged.
WordNetLemmatizer make_lemmatizer() { return WordNetLemmatizer::load(); }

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
