// The binding frame's out-of-line parts: error mapping, argument parsing with CPython's
// messages, conversions of scalars, strings and sequences, and heap-type construction.
#include "py/frame/frame.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>

namespace mv::py {

namespace {

// Strings that must outlive every type and function object (docstrings, qualified names).
const char* keep_forever(std::string s) {
  // The mutex lets callers on any thread add strings; a deque never moves existing elements on
  // push_back, so every pointer handed out earlier stays valid as more strings are stored.
  static std::mutex mu;
  // Allocated once and never deleted, so the returned pointers stay valid even while the process
  // exits.
  static auto* store = new std::deque<std::string>();
  std::lock_guard<std::mutex> lock(mu);
  store->push_back(std::move(s));
  return store->back().c_str();
}

PyObject* internal_failure_type() {
  // Created on first use and kept for the process; derived directly from BaseException so
  // that `except Exception` does not swallow a broken invariant.
  static PyObject* type = nullptr;
  // If creation fails, `type` stays null and the creation error is left pending, so the next call
  // tries again.
  if (!type) {
    type = PyErr_NewExceptionWithDoc(
        "morvane._velkor.InternalFailure",
        "An internal invariant of the toolkit was violated (not a user error).",
        PyExc_BaseException, nullptr);
  }
  return type;
}

// Returns a borrowed built-in exception type for each kind. kRaised and kInternal map to null
// because `raise` sends them to raise_internal before it looks a type up.
PyObject* exception_for(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kValue:
      return PyExc_ValueError;
    case ErrorKind::kType:
      return PyExc_TypeError;
    case ErrorKind::kLookup:
      return PyExc_LookupError;
    case ErrorKind::kIndex:
      return PyExc_IndexError;
    case ErrorKind::kFileNotFound:
      return PyExc_FileNotFoundError;
    case ErrorKind::kRuntime:
      return PyExc_RuntimeError;
    case ErrorKind::kOS:
      return PyExc_OSError;
    case ErrorKind::kOverflow:
      return PyExc_OverflowError;
    case ErrorKind::kMemory:
      return PyExc_MemoryError;
    case ErrorKind::kRaised:
    case ErrorKind::kInternal:
      return nullptr;
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer.
  return nullptr;
}

// Used inside error messages, so it never fails. A null or non-encodable object (for example a str
// with lone surrogates) gives "?", and the current exception is cleared.
std::string utf8_of(PyObject* str) {
  Py_ssize_t n = 0;
  const char* p = str ? PyUnicode_AsUTF8AndSize(str, &n) : nullptr;
  if (!p) {
    PyErr_Clear();
    return "?";
  }
  return std::string(p, static_cast<size_t>(n));
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string name_list(const std::vector<const char*>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      // Two names take a bare " and ". Three or more take commas with ", and " before the last
      // one, as the example above shows.
      if (names.size() == 2) {
        out += " and ";
      } else if (i + 1 == names.size()) {
        out += ", and ";
      } else {
        out += ", ";
      }
    }
    out += "'";
    out += names[i];
    out += "'";
  }
  return out;
}

// `given` is the number of positionals. For parameters (a, b=1) and 3 given, the message is "f
// takes from 1 to 2 positional arguments but 3 were given". It returns false so parsers can return
// its result directly.
bool raise_too_many(const Signature& sig, Py_ssize_t given) {
  const auto total = static_cast<Py_ssize_t>(sig.params.size());
  const char* verb = given == 1 ? "was" : "were";
  if (sig.required == total) {
    PyErr_Format(PyExc_TypeError, "%s takes %zd positional arguments but %zd %s given",
                 sig.display.c_str(), total, given, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %zd to %zd positional arguments but %zd %s given",
                 sig.display.c_str(), sig.required, total, given, verb);
  }
  return false;
}

// Index of the parameter called `key`, or -1.
Py_ssize_t find_param(const Signature& sig, PyObject* key) {
  // The first pass compares pointers against the interned parameter names, which matches keywords
  // the interpreter interned. The second pass compares text, for str keys that are equal but are
  // different objects. Non-str keys match nothing.
  const auto n = static_cast<Py_ssize_t>(sig.interned.size());
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (sig.interned[static_cast<size_t>(i)] == key) return i;
  }
  if (!PyUnicode_Check(key)) return -1;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (PyUnicode_CompareWithASCIIString(key, sig.params[static_cast<size_t>(i)].name) == 0) {
      return i;
    }
  }
  return -1;
}

