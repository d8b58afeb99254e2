// Context-free grammars and Earley's chart parser.
//
//   auto g = Cfg::from_string("S -> NP VP\nNP -> 'John' | 'Mary'\nVP -> 'runs'");
//   earley_parse(*g, {"John", "runs"})  // => ["(S' (S (NP John) (VP runs)))"]
//
// A right-hand symbol is a nonterminal when its first character is an uppercase letter, unless
// it was written quoted in the grammar text: 'John' is a terminal whatever its case.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "base/result.hpp"
#include "base/string_hash.hpp"

namespace mv::parse {

using mv::StringEq;
using mv::StringHash;

struct Production {
  std::string lhs;
  std::vector<std::string> rhs;
  // quoted[i]: rhs[i] was written in quotes, so it is a terminal whatever its case.
  std::vector<bool> quoted;
};

// The grammar in integer form, built once with the grammar and used by every parse.
struct CompiledGrammar {
  struct Symbol {
    uint32_t id;
    bool nonterminal;
  };
  struct Rule {  // one distinct production (equal productions share one Rule)
    uint32_t lhs;
    uint32_t first;  // index of its first symbol in `symbols`
    uint32_t length;
    uint32_t dotted;  // id of the dotted rule with the dot at 0; dot d is dotted + d
  };
  std::vector<std::string> names;             // symbol id -> name
  std::vector<Symbol> symbols;                // right-hand sides, back to back
  std::vector<Rule> rules;                    // the augmented start rule last
  std::vector<std::vector<uint32_t>> by_lhs;  // symbol id -> rules, in declaration order
  // For prediction: the rules of a symbol that do not start with a terminal, and those that
  // start with a given terminal (key: lhs << 32 | terminal), each in declaration order. A rule
  // that starts with any other terminal than the next token can never be scanned, so a parse
  // predicts only these two groups; lexical grammars with thousands of words stay fast.
  std::vector<std::vector<uint32_t>> predict_open;
  absl::flat_hash_map<uint64_t, std::vector<uint32_t>> predict_scan;
  uint32_t augmented = 0;  // the rule S' -> S
  uint32_t dotted_count = 0;
  // Returns the id of a symbol name, or UINT32_MAX when the grammar never mentions it.
  uint32_t find(std::string_view name) const {
    auto it = ids.find(name);
    return it == ids.end() ? UINT32_MAX : it->second;
  }
  absl::flat_hash_map<std::string, uint32_t, StringHash, StringEq> ids;  // name -> symbol id
};

class Cfg {
 public:
  // Returns the grammar of the text notation: one "lhs -> alt | alt" per line, "#" comments,
  // 'quoted' terminals. Errors: "invalid grammar: expected '->' in line '...'", "empty grammar".
  static Result<Cfg> from_string(std::string_view text);
  // Returns the grammar of the given productions, symbols taken as they are.
  static Cfg make(std::string start, std::vector<Production> productions);

  const std::string& start() const { return start_; }
  const std::vector<Production>& productions() const { return productions_; }
  // Returns the distinct nonterminal names, sorted by bytes.
  const std::vector<std::string>& nonterminals() const { return nonterminals_; }
  // Returns "Grammar: S" followed by one "  lhs -> rhs" line per production.
  std::string to_string() const;
  const CompiledGrammar& compiled() const { return compiled_; }

  // Returns the saved form, and the grammar read back from it (quoting kept).
  std::string state() const;
  Result<void> restore(std::string_view state);

 private:
  static Result<Cfg> read_state(std::string_view state);
  void build();

  std::string start_;
  std::vector<Production> productions_;
  std::vector<std::string> nonterminals_;
  CompiledGrammar compiled_;
};

// Chart limits: a parse that would need more items, or more chart steps, fails with a
// ValueError naming the limit instead of exhausting memory or time.
inline constexpr size_t kMaxChartItems = 20'000'000;
inline constexpr size_t kMaxChartSteps = 200'000'000;
inline constexpr size_t kMaxTreeNodes = 10'000'000;

// Returns the bracket strings of the parses of tokens (at most one), rooted at the augmented
// start symbol "S'". Errors: "no parse found", the limits above, and interrupted() when Ctrl-C
// stops a long parse.
//   tokens ["John", "runs"] => ["(S' (S (NP John) (VP runs)))"]
Result<std::vector<std::string>> earley_parse(const Cfg& grammar,
                                              const std::vector<std::string_view>& tokens);

}  // namespace mv::parse
