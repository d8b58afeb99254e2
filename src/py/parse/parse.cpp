// Python classes CFG and EarleyChartParser.
#include <string>
#include <utility>

#include "parse/cfg.hpp"
#include "py/frame/frame.hpp"

namespace mv::py {

using mv::parse::Cfg;
using mv::parse::Production;

// A grammar result becomes a new instance.
template <>
struct Caster<Cfg> : Caster<New<Cfg>> {
  // Moves the returned grammar into a new Python CFG instance; the rest of the conversion comes
  // from Caster<New<Cfg>>.
  static PyObject* cast(Cfg g) { return make_instance(std::move(g)); }
};

namespace {

// Has no fields: parse takes the grammar on each call, so one parser object can be used with any
// number of grammars.
struct EarleyChartParser {};

using ProductionArg = std::pair<std::string, std::vector<std::string>>;

// The CFG constructor: each (lhs, rhs) pair is moved into a Production whose third field starts
// empty, and Cfg::make builds the grammar from the start symbol and these productions.
Cfg cfg_new(std::string start, std::vector<ProductionArg> productions) {
  std::vector<Production> prods;
  prods.reserve(productions.size());
  for (auto& [lhs, rhs] : productions) prods.push_back({std::move(lhs), std::move(rhs), {}});
  return Cfg::make(std::move(start), std::move(prods));
}

// Returns the reverse of cfg_new's input: one (lhs, rhs) pair per production, in the grammar's
// stored order, with each Production's third field left out.
std::vector<ProductionArg> cfg_productions(const Cfg& g) {
  std::vector<ProductionArg> out;
  out.reserve(g.productions().size());
  for (const Production& p : g.productions()) out.emplace_back(p.lhs, p.rhs);
  return out;
}
// Backs len(): it counts productions, not symbols, so `S -> A | B` written as two productions
// gives 2.
size_t cfg_size(const Cfg& g) { return g.productions().size(); }

// The parser argument is unnamed because the parser object holds no state; the grammar and tokens
// go straight to the library's Earley parser.
Result<std::vector<std::string>> earley_parse(const EarleyChartParser&, Ref<Cfg> grammar,
                                              std::vector<std::string_view> tokens) {
  return mv::parse::earley_parse(*grammar, tokens);
}

}  // namespace

// Saved state of a grammar: its productions with the quoting of each symbol.
std::tuple<std::string, std::vector<ProductionArg>> cfg_args(const Cfg& g) {
  // The tuple has the shape of cfg_new's parameters; a grammar with start S and one production S
  // -> NP VP gives ("S", [("S", ["NP", "VP"])]).
  return {g.start(), cfg_productions(g)};
}

// from_string is a static method, so it is called on the class, and its Cfg result becomes a new
// instance through the Caster above.
PyObject* cfg_type() {
  return Class<Cfg>("CFG",
                    "A context-free grammar: a start symbol and productions in declaration "
                    "order.")
      .init<&cfg_new>({{"start"}, {"productions"}})
      .static_method<&Cfg::from_string>(
          "from_string", {{"grammar_str"}},
          "Read a grammar from lines 'LHS -> rhs | rhs'; quoted symbols are terminals.")
      .method<&Cfg::start>("start", {}, "Return the start symbol.")
      .method<&cfg_productions>("productions", {},
                                "Return (lhs, rhs list) tuples in declaration order.")
      .method<&Cfg::nonterminals>("nonterminals", {},
                                  "Return the nonterminal names, sorted by UTF-8 bytes.")
      .str<&Cfg::to_string>()
      .len<&cfg_size>()
      .pickle<&cfg_args>()
      .type();
}

// init_default fits because the parser object has no fields to set.
PyObject* earley_chart_parser_type() {
  return Class<EarleyChartParser>("EarleyChartParser",
                                  "Earley's chart parser for a context-free grammar.")
      .init_default()
      .method<&earley_parse>("parse", {{"grammar"}, {"tokens"}},
                             "Return the bracket strings of the parses of `tokens` (at most "
                             "one), rooted at the augmented start symbol.")
      .type();
}

}  // namespace mv::py