// `out` holds one slot per parameter and must start all null; null means not yet given. A keyword
// whose slot was already filled by a positional or an earlier keyword is rejected.
bool assign_keyword(const Signature& sig, PyObject* key, PyObject* value, PyObject** out) {
  Py_ssize_t i = find_param(sig, key);
  if (i < 0) {
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%s'", sig.display.c_str(),
                 utf8_of(key).c_str());
    return false;
  }
  if (out[i]) {
    PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", sig.display.c_str(),
                 sig.params[static_cast<size_t>(i)].name);
    return false;
  }
  out[i] = value;
  return true;
}

// Only parameters without default text count as missing; callers fill defaulted slots themselves.
// For two missing names the message reads "f missing 2 required positional arguments: 'a' and
// 'b'".
bool check_missing(const Signature& sig, PyObject** out) {
  std::vector<const char*> missing;
  for (size_t i = 0; i < sig.params.size(); ++i) {
    if (!sig.params[i].def && !out[i]) missing.push_back(sig.params[i].name);
  }
  if (missing.empty()) return true;
  PyErr_Format(PyExc_TypeError, "%s missing %zu required positional argument%s: %s",
               sig.display.c_str(), missing.size(), missing.size() == 1 ? "" : "s",
               name_list(missing).c_str());
  return false;
}

// Builds a signature line such as "stem($self, word, mode=None)". `$self` marks the bound
// instance, and each default is spliced in as the text stored in `def`.
std::string signature_text(const char* name, const std::vector<Param>& params, bool is_method) {
  std::string s = name;
  s += "(";
  bool first = true;
  if (is_method) {
    s += "$self";
    first = false;
  }
  for (const Param& p : params) {
    if (!first) s += ", ";
    first = false;
    s += p.name;
    if (p.def) {
      s += "=";
      s += p.def;
    }
  }
  s += ")";
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Errors

PyObject* raise(const Error& error) {
  // Python code that the binding ran (a conversion, a callback) failed first: its exception is
  // the cause and stays.
  if (PyErr_Occurred()) return nullptr;
  // Both kinds go to raise_internal. With a pending exception the function has already returned
  // above.
  if (error.kind == ErrorKind::kRaised || error.kind == ErrorKind::kInternal) {
    // kRaised without a pending exception is a broken error path.
    return raise_internal(error.message.c_str());
  }
  // Never null here, since the only kinds that map to null were handled just before.
  PyObject* type = exception_for(error.kind);
  // "replace" turns invalid UTF-8 bytes in the message into U+FFFD instead of failing to decode.
  PyObject* msg = PyUnicode_DecodeUTF8(error.message.data(),
                                       static_cast<Py_ssize_t>(error.message.size()), "replace");
  // A decode failure (out of memory) leaves that exception pending instead of the intended one.
  if (!msg) return nullptr;
  PyErr_SetObject(type, msg);
  Py_DECREF(msg);
  // It always returns null, so a binding can write `return raise(err);` from a function returning
  // PyObject*.
  return nullptr;
}

// Returns true when a signal handler raised, with its exception pending.
bool poll_signals() {
  // While a ReleaseGil scope is active on this thread, handlers are run through that scope instead
  // of directly.
  if (ReleaseGil* released = ReleaseGil::current()) return released->run_signal_handlers();
  // A thread the interpreter does not know (one the module started itself) runs no handlers.
  if (PyGILState_GetThisThreadState() == nullptr) return false;
  // PyErr_CheckSignals returns -1 when a handler raised.
  return PyErr_CheckSignals() < 0;
}

PyObject* raise_internal(const char* message) {
  // A second failure while one is being reported cannot be reported sensibly.
  static thread_local bool reporting = false;
  // Any re-entry on the same thread before `reporting` is cleared stops the process.
  if (reporting) Py_FatalError("internal failure while reporting an internal failure");
  reporting = true;
  PyObject* type = internal_failure_type();
  // If the type cannot be created, the exception from that attempt is what stays pending.
  if (type) PyErr_SetString(type, message);
  reporting = false;
  return nullptr;
}

PyObject* raise_no_memory() {
  PyErr_NoMemory();
  return nullptr;
}

// Adds the note "while processing 'name'" to the pending exception. With nothing pending it does
// nothing.
void add_argument_note(const char* name) {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return;
  // Normalising turns the value into an exception instance, which is what has add_note.
  PyErr_NormalizeException(&type, &value, &tb);
  // Attaches the traceback to the instance as well, so it travels with the exception object.
  if (tb && value) PyException_SetTraceback(value, tb);
  if (value) {
    std::string note = std::string("while processing '") + name + "'";
    // If add_note fails (for instance on an interpreter without it), that failure is cleared and
    // the original exception is restored unchanged.
    PyObject* r = PyObject_CallMethod(value, "add_note", "s", note.c_str());
    if (r) {
      Py_DECREF(r);
    } else {
      PyErr_Clear();
    }
  }
  // Hands the three fetched references back as the pending exception.
  PyErr_Restore(type, value, tb);
}

std::string type_name(PyObject* o) {
  // PyType_GetName returns a new reference or null; utf8_of turns a null into "?".
  PyObject* name = PyType_GetName(Py_TYPE(o));
  std::string s = utf8_of(name);
  Py_XDECREF(name);
  return s;
}

// It returns false so that bool converters can `return raise_not_instance(...)`.
bool raise_not_instance(PyObject* o, const char* expected) {
  PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of '%s'", type_name(o).c_str(),
               expected);
  return false;
}

