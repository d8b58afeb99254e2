// Sentences from text that arrives in pieces: a Punkt tokenizer applied to a stream.
//
//   SentenceStream s{tokenizer};
//   s.feed("Hi. Th")        // => [("Hi.", 0, 3)]
//   s.feed("ere. Dr. Th")   // => [("There.", 4, 10)]
//   s.feed("e")             // => []      ("Dr." waits: "The" could be a sentence starter)
//   s.feed(" end")          // => [("Dr.", 11, 14)]   (with "the" a sentence starter)
//   s.close()               // => [("The end", 15, 22)]
//
// Whatever the split into chunks, the sentences returned by feed() and close() together are
// punkt_spans() of the whole text, with character (code point) offsets into the whole stream.
// A sentence is held back until the first character of the next sentence has arrived; after an
// abbreviation ("Dr.") until the whole next word has (the character after it too), since that
// word decides whether the abbreviation ends the sentence. Nothing is kept besides the open
// sentence. A chunk is read once; the open sentence is scanned again, from its last two tokens
// on, only when a chunk ends the token with a ".", "!" or "?" or starts or ends the next one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "tokenize/punkt.hpp"

namespace mv::tokenize {

struct StreamSentence {
  std::string text;
  uint64_t start;  // code points from the start of the stream
  uint64_t end;
};

struct SentenceStream {
  PunktSentenceTokenizer tokenizer;
  std::string pending;       // text not yet returned; starts at a sentence start
  uint64_t pending_at = 0;   // code point offset of pending in the stream
  size_t resume = 0;         // bytes of pending that no scan needs to read again
  int phase = 0;             // where the word after the last ".", "!" or "?" stands (below)
  bool after_punct = false;  // a "." "!" or "?" has been read since the last scan

  // Returns the sentences of the stream that no later text can change.
  std::vector<StreamSentence> feed(std::string_view chunk);
  // Returns the remaining sentences and starts a new, empty stream.
  std::vector<StreamSentence> close();

  // The tokenizer's state, the open text and the scan position, and back. A malformed blob is a
  // ValueError and leaves the stream unchanged.
  std::string state() const;
  Result<void> restore(std::string_view blob);

 private:
  std::vector<StreamSentence> take(const std::vector<Span>& spans, size_t count, size_t cut);
};

}  // namespace mv::tokenize
