// Diagnostics of the regular-expression wrapper for the test suite: one wrapper operation at a
// time, and compiled patterns matched from several threads at once.
#include <atomic>
#include <charconv>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "py/frame/frame.hpp"
#include "py/testing/testing.hpp"
#include "text/regex.hpp"
#include "tokenize/regexp.hpp"

namespace mv::py {

namespace {

namespace tk = mv::tokenize;

// Builds a new (start, end) tuple from a present span, or returns None; a null result means
// Py_BuildValue failed and left its exception set.
PyObject* span_or_none(const std::optional<Span>& s) {
  if (!s) Py_RETURN_NONE;
  return Py_BuildValue("(nn)", static_cast<Py_ssize_t>(s->first),
                       static_cast<Py_ssize_t>(s->second));
}

PyObject* regex_probe(std::string_view op, std::string_view pattern, std::string_view text,
                      std::optional<std::string_view> arg, std::optional<uint32_t> flags) {
  // The pattern is compiled anew on each call rather than taken from the shared cache; flags
  // default to 0. A pattern that does not compile raises its error before op is examined, even
  // when op is unknown.
  auto re = text::Regex::compile(pattern, flags.value_or(0));
  if (!re) return raise(re.error());
  if (op == "compile") return Py_BuildValue("n", static_cast<Py_ssize_t>(re->group_count()));
  if (op == "find_all") return to_py(re->find_all(text));
  if (op == "split") return to_py(re->split(text));
  // A missing replacement argument replaces each match with the empty string.
  if (op == "replace_all") return to_py(re->replace_all(text, arg.value_or("")));
  if (op == "replace_first") return to_py(re->replace_first(text, arg.value_or("")));
  if (op == "contains") return to_py(re->contains(text));
  if (op == "full_match") return to_py(re->full_match(text));
  if (op == "group_index") {
    // arg is looked up as a group name; a name the pattern lacks yields None rather than an error.
    auto i = re->group_index(arg.value_or(""));
    if (!i) Py_RETURN_NONE;
    return PyLong_FromSize_t(*i);
  }
  if (op == "match_prefix" || op == "find") {
    size_t start = 0;
    if (op == "find") {
      // The start offset arrives as text and must be all decimal digits: "7" gives 7, while "7a",
      // "" or "-1" fail the check below, as does a value too large for size_t.
      const std::string_view digits = arg.value_or("0");
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
      if (ec != std::errc() || end != digits.data() + digits.size()) {
        return raise(
            value_error("find needs a decimal start offset, not '" + std::string(digits) + "'"));
      }
    }
    // match_prefix has no start offset, so a parsed offset only ever reaches find.
    auto r = op == "find" ? re->find(text, start) : re->match_prefix(text);
    if (!r) return raise(r.error());
    return span_or_none(*r);
  }
  // Walks every match with a Matcher and collects, per match, the spans of groups 0 through
  // group_count. For example, "(\w)(\w)?" on "ab c" gives [[(0,2),(0,1),(1,2)],
  // [(3,4),(3,4),None]].
  if (op == "groups") {
    PyObject* list = PyList_New(0);
    if (!list) return nullptr;
    text::Matcher m(*re, text);
    while (true) {
      Result<bool> more = m.next();
      if (!more) {
        Py_DECREF(list);
        return raise(more.error());
      }
      if (!*more) break;
      PyObject* groups = PyList_New(0);
      // The loop ends early once groups has been cleared after a failed conversion or append.
      for (size_t i = 0; groups && i <= re->group_count(); ++i) {
        PyObject* g = span_or_none(m.group(i));
        if (!g || PyList_Append(groups, g) < 0) Py_CLEAR(groups);
        Py_XDECREF(g);
      }
      // A null groups here means an exception is already set, so the partial outer list is
      // dropped.
      if (!groups || PyList_Append(list, groups) < 0) {
        Py_XDECREF(groups);
        Py_DECREF(list);
        return nullptr;
      }
      Py_DECREF(groups);
    }
    return list;
  }
  // An unknown op is reported only after its pattern has compiled.
  return raise(value_error("unknown probe operation"));
}

// Runs the same patterns on several threads at once through the shared cache and compares
// every result with a single-threaded run. Returns True when all agree.
Result<bool> regex_thread_selftest(std::optional<uint32_t> threads,
                                   std::optional<uint32_t> rounds) {
  static const char* const kPatterns[] = {"\\w+", "[A-Z][a-z]+", "\\b\\d+\\b", "(\\w)(\\w)?",
                                          "x*",   "(?i)the",     "\\s+"};
  const std::string text =
      "The 12 quick हिन्दी foxes, 3 of them x-ray THE dogs; cafe\u0301 99 the end\n";
  // The expected spans are computed on this thread before any worker starts, so the workers only
  // read them.
  std::vector<std::vector<Span>> expected;
  for (const char* p : kPatterns) {
    auto re = text::Regex::compile(p);
    if (!re) return false;
    auto spans = re->find_all(text);
    if (!spans) return false;
    expected.push_back(std::move(spans).value());
  }
  // Any worker that fails clears ok, and every worker checks it before each round, so one failure
  // stops the rest early.
  std::atomic<bool> ok{true};
  std::string start_failure;
  {
    // The interpreter lock is released because the workers never touch Python objects.
    ReleaseGil nogil;
    // jthreads join when the vector goes, on every path out (a failed start included), so no
    // joinable thread is ever destroyed.
    std::vector<std::jthread> pool;
    const uint32_t n = threads.value_or(4);
    const uint32_t r = rounds.value_or(200);
    try {
      pool.reserve(n);
      for (uint32_t t = 0; t < n; ++t) {
        pool.emplace_back([&, t] {
          // Nothing may escape a thread's function: that would end the process.
          try {
            for (uint32_t k = 0; k < r && ok.load(); ++k) {
              for (size_t i = 0; i < std::size(kPatterns); ++i) {
                // Each thread starts at a different pattern, so the threads hit different cache
                // entries at the same moment. For example, t=1, k=0 and i=0 give j=1.
                size_t j = (i + t + k) % std::size(kPatterns);
                auto re = text::Regex::cached(kPatterns[j]);
                if (!re) {
                  ok = false;
                  return;
                }
                auto spans = re->find_all(text);
                if (!spans || *spans != expected[j]) ok = false;
              }
            }
          } catch (...) {
            ok = false;
          }
        });
      }
    } catch (const std::system_error& e) {
      ok = false;  // the started threads stop early and are joined below
      start_failure = e.what();
    }
  }
  // A thread that could not start is reported as an error rather than as False.
  if (!start_failure.empty()) return runtime_error("could not start a thread: " + start_failure);
  return ok.load();
}

}  // namespace

const PyMethodDef* regex_probe_function() {
  return function<&regex_probe>(
      "_regex_probe", {{"op"}, {"pattern"}, {"text"}, {"arg", "None"}, {"flags", "0"}},
      "Run one operation of the regular-expression wrapper (a diagnostic for the tests).");
}

const PyMethodDef* regex_thread_selftest_function() {
  return function<&regex_thread_selftest>(
      "_regex_thread_selftest", {{"threads", "4"}, {"rounds", "200"}},
      "Match shared compiled patterns from several threads at once; True when all agree.");
}

}  // namespace mv::py