bool raise_out_of_range() {
  PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
  return false;
}

bool raise_list_changed() {
  PyErr_SetString(PyExc_RuntimeError, "list changed size while its items were being converted");
  return false;
}

// ---------------------------------------------------------------------------------------------
// Borrowing

bool BorrowGuard::acquire(std::atomic<intptr_t>* counter, BorrowMode mode) {
  // Drops whatever this guard held before, so reusing one guard cannot leave a count behind.
  release();
  if (mode == BorrowMode::kExclusive) {
    intptr_t expected = 0;
    // The counter reads 0 when free, -1 under an exclusive borrow, and n > 0 for n shared borrows.
    // An exclusive borrow succeeds only from 0.
    if (!counter->compare_exchange_strong(expected, -1, std::memory_order_acquire)) {
      PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
      return false;
    }
  } else {
    // On failure, compare_exchange_weak reloads `current`, so each retry re-checks for an
    // exclusive holder before adding one.
    intptr_t current = counter->load(std::memory_order_relaxed);
    do {
      if (current < 0) {
        PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
        return false;
      }
    } while (!counter->compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed));
  }
  // The guard records its counter and mode only on success.
  counter_ = counter;
  mode_ = mode;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Scalar and sequence conversion

bool load_str_slow(PyObject* o, std::string_view& out) {
  // The view points into the str's own cached UTF-8 buffer, so it is valid only as long as `o`
  // lives.
  if (!PyUnicode_Check(o)) return raise_not_instance(o, "str");
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(o, &n);
  if (!p) return false;  // lone surrogates: the interpreter's UnicodeEncodeError
  out = std::string_view(p, static_cast<size_t>(n));
  return true;
}

bool load_bool(PyObject* o, bool& out) {
  // Only the exact True and False objects pass this check; ints such as 1 are rejected below.
  if (o == Py_True || o == Py_False) {
    out = o == Py_True;
    return true;
  }
  // Foreign boolean scalars (numpy.bool_) are accepted through their __bool__.
  PyObject* module = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__module__");
  bool numpy_bool = false;
  if (module) {
    std::string tn = type_name(o);
    // Accepts only a type named bool_ or bool whose type-level __module__ is exactly "numpy".
    numpy_bool = utf8_of(module) == "numpy" && (tn == "bool_" || tn == "bool");
    Py_DECREF(module);
  } else {
    PyErr_Clear();
  }
  if (numpy_bool) {
    int truth = PyObject_IsTrue(o);
    if (truth < 0) return false;
    out = truth != 0;
    return true;
  }
  return raise_not_instance(o, "bool");
}

