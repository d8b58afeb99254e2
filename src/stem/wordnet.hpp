// The WordNet lemmatizer: the morphy procedure over the WordNet text database.
//
// The lemma index of each part of speech (index.noun, index.verb, index.adj, index.adv) and its
// irregular forms (noun.exc, verb.exc, adj.exc, adv.exc) are read once, lower-cased into one
// arena per file and kept in flat hash sets of views into it. A lookup first tries the
// exception list, then the suffix-detachment rules of the part of speech against the lemma set,
// then the word itself:
//
//   WordNetLemmatizer wn = WordNetLemmatizer::load();  // finds the database on its own
//   wn.lemmatize("churches", "n")  => "church"   (ches -> ch)
//   wn.lemmatize("geese", "n")     => "goose"    (noun exceptions)
//   wn.lemmatize("Xyzzy", "n")     => "Xyzzy"    (nothing found: the input, case kept)
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mv::stem {

// Returns the directories where the database may live, in search order: $TARSEL_DATA, then
// $HOME, $USERPROFILE and $APPDATA each followed by tarsel_data; every one joined with
// corpora/wordnet. Unset variables give no candidate; TARSEL_DATA is one directory, never a list.
//   TARSEL_DATA=/d, HOME=/h  => ["/d/corpora/wordnet", "/h/tarsel_data/corpora/wordnet"]
std::vector<std::string> wordnet_candidate_dirs();

// Returns true when dir holds an index.noun (one whose status can be read, symbolic links
// followed): the mark of a database directory.
bool holds_wordnet(std::string_view dir);

// Returns the first candidate directory that holds_wordnet, or nullopt when none does.
std::optional<std::string> find_wordnet_dir();

class WordNetLemmatizer {
 public:
  // Returns a lemmatizer over the database found by find_wordnet_dir(), or one without data
  // (every word returned unchanged) when there is none. Files that are missing, unreadable or
  // not UTF-8 contribute nothing; the only failure is a stop by Ctrl-C (interrupted()).
  static Result<WordNetLemmatizer> load();

  // Returns a lemmatizer over the database files in dir (loaded as by load()); a dir with a
  // NUL byte names no directory and gives one without data.
  //   load_from("/usr/share/wordnet")->lemmatize("women", "n") => "woman"
  static Result<WordNetLemmatizer> load_from(std::string_view dir);

  // Returns a lemmatizer without data.
  WordNetLemmatizer();
  ~WordNetLemmatizer();
  WordNetLemmatizer(WordNetLemmatizer&&) noexcept;
  WordNetLemmatizer& operator=(WordNetLemmatizer&&) noexcept;

  // Returns true when a database directory was found and loaded.
  bool has_data() const { return data_ != nullptr; }
  // Returns the directory the database was loaded from; empty without data.
  const std::string& directory() const { return dir_; }

  // Returns the lemma of word for the part of speech pos ("n", "v", "a" or "r"; any other
  // value has no exceptions, rules or lemmas). The result is a view into this lemmatizer's
  // data or into word itself (when no lemma is found), valid while both live.
  //   lemmatize("Cats", "n")     => "cat"
  //   lemmatize("running", "v")  => "run"    (ing -> "" gives runn, undoubled to run)
  //   lemmatize("better", "a")   => "good"
  //   lemmatize("cats", "noun")  => "cats"
  std::string_view lemmatize(std::string_view word, std::string_view pos) const;

 private:
  struct Data;
  std::unique_ptr<const Data> data_;
  std::string dir_;
};

}  // namespace mv::stem
