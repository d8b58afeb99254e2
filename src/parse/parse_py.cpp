// Python classes CFG and EarleyChartParser.
#include <string>
#include <utility>

#include "frame/frame.hpp"
#include "frame/registry.hpp"
#include "parse/cfg.hpp"

namespace mv::py {

namespace {

using mv::parse::Cfg;
using mv::parse::Production;

// Holds no state. Every parse gets its grammar as an argument.
struct EarleyChartParser {};

using ProductionArg = std::pair<std::string, std::vector<std::string>>;

// Python productions carry no quoting flags, so Cfg::make classes each symbol by its first
// character alone. A quoted string passed here keeps its quote characters in the symbol name.
Cfg cfg_new(std::string start, std::vector<ProductionArg> productions) {
  std::vector<Production> prods;
  prods.reserve(productions.size());
  for (auto& [lhs, rhs] : productions) prods.push_back({std::move(lhs), std::move(rhs), {}});
  return Cfg::make(std::move(start), std::move(prods));
}

// A malformed grammar text returns its error instead of a new object.
Result<New<Cfg>> cfg_from_string(std::string_view grammar_str) {
  MV_ASSIGN_OR_RETURN(Cfg g, Cfg::from_string(grammar_str));
  return New<Cfg>{std::move(g)};
}

std::string_view cfg_start(const Cfg& g) { return g.start(); }
// Returns each right side as stored, without quotes. The quoting of symbols is not part of this
// result.
std::vector<ProductionArg> cfg_productions(const Cfg& g) {
  std::vector<ProductionArg> out;
  out.reserve(g.productions().size());
  for (const Production& p : g.productions()) out.emplace_back(p.lhs, p.rhs);
  return out;
}
std::vector<std::string> cfg_nonterminals(const Cfg& g) { return g.nonterminals(); }

// Holds a shared borrow of the grammar while formatting it. If the borrow cannot be taken, returns
// nullptr, which the Python C API treats as an error.
PyObject* cfg_str(PyObject* self) {
  return guarded([&]() -> PyObject* {
    auto* obj = object_of<Cfg>(self);
    BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
    if (!borrow.ok()) return nullptr;
    return to_py(obj->value.to_string());
  });
}

// -1 is the C API's error value for a length slot, so it is returned both when the borrow fails
// and from the guarded wrapper.
Py_ssize_t cfg_len(PyObject* self) {
  return guarded_as<Py_ssize_t>(-1, [&]() -> Py_ssize_t {
    auto* obj = object_of<Cfg>(self);
    BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
    if (!borrow.ok()) return -1;
    return static_cast<Py_ssize_t>(obj->value.productions().size());
  });
}

EarleyChartParser earley_new() { return {}; }

// The parser object is unused. The token views must stay valid only for the duration of the call.
Result<std::vector<std::string>> earley_parse(const EarleyChartParser&, Ref<Cfg> grammar,
                                              std::vector<std::string_view> tokens) {
  return mv::parse::earley_parse(*grammar, tokens);
}

}  // namespace

// Saved state of a grammar: its productions with the quoting of each symbol.
std::string cfg_get_state(const Cfg& g) { return g.state(); }
// g is replaced only when the state reads back without error. A failed read leaves it as it was.
Result<void> cfg_set_state(Cfg& g, std::string_view state) {
  MV_ASSIGN_OR_RETURN(g, Cfg::from_state(state));
  return {};
}

// Wires up the Python class. len() gives the number of productions, counting duplicates, and str()
// gives Cfg::to_string.
PyObject* cfg_type() {
  return Class<Cfg>("CFG",
                    "A context-free grammar: a start symbol and productions in declaration "
                    "order.")
      .init<&cfg_new>({{"start"}, {"productions"}})
      .static_method<&cfg_from_string>(
          "from_string", {{"grammar_str"}},
          "Read a grammar from lines 'LHS -> rhs | rhs'; quoted symbols are terminals.")
      .method<&cfg_start>("start", {}, "Return the start symbol.")
      .method<&cfg_productions>("productions", {},
                                "Return (lhs, rhs list) tuples in declaration order.")
      .method<&cfg_nonterminals>("nonterminals", {},
                                 "Return the nonterminal names, sorted by UTF-8 bytes.")
      .slot(Py_tp_str, reinterpret_cast<void*>(&cfg_str))
      .slot(Py_mp_length, reinterpret_cast<void*>(&cfg_len))
      .type();
}

// The Python parse method forwards to earley_parse and returns its list, or raises its error.
PyObject* earley_chart_parser_type() {
  return Class<EarleyChartParser>("EarleyChartParser",
                                  "Earley's chart parser for a context-free grammar.")
      .init<&earley_new>({})
      .method<&earley_parse>("parse", {{"grammar"}, {"tokens"}},
                             "Return the bracket strings of the parses of `tokens` (at most "
                             "one), rooted at the augmented start symbol.")
      .type();
}

}  // namespace mv::py