bool load_i64(PyObject* o, long long& out) {
  // PyNumber_Index accepts int and objects with __index__, and rejects float with TypeError.
  // Values outside long long raise OverflowError during the conversion below.
  PyObject* index = PyNumber_Index(o);
  if (!index) return false;
  long long v = PyLong_AsLongLong(index);
  Py_DECREF(index);
  // -1 is a valid result, so only a pending exception marks a failure.
  if (v == -1 && PyErr_Occurred()) return false;
  out = v;
  return true;
}

bool load_u64(PyObject* o, unsigned long long& out) {
  PyObject* index = PyNumber_Index(o);
  if (!index) return false;
  // Negative values and values above the unsigned range raise OverflowError.
  unsigned long long v = PyLong_AsUnsignedLongLong(index);
  Py_DECREF(index);
  // The all-ones value is valid too; a pending exception decides.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = v;
  return true;
}

bool load_double(PyObject* o, double& out) {
  // Accepts float, objects with __float__ and, through __index__, ints; anything else sets
  // TypeError.
  double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) return false;
  out = v;
  return true;
}

// Returns a new reference to a tuple, so later changes to the caller's sequence cannot affect the
// conversion.
PyObject* sequence_snapshot(PyObject* o) {
  // A str is itself a sequence, so without this check it would become a list of its characters.
  if (PyUnicode_Check(o)) {
    PyErr_SetString(PyExc_TypeError,
                    "'str' object cannot be converted to a list of strings: a str is not split "
                    "into a list; pass a list or tuple of str");
    return nullptr;
  }
  if (PyTuple_Check(o)) {
    // A tuple cannot change, so the object itself is returned with an extra reference.
    Py_INCREF(o);
    return o;
  }
  if (PyList_Check(o)) return PySequence_Tuple(o);
  if (!PySequence_Check(o)) {
    raise_not_instance(o, "Sequence");
    return nullptr;
  }
  // Other sequences are iterated in order. Their length only pre-sizes the snapshot; a length
  // query that fails is ignored.
  Py_ssize_t hint = PyObject_Size(o);
  if (hint < 0) {
    PyErr_Clear();
    hint = 0;
  }
  PyObject* iter = PyObject_GetIter(o);
  if (!iter) return nullptr;
  // The list starts with `hint` empty slots, filled in place as items arrive.
  PyObject* list = PyList_New(hint);
  if (!list) {
    Py_DECREF(iter);
    return nullptr;
  }
  Py_ssize_t n = 0;
  while (PyObject* item = PyIter_Next(iter)) {
    // PyList_SetItem steals `item`, while PyList_Append takes its own reference, so only appended
    // items are released. With hint 3 and 5 items, three are set and two are appended.
    int rc = n < hint ? PyList_SetItem(list, n, item) : PyList_Append(list, item);
    if (n >= hint) Py_DECREF(item);
    if (rc < 0) break;
    ++n;
  }
  Py_DECREF(iter);
  // PyIter_Next returns null both at the end and on error, so PyErr_Occurred tells them apart. If
  // fewer items came than hinted, the empty tail is removed: hint 5 with 3 items deletes the slice
  // [3, 5).
  if (PyErr_Occurred() || (n < hint && PyList_SetSlice(list, n, hint, nullptr) < 0)) {
    Py_DECREF(list);
    return nullptr;
  }
  PyObject* tuple = PyList_AsTuple(list);
  Py_DECREF(list);
  return tuple;
}

