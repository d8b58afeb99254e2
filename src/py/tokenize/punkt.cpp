// Python class of the Punkt sentence tokenizer.
#include "tokenize/punkt.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "py/frame/frame.hpp"
#include "py/tokenize/token_list.hpp"

namespace mv::py {

namespace {

namespace tk = mv::tokenize;

// Training text and language are checked and then ignored: the tokenizer does not train.
tk::PunktSentenceTokenizer make_punkt(std::optional<std::string_view> /*train_text*/,
                                      std::optional<std::string_view> /*language*/) {
  return {};
}

// Returns the value stored under key, or nullptr (a failing lookup counts as missing).
PyObject* lookup(PyObject* dict, const char* key) {
  PyObject* k = PyUnicode_FromString(key);
  if (!k) {
    PyErr_Clear();
    return nullptr;
  }
  PyObject* v = PyDict_GetItemWithError(dict, k);
  Py_DECREF(k);
  if (!v) PyErr_Clear();
  return v;
}

// Calls add(item) for each item of an iterable; errors while iterating end the walk quietly.
template <class Add>
void each_item(PyObject* iterable, Add&& add) {
  PyObject* it = PyObject_GetIter(iterable);
  if (!it) {
    PyErr_Clear();
    return;
  }
  while (PyObject* item = PyIter_Next(it)) {
    add(item);
    Py_DECREF(item);
  }
  PyErr_Clear();
  Py_DECREF(it);
}

// A str element as UTF-8; a str that cannot be encoded (lone surrogates) is skipped like any
// other malformed element.
bool str_item(PyObject* o, std::string_view& out) {
  if (!PyUnicode_Check(o)) return false;
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(o, &n);
  if (!p) {
    PyErr_Clear();
    return false;
  }
  out = std::string_view(p, static_cast<size_t>(n));
  return true;
}

void load_string_set(PyObject* v, tk::PunktParams::StringSet& out) {
  if (!v || !PySet_Check(v)) return;  // PySet_Check: set and subclasses, not frozenset
  each_item(v, [&](PyObject* item) {
    std::string_view s;
    if (str_item(item, s)) out.emplace(s);
  });
}

Result<void> punkt_load(tk::PunktSentenceTokenizer& self, std::optional<PyObject*> params) {
  if (!params) return {};
  PyObject* d = *params;
  if (!PyDict_Check(d)) {
    raise_not_instance(d, "dict");
    add_argument_note("params");
    return already_raised();
  }
  tk::PunktParams p;
  load_string_set(lookup(d, "abbrev_types"), p.abbrev_types);
  load_string_set(lookup(d, "sent_starters"), p.sent_starters);
  PyObject* colloc = lookup(d, "collocations");
  if (colloc && PyFrozenSet_Check(colloc)) {
    each_item(colloc, [&](PyObject* item) {
      std::string_view a, b;
      if (PyTuple_Check(item) && PyTuple_Size(item) == 2 && str_item(PyTuple_GetItem(item, 0), a) &&
          str_item(PyTuple_GetItem(item, 1), b)) {
        p.collocations.emplace(std::string(a), std::string(b));
      }
    });
  }
  self.params = std::move(p);
  return {};
}

// Learning needs no Python object, so it runs with the lock released; the new parameters
// replace the old ones only when it finishes (Ctrl-C leaves the instance as it was).
Result<void> punkt_train(tk::PunktSentenceTokenizer& self, std::string_view text) {
  Result<tk::PunktParams> learned = [&] {
    ReleaseGil unlocked;
    return tk::punkt_train(text);
  }();
  if (!learned) return learned.error();
  self.params = std::move(*learned);
  return {};
}

// A new set of str (or frozenset of 2-tuples), or nullptr with the exception set.
template <class Set, class Item>
PyObject* py_set(const Set& items, bool frozen, Item&& item) {
  PyObject* out = frozen ? PyFrozenSet_New(nullptr) : PySet_New(nullptr);
  if (!out) return nullptr;
  for (const auto& x : items) {
    PyObject* o = item(x);
    if (!o || PySet_Add(out, o) < 0) {
      Py_XDECREF(o);
      Py_DECREF(out);
      return nullptr;
    }
    Py_DECREF(o);
  }
  return out;
}

PyObject* utf8_str(std::string_view s) {
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// The parameter dict that load accepts, or None before any parameters are loaded or learned
// (load(None) then leaves a fresh tokenizer as it is).
Typed<"dict[str, Any] | None"> punkt_parameters(const tk::PunktSentenceTokenizer& self) {
  if (!self.params) {
    Py_INCREF(Py_None);
    return {Py_None};
  }
  const tk::PunktParams& p = *self.params;
  PyObject* d = PyDict_New();
  if (!d) return {nullptr};
  auto put = [&](const char* key, PyObject* value) {
    if (!value) return false;
    const int rc = PyDict_SetItemString(d, key, value);
    Py_DECREF(value);
    return rc == 0;
  };
  const bool ok =
      put("abbrev_types", py_set(p.abbrev_types, false, utf8_str)) &&
      put("collocations", py_set(p.collocations, true,
                                 [](const auto& ab) {
                                   return pair_of(utf8_str(ab.first), utf8_str(ab.second));
                                 })) &&
      put("sent_starters", py_set(p.sent_starters, false, utf8_str));
  if (!ok) {
    Py_DECREF(d);
    return {nullptr};
  }
  return {d};
}

StrList punkt_tokenize(const tk::PunktSentenceTokenizer& self, std::string_view text) {
  return {span_list(text, tk::punkt_spans(self, text))};
}

std::vector<Span> punkt_span_tokenize(const tk::PunktSentenceTokenizer& self,
                                      std::string_view text) {
  return tk::punkt_spans(self, text);
}

std::string punkt_repr(const tk::PunktSentenceTokenizer& self) {
  if (!self.params) return "PunktSentenceTokenizer()";
  return "PunktSentenceTokenizer(<" + std::to_string(self.params->abbrev_types.size()) +
         " abbreviation types, " + std::to_string(self.params->collocations.size()) +
         " collocations, " + std::to_string(self.params->sent_starters.size()) +
         " sentence starters>)";
}

}  // namespace

PyObject* punkt_sentence_tokenizer_type() {
  using T = tk::PunktSentenceTokenizer;
  return Class<T>("PunktSentenceTokenizer",
                  "Split a text into sentences.\n\n"
                  "Until parameters are loaded, a sentence ends at '.', '!' or '?' followed by "
                  "a space, a newline or a quote. After ``load``, the Punkt rules for "
                  "abbreviations, initials and sentence starters decide. ``train_text`` and "
                  "``language`` are accepted and ignored.")
      .init<&make_punkt>({{"train_text", "None"}, {"language", "\"english\""}})
      .method<&punkt_load>("load", {{"params", "None", "dict[str, Any] | None"}},
                           "Load trained parameters from Python dicts taken from a pickled "
                           "model.\n\n``params`` maps \"abbrev_types\" and \"sent_starters\" "
                           "to sets of str and \"collocations\" to a frozenset of 2-tuples "
                           "of str.")
      .method<&punkt_train>("train", {{"text"}},
                            "Learn parameters from raw text, without supervision, replacing "
                            "the current ones.\n\nAbbreviation types, sentence starters and "
                            "collocations are found from the statistics of the text's types "
                            "and their orthographic context; the work is linear in the "
                            "length of the text and runs without the interpreter lock.")
      .method<&punkt_parameters>("parameters", {},
                                 "Return the parameter dict that ``load`` accepts, or None "
                                 "when no parameters are loaded.\n\n``load(parameters())`` "
                                 "gives a tokenizer that splits exactly like this one.")
      .method<&punkt_tokenize>("tokenize", {{"text"}}, "Tokenize text into sentences.")
      .method<&punkt_span_tokenize>("span_tokenize", {{"text"}},
                                    "Return (start, end) spans for each sentence.")
      .method<&punkt_tokenize>("sentences_from_text", {{"text"}}, "Return sentences from text.")
      .pickle<&no_arguments<T>>()
      .repr<&punkt_repr>()
      .type();
}

}  // namespace mv::py
