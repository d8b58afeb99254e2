// Python class SentenceStream: Punkt sentences from text fed in pieces.
#include "tokenize/sentence_stream.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

namespace tk = mv::tokenize;

using Sentences = std::vector<std::tuple<std::string, uint64_t, uint64_t>>;

// The tokenizer a stream uses when none is given: `morvane.load_punkt("english")` where the
// package has it, else a tokenizer without parameters (the fixed punctuation rule).
Result<tk::PunktSentenceTokenizer> default_tokenizer() {
  // Only a missing `load_punkt` attribute falls back to the parameterless tokenizer. A failed
  // import of the package itself, or any other lookup error, propagates with its exception still
  // set.
  PyObject* package = PyImport_ImportModule("morvane");
  if (!package) return already_raised();
  PyObject* load = PyObject_GetAttrString(package, "load_punkt");
  Py_DECREF(package);
  if (!load) {
    // Any error other than AttributeError propagates. For AttributeError the exception is cleared
    // before the fallback tokenizer is returned, so no stale error is left set.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return already_raised();
    PyErr_Clear();
    return tk::PunktSentenceTokenizer{};
  }
  // The "s" format passes the C string as a single str argument. The returned object is a new
  // reference, and every path below releases it.
  PyObject* loaded = PyObject_CallFunction(load, "s", "english");
  Py_DECREF(load);
  if (!loaded) return already_raised();
  // The loader's return value is checked before its contents are read. An object of the wrong type
  // becomes an internal error rather than a type error blamed on the caller.
  if (!is_instance<tk::PunktSentenceTokenizer>(loaded)) {
    Py_DECREF(loaded);
    return internal_error("load_punkt did not return a PunktSentenceTokenizer");
  }
  // The second argument is the Result that comes back when the value cannot be borrowed, and it
  // carries the exception already set. Otherwise the lambda builds the Result from the shared
  // borrow.
  Result<tk::PunktSentenceTokenizer> out =
      with_value<tk::PunktSentenceTokenizer, BorrowMode::kShared>(
          loaded, Result<tk::PunktSentenceTokenizer>(already_raised()),
          [](const tk::PunktSentenceTokenizer& t) {
            return Result<tk::PunktSentenceTokenizer>(t);
          });
  // `loaded` is released on both outcomes of with_value, after the tokenizer has been taken out of
  // it.
  Py_DECREF(loaded);
  return out;
}

// Without a tokenizer argument, the default tokenizer is used, and its failures (import, call or
// type) come back unchanged as the constructor's error.
Result<tk::SentenceStream> make_stream(std::optional<PyObject*> tokenizer) {
  tk::SentenceStream s;
  if (!tokenizer) {
    auto t = default_tokenizer();
    if (!t) return t.error();
    s.tokenizer = std::move(*t);
    return s;
  }
  PyObject* o = *tokenizer;
  // An object that is not a PunktSentenceTokenizer raises a type error, and a note names the
  // `tokenizer` argument.
  if (!is_instance<tk::PunktSentenceTokenizer>(o)) {
    raise_not_instance(o, "PunktSentenceTokenizer");
    add_argument_note("tokenizer");
    return already_raised();
  }
  return with_value<tk::PunktSentenceTokenizer, BorrowMode::kShared>(
      o, Result<tk::SentenceStream>(already_raised()), [&](const tk::PunktSentenceTokenizer& t) {
        s.tokenizer = t;
        return Result<tk::SentenceStream>(std::move(s));
      });
}

// `in` is taken by value, so each sentence's text is moved into its (text, start, end) tuple
// rather than copied again. The order of the sentences is kept.
Sentences as_tuples(std::vector<tk::StreamSentence> in) {
  Sentences out;
  out.reserve(in.size());
  for (auto& s : in) out.emplace_back(std::move(s.text), s.start, s.end);
  return out;
}

// Only sentences that later text can no longer change come back here. Everything after them stays
// in the stream's pending state for the next feed or close.
Sentences stream_feed(tk::SentenceStream& self, std::string_view chunk) {
  return as_tuples(self.feed(chunk));
}

// The sentences still held back are flushed through the same tuple conversion that feed uses.
Sentences stream_close(tk::SentenceStream& self) { return as_tuples(self.close()); }

// The count is count_chars of the pending text, not its byte size. For example, a pending "ab"
// gives "SentenceStream(<2 characters pending>)".
std::string stream_repr(const tk::SentenceStream& self) {
  return "SentenceStream(<" + std::to_string(text::count_chars(self.pending)) +
         " characters pending>)";
}

}  // namespace

// The pickle hook is `no_arguments<T>`, so a reconstructed stream goes through init without a
// tokenizer argument.
PyObject* sentence_stream_type() {
  using T = tk::SentenceStream;
  return Class<T>("SentenceStream",
                  "Split text that arrives in pieces into sentences.\n\n"
                  "``feed`` returns the sentences that no later text can change, ``close`` the "
                  "rest, each as (text, start, end) with character offsets into the whole "
                  "stream. Together they are exactly ``tokenizer.tokenize`` of the whole text, "
                  "however it was split. A sentence is held back until the first character of "
                  "the next one has arrived; after an abbreviation (\"Dr.\") until the whole "
                  "next word and the character after it have, since that word decides whether "
                  "the sentence ends there. Each ``feed`` reads its chunk once; the one open "
                  "sentence is scanned again, from its last two words, only when a chunk ends "
                  "the word with a '.', '!' or '?' or starts or ends the next one. "
                  "``tokenizer`` defaults to the English Punkt parameters.")
      .init<&make_stream>({{"tokenizer", "None", "PunktSentenceTokenizer | None"}})
      .method<&stream_feed>("feed", {{"chunk"}},
                            "Add text; return the sentences that can no longer change.")
      .method<&stream_close>("close", {},
                             "Return the remaining sentences and start a new, empty stream.")
      .pickle<&no_arguments<T>>()
      .repr<&stream_repr>()
      .type();
}

}  // namespace mv::py