bool check_tuple_size(PyObject* o, Py_ssize_t expected) {
  if (!PyTuple_Check(o)) return raise_not_instance(o, "tuple");
  Py_ssize_t n = PyTuple_Size(o);
  // For example, a pair passed where a triple is expected gives "expected tuple of length 3, but
  // got tuple of length 2".
  if (n != expected) {
    PyErr_Format(PyExc_TypeError, "expected tuple of length %zd, but got tuple of length %zd",
                 expected, n);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Results

PyObject* g_ascii_chars[128] = {};

bool init_ascii_chars() {
  for (int c = 0; c < 128; ++c) {
    // Entries made by an earlier call are skipped, so a call after a partial failure fills only
    // the rest.
    if (g_ascii_chars[c]) continue;
    char ch = static_cast<char>(c);
    g_ascii_chars[c] = PyUnicode_DecodeUTF8(&ch, 1, nullptr);  // kept for the process
    if (!g_ascii_chars[c]) return false;
  }
  return true;
}

PyObject* decode_str(std::string_view s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr);
}

void StrListBuilder::init_slow(bool share, size_t expected, size_t estimate) {
  const bool known = expected != kUnknown;
  // Sharing gets a table sized for the exact count, or for the estimate when the count is unknown.
  if (share) {
    large_ = std::make_unique<Large>(known ? expected : estimate);
    // The pending vector's reservation is capped at 2^20 entries, however large the estimate.
    if (!known) large_->pending.reserve(std::min<size_t>(estimate + 1, size_t{1} << 20));
  }
  // An unknown count without sharing appends to a growing list. An unknown count with sharing
  // collects into `pending`, and the list is made only in finish.
  append_ = !known && !large_;
  collecting_ = !known && large_;
  expected_ = known ? static_cast<Py_ssize_t>(expected) : 0;
  // In collecting mode no list exists yet; ok() still reports success through collecting_.
  if (known || append_) list_ = PyList_New(expected_);
}

bool StrListBuilder::add_slow(std::string_view s) {
  // Both sources return a new reference, which the branches below pass on or release.
  PyObject* o = large_ ? large_->cache.get(s) : str_from(s);
  if (!o) return false;
  if (append_) {
    // Append takes its own reference, so the builder's one is dropped whether or not the append
    // succeeded.
    int rc = PyList_Append(list_, o);
    Py_DECREF(o);
    return rc == 0;
  }
  if (!list_) {
    // The pending vector owns the reference until finish moves it into the list, or the destructor
    // releases it.
    large_->pending.push_back(o);
    return true;
  }
  // A known count must never be exceeded; the extra str is released and an internal failure is
  // raised.
  if (n_ >= expected_) return count_mismatch(o);
  PyList_SetItem(list_, n_++, o);
  return true;
}

PyObject* StrListBuilder::finish_slow() {
  if (!list_) {
    std::vector<PyObject*>& pending = large_->pending;
    // If this allocation fails, `pending` still owns every str and the destructor releases them.
    list_ = PyList_New(static_cast<Py_ssize_t>(pending.size()));
    if (!list_) return nullptr;
    Py_ssize_t i = 0;
    for (PyObject* o : pending) PyList_SetItem(list_, i++, o);
    // PyList_SetItem stole every reference, so the vector is emptied to keep release_pending from
    // dropping them a second time.
    pending.clear();
  } else if (n_ < expected_ && PyList_SetSlice(list_, n_, expected_, nullptr) < 0) {
    return nullptr;
  }
  // Clearing list_ hands ownership to the caller and keeps the destructor from freeing the result.
  return std::exchange(list_, nullptr);
}

void StrListBuilder::release_pending() {
  for (PyObject* o : large_->pending) Py_DECREF(o);
  large_->pending.clear();
}

bool StrListBuilder::count_mismatch(PyObject* o) {
  Py_DECREF(o);
  raise_internal("a tokenizer visited more pieces than it counted");
  return false;
}

namespace {

// Short results do not pay for the sharing table.
template <class Strings>
PyObject* make_str_list(const Strings& items) {
  // The item count is exact, so the list is made at its final size. Sharing starts at 64 items.
  StrListBuilder out(/*share=*/items.size() >= 64, items.size());
  if (!out.ok()) return nullptr;
  for (const auto& item : items) {
    if (!out.add(item)) return nullptr;
  }
  return out.finish();
}

}  // namespace

PyObject* list_of_str(const std::string_view* items, size_t n) {
  return make_str_list(std::span<const std::string_view>(items, n));
}
PyObject* list_of_str(const std::vector<std::string>& items) { return make_str_list(items); }

// Takes ownership of both arguments even on failure. A null argument (its error already pending)
// or a failed tuple releases whichever of the two exists.
PyObject* pair_of(PyObject* a, PyObject* b) {
  PyObject* t = a && b ? PyTuple_New(2) : nullptr;
  if (!t) {
    Py_XDECREF(a);
    Py_XDECREF(b);
    return nullptr;
  }
  PyTuple_SetItem(t, 0, a);
  PyTuple_SetItem(t, 1, b);
  return t;
}

PyObject* span_tuple(size_t start, size_t end) {
  PyObject* a = PyLong_FromSize_t(start);
  // `end` is converted only if `start` succeeded; pair_of releases `a` if the second conversion
  // fails.
  return pair_of(a, a ? PyLong_FromSize_t(end) : nullptr);
}

PyObject* list_of_spans(const Span* spans, size_t n) {
  // Freeing the list on failure also releases the span tuples already placed in it.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (const Span& sp : std::span<const Span>(spans, n)) {
    PyObject* t = span_tuple(sp.first, sp.second);
    if (!t) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SetItem(list, i++, t);
  }
  return list;
}

// ---------------------------------------------------------------------------------------------
// Signatures and argument parsing

const char* make_signature(Signature& sig, const char* display, const char* name,
                           std::initializer_list<Param> params, const char* body, bool is_method) {
  sig.display = display;
  sig.params.assign(params.begin(), params.end());
  sig.interned.clear();
  // `required` counts the parameters that come before the first default. For (text, gaps=False,
  // limit=0) it is 1.
  sig.required = 0;
  bool seen_default = false;
  for (const Param& p : sig.params) {
    // These interned names are what find_param's fast pass compares by pointer.
    sig.interned.push_back(PyUnicode_InternFromString(p.name));
    if (p.def) seen_default = true;
    if (!p.def && !seen_default) ++sig.required;
  }
  std::string doc = signature_text(name, sig.params, is_method);
  // The "\n--\n\n" line after the signature is how CPython recognises the signature and separates
  // it from the docstring body.
  doc += "\n--\n\n";
  if (body) doc += body;
  return keep_forever(std::move(doc));
}

// In the vectorcall layout, `args` holds nargs positionals followed by one value per name in
// `kwnames`. `out` receives borrowed pointers.
bool parse_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** out) {
  const auto total = static_cast<Py_ssize_t>(sig.params.size());
  if (nargs > total) return raise_too_many(sig, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames) {
    Py_ssize_t nkw = PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      if (!assign_keyword(sig, PyTuple_GetItem(kwnames, k), args[nargs + k], out)) return false;
    }
  } else if (nargs == sig.required) {
    return true;
  }
  return check_missing(sig, out);
}

bool parse_tuple_dict(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
  const auto total = static_cast<Py_ssize_t>(sig.params.size());
  // A null `args` counts as no positionals. The items are borrowed from the tuple.
  Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
  if (nargs > total) return raise_too_many(sig, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GetItem(args, i);
  if (kwargs) {
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    // Keys are visited in dict order, so the first bad keyword in that order is the one reported.
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!assign_keyword(sig, key, value, out)) return false;
    }
  }
  return check_missing(sig, out);
}

// ---------------------------------------------------------------------------------------------
// Declarations for the stubs

namespace {
std::vector<Declaration>& declaration_store() {
  // Allocated once and never freed, so declarations can still be read while the process exits.
  static auto* store = new std::vector<Declaration>();
  return *store;
}
}  // namespace

const std::vector<Declaration>& declarations() { return declaration_store(); }

// Declarations are kept in the order they were registered.
void declare(Declaration d) { declaration_store().push_back(std::move(d)); }

void declare_callable(std::string owner, const char* name, const char* kind,
                      std::initializer_list<Param> params, std::vector<TypeName> types,
                      TypeName returns) {
  Declaration d;
  d.owner = std::move(owner);
  d.name = name;
  d.kind = kind;
  d.params.assign(params.begin(), params.end());
  d.types = std::move(types);
  d.returns = returns;
  declare(std::move(d));
}

// ---------------------------------------------------------------------------------------------
// Pickling and repr

PyObject* raise_bad_state(const char* class_name, const char* why) {
  PyErr_Format(PyExc_ValueError, "invalid state for %s: %s", class_name, why);
  return nullptr;
}

PyObject* raise_bad_version(const char* class_name, PyObject* got, long lo, long hi) {
  // With one accepted version the message names it: lo = hi = 2 and a got of 3 reads "state
  // version must be 2, got 3". %R formats the repr of `got`.
  if (lo == hi) {
    PyErr_Format(PyExc_ValueError, "invalid state for %s: state version must be %ld, got %R",
                 class_name, hi, got);
  } else {
    PyErr_Format(PyExc_ValueError,
                 "invalid state for %s: state version must be from %ld to %ld, got %R", class_name,
                 lo, hi, got);
  }
  return nullptr;
}

PyObject* raise_state_error(const char* class_name, const Error& error) {
  // Whatever the restoring code found wrong (a count that overflows, a bad value) is a fault of
  // the state; only running out of memory and broken invariants keep their own kind.
  if (error.kind == ErrorKind::kMemory || error.kind == ErrorKind::kInternal ||
      error.kind == ErrorKind::kRaised || PyErr_Occurred()) {
    // A pending exception makes `raise` return at once, so that exception is the one reported.
    return raise(error);
  }
  // Every other kind becomes a ValueError, with the error's message as the reason.
  return raise_bad_state(class_name, error.message.c_str());
}

PyObject* reraise_as_bad_state(const char* class_name) {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  // The str of the normalised exception becomes the reason. If str() fails, "malformed state" is
  // used instead.
  PyErr_NormalizeException(&type, &value, &tb);
  std::string why = "malformed state";
  if (value) {
    PyObject* s = PyObject_Str(value);
    if (s) {
      why = utf8_of(s);
      Py_DECREF(s);
    } else {
      PyErr_Clear();
    }
  }
  // The original exception is discarded; only the ValueError below remains pending.
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  return raise_bad_state(class_name, why.c_str());
}

// Renders a default as it would be written in Python, for signatures and stubs.
const char* default_text(const DefaultValue& v) {
  static auto* texts = new std::deque<std::string>();  // kept for the process
  std::string t;
  switch (v.kind) {
    case DefaultValue::Kind::kNone:
      return "None";
    case DefaultValue::Kind::kBool:
      return v.b ? "True" : "False";
    case DefaultValue::Kind::kInt:
      t = std::to_string(v.i);
      break;
    case DefaultValue::Kind::kFloat: {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v.f);
      t.assign(buf, r.ptr);
      // to_chars gives the shortest round-trip text, so 2.0 becomes "2" and gets ".0" added.
      // "1e+20", "inf" and "nan" already contain one of these letters and are left alone.
      if (t.find_first_of(".eni") == std::string::npos) t += ".0";  // Python's repr: 1.0
      break;
    }
    case DefaultValue::Kind::kStr:
      t = "\"";
      for (char c : v.s) {
        if (c == '"' || c == '\\') t += '\\';
        t += c;
      }
      t += "\"";
      break;
  }
  // The deque keeps every returned pointer stable as more texts are added.
  return texts->emplace_back(std::move(t)).c_str();
}

// Returns Python's repr of the text. If making it fails, the bytes are wrapped in single quotes
// with no escaping.
std::string quoted(std::string_view s) {
  Owned str(str_from(s));
  Owned r(str ? PyObject_Repr(str.get()) : nullptr);
  if (!r) {
    PyErr_Clear();
    return "'" + std::string(s) + "'";
  }
  return utf8_of(r.get());
}

PyObject* repr_from_arguments(PyObject* self, PyObject* args, const Signature* init) {
  if (!PyTuple_Check(args)) return raise_internal("constructor arguments are not a tuple");
  // Uses the instance's own type name, so a subclass repr shows the subclass.
  std::string text = type_name(self) + "(";
  const Py_ssize_t n = PyTuple_Size(args);
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (i > 0) text += ", ";
    const auto k = static_cast<size_t>(i);
    // Required arguments and the first one read positionally, the rest by name:
    // SnowballStemmer('english'), RegexpTokenizer('\\w+', gaps=False, ...), Lidstone(3, 0.25).
    if (init && k < init->params.size() && i > 0 && i >= init->required) {
      text += init->params[k].name;
      text += "=";
    }
    PyObject* r = PyObject_Repr(PyTuple_GetItem(args, i));
    // A failing item repr leaves its exception pending and makes the whole repr fail.
    if (!r) return nullptr;
    text += utf8_of(r);
    Py_DECREF(r);
  }
  text += ")";
  return str_from(text);
}

// ---------------------------------------------------------------------------------------------
// Heap types

ClassSpecBase::ClassSpecBase(const char* name, const char* doc)
    : name_(name),
      qualified_(std::string("morvane._velkor.") + name),
      body_(doc),
      methods_(new std::vector<PyMethodDef>()) {}

const char* ClassSpecBase::class_doc(std::initializer_list<Param> params) {
  // The class signature has no $self, and the finished text is kept for the life of the process.
  std::string doc = signature_text(name_.c_str(), std::vector<Param>(params), false);
  doc += "\n--\n\n";
  doc += body_;
  return keep_forever(std::move(doc));
}

void ClassSpecBase::add_getter(const char* name, void* fn, const char* doc) {
  // Created only for a class with getters. It is never freed, because the type's tp_getset points
  // into it.
  if (!getters_) getters_ = new std::vector<PyGetSetDef>();  // kept for the process
  PyGetSetDef def{};
  def.name = name;
  def.get = reinterpret_cast<getter>(fn);
  def.doc = doc;
  getters_->push_back(def);
}

bool ClassSpecBase::has_slot(int slot) const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [slot](const PyType_Slot& s) { return s.slot == slot; });
}

// Records the slot for the stubs under this class's name.
void ClassSpecBase::declare_slot(const char* name, std::initializer_list<Param> params,
                                 std::vector<TypeName> types, TypeName returns) {
  declare_callable(name_, name, "slot", params, std::move(types), returns);
}

void ClassSpecBase::add_method(const char* name, void* fn, int flags, const char* doc) {
  PyMethodDef def{};
  def.ml_name = name;
  // The pointer passes through a plain function-pointer type on its way into ml_meth; `flags` tell
  // the interpreter the real calling convention.
  def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
  def.ml_flags = flags;
  def.ml_doc = doc;
  methods_->push_back(def);
}

PyObject* ClassSpecBase::build(int basicsize, void* new_fn, void* dealloc_fn, PyTypeObject** cache,
                               const char** cached_name) {
  // A type is built only once. Later calls return the cached type with a new reference.
  if (*cache) {
    Py_INCREF(reinterpret_cast<PyObject*>(*cache));
    return reinterpret_cast<PyObject*>(*cache);
  }
  // The zeroed entry terminates the method table for the interpreter.
  methods_->push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  // Built on a copy, so the extra slots below are never added to slots_.
  std::vector<PyType_Slot> slots = slots_;
  if (getters_) {
    getters_->push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
    // This pointer must stay valid, so getters_ must not grow after this point.
    slots.push_back({Py_tp_getset, getters_->data()});
  }
  // Without doc_, the docstring body alone is used, kept for the life of the process.
  slots.push_back({Py_tp_doc, const_cast<char*>(doc_ ? doc_ : keep_forever(body_))});
  if (new_fn) slots.push_back({Py_tp_new, new_fn});
  slots.push_back({Py_tp_dealloc, dealloc_fn});
  slots.push_back({Py_tp_methods, methods_->data()});
  slots.push_back({0, nullptr});

  unsigned int flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  // A type without a new function cannot be instantiated from Python.
  if (!new_fn) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  // Kept for the life of the process because the type refers to the spec's name.
  const char* qualified = keep_forever(qualified_);
  PyType_Spec spec{qualified, basicsize, 0, flags, slots.data()};
  PyObject* type = PyType_FromSpec(&spec);
  if (!type) return nullptr;
  *cache = reinterpret_cast<PyTypeObject*>(type);
  *cached_name = keep_forever(name_);
  // The caller receives one reference and the cache holds a second, so the type is never freed.
  Py_INCREF(type);  // the cache's own reference, kept for the process
  return type;
}

}  // namespace mv::py
