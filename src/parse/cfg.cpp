// Grammar notation, grammar construction and the compiled form the parser runs on.
#include "parse/cfg.hpp"

#include <algorithm>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/hash/hash.h"
#include "base/serial.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace mv::parse {

namespace {

// Checks only the first character. An ASCII byte is tested against 'A'..'Z' directly. Any other
// lead byte is decoded as one UTF-8 scalar and tested for Unicode uppercase, so "Énoncé" counts
// and "'John'" does not. An empty name is never uppercase.
bool starts_upper(std::string_view s) {
  if (s.empty()) return false;
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return b >= 'A' && b <= 'Z';
  size_t i = 0;
  return text::is_uppercase(text::decode(s, i));
}

// Splits s at runs of Unicode white space.
std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    // Skips a whole run of white space, possibly several multibyte separators, before a symbol
    // starts.
    while (i < s.size()) {
      const size_t w = text::whitespace_length(s, i);
      if (!w) break;
      i += w;
    }
    // Trailing white space ends the scan without pushing an empty symbol, so "NP  VP  " gives
    // ["NP", "VP"].
    if (i >= s.size()) break;
    const size_t start = i;
    while (i < s.size() && !text::whitespace_length(s, i)) i += text::sequence_length(s[i]);
    // The min keeps the substring inside s when the last sequence's lead byte claims more bytes
    // than remain.
    out.push_back(s.substr(start, std::min(i, s.size()) - start));
  }
  return out;
}

}  // namespace

// The first left side read becomes the start symbol. Each alternative becomes its own Production
// in text order, with its quoting recorded per symbol. Any line without "->" fails the whole read.
Result<Cfg> Cfg::from_string(std::string_view text) {
  std::vector<Production> productions;
  std::string start;
  bool have_start = false;
  text::TrimmedLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t arrow = line.find("->");
    if (arrow == std::string_view::npos) {
      return value_error("invalid grammar: expected '->' in line '" + std::string(line) + "'");
    }
    // Everything before the first "->" is the left side, trimmed, so "NP -> 'a'" gives "NP".
    const std::string lhs(text::trim_whitespace(line.substr(0, arrow)));
    if (!have_start) {
      start = lhs;
      have_start = true;
    }
    std::string_view rest = text::trim_whitespace(line.substr(arrow + 2));
    // Splits the right side at each '|'. An empty alternative, as in "A -> | 'x'", yields a
    // production with no symbols. The loop stops after the piece that has no bar.
    while (true) {
      const size_t bar = rest.find('|');
      const std::string_view alt = rest.substr(0, bar);
      Production p;
      p.lhs = lhs;
      for (std::string_view sym : split_whitespace(alt)) {
        // A symbol is unquoted only when it has more than two characters and quotes at both ends.
        // 'John' becomes John with quoted set. A bare '' or an unclosed 'x keeps its quote
        // characters.
        const bool quoted = sym.size() > 2 && sym.front() == '\'' && sym.back() == '\'';
        if (quoted) sym = sym.substr(1, sym.size() - 2);
        p.rhs.emplace_back(sym);
        p.quoted.push_back(quoted);
      }
      productions.push_back(std::move(p));
      if (bar == std::string_view::npos) break;
      rest = rest.substr(bar + 1);
    }
  }
  // Reached when every line was blank or a comment.
  if (!have_start) return value_error("empty grammar");
  return make(std::move(start), std::move(productions));
}

Cfg Cfg::make(std::string start, std::vector<Production> productions) {
  Cfg g;
  g.start_ = std::move(start);
  g.productions_ = std::move(productions);
  // Productions built in code may come with no quoting flags. Padding with false makes every
  // symbol classified by its case alone, and lets build index quoted[i] for every symbol.
  for (Production& p : g.productions_) p.quoted.resize(p.rhs.size(), false);
  g.build();
  return g;
}

void Cfg::build() {
  // Nonterminal names: the start symbol, every left side, and every right-side symbol that
  // begins with an uppercase letter or a quote, unless it was written quoted.
  std::vector<std::string> nts{start_};
  for (const Production& p : productions_) {
    nts.push_back(p.lhs);
    for (size_t i = 0; i < p.rhs.size(); ++i) {
      const std::string& s = p.rhs[i];
      if (!p.quoted[i] && (starts_upper(s) || (!s.empty() && s[0] == '\''))) nts.push_back(s);
    }
  }
  // Sort then unique leaves each nonterminal name once, ordered by bytes.
  std::sort(nts.begin(), nts.end());
  nts.erase(std::unique(nts.begin(), nts.end()), nts.end());
  nonterminals_ = std::move(nts);

  CompiledGrammar& c = compiled_;
  // Gives each name an id in order of first mention. Each new id also gets an empty by_lhs slot,
  // so by_lhs can be indexed by any symbol id.
  auto intern = [&](const std::string& name) -> uint32_t {
    auto [it, added] = c.ids.try_emplace(name, static_cast<uint32_t>(c.names.size()));
    if (added) {
      c.names.push_back(name);
      c.by_lhs.emplace_back();
    }
    return it->second;
  };
  // Equal productions (same left side, same symbols of the same kinds) are one rule: the chart
  // would refuse the second one's items as duplicates anyway.
  absl::flat_hash_map<std::vector<uint64_t>, uint32_t> seen;
  auto add_rule = [&](uint32_t lhs, const std::vector<CompiledGrammar::Symbol>& rhs) {
    std::vector<uint64_t> key{lhs};
    // The key is the left-side id followed by each symbol id shifted left one bit, with the
    // nonterminal flag in the low bit. Left side 3 and right side [nonterminal 5, terminal 2] give
    // the key {3, 11, 4}.
    for (auto s : rhs) key.push_back((uint64_t{s.id} << 1) | (s.nonterminal ? 1 : 0));
    auto [it, added] = seen.try_emplace(std::move(key), static_cast<uint32_t>(c.rules.size()));
    if (!added) return it->second;
    // A rule of length L reserves L + 1 dotted ids, one per dot position. A first rule of length 2
    // takes dotted ids 0..2, and the next rule starts at 3.
    CompiledGrammar::Rule r{lhs, static_cast<uint32_t>(c.symbols.size()),
                            static_cast<uint32_t>(rhs.size()), c.dotted_count};
    c.dotted_count += r.length + 1;
    c.symbols.insert(c.symbols.end(), rhs.begin(), rhs.end());
    c.rules.push_back(r);
    return it->second;
  };
  std::vector<CompiledGrammar::Symbol> rhs;
  for (const Production& p : productions_) {
    const uint32_t lhs = intern(p.lhs);
    rhs.clear();
    for (size_t i = 0; i < p.rhs.size(); ++i) {
      rhs.push_back({intern(p.rhs[i]), !p.quoted[i] && starts_upper(p.rhs[i])});
    }
    const size_t before = c.rules.size();
    const uint32_t rule = add_rule(lhs, rhs);
    // The rule count grows only when the rule is new, so each distinct rule is entered once in
    // by_lhs and in one prediction table.
    if (c.rules.size() > before) {
      c.by_lhs[lhs].push_back(rule);
      // A rule that starts with a terminal is filed under its left side and that terminal. An
      // empty rule, or one that starts with a nonterminal, goes to predict_open.
      if (!rhs.empty() && !rhs[0].nonterminal) {
        c.predict_scan[(uint64_t{lhs} << 32) | rhs[0].id].push_back(rule);
      } else {
        if (c.predict_open.size() <= lhs) c.predict_open.resize(lhs + 1);
        c.predict_open[lhs].push_back(rule);
      }
    }
  }
  // Gives predict_open an entry for every id interned so far and for the next id to be interned.
  c.predict_open.resize(c.names.size() + 1);
  // The augmented symbol is the start name with an apostrophe, as in "S'".
  const uint32_t aug_lhs = intern(start_ + "'");
  const uint32_t start_id = intern(start_);
  // The augmented rule is never predicted, so it stays out of by_lhs and out of the merging.
  c.augmented = static_cast<uint32_t>(c.rules.size());
  // The augmented rule has length 1 and takes two dotted ids: dot before S and dot after S.
  c.rules.push_back({aug_lhs, static_cast<uint32_t>(c.symbols.size()), 1, c.dotted_count});
  c.symbols.push_back({start_id, starts_upper(start_)});
  c.dotted_count += 2;
}

// Quotes are not written back, and an empty production prints as "A -> " with a trailing space.
std::string Cfg::to_string() const {
  std::string out = "Grammar: " + start_;
  for (const Production& p : productions_) {
    out += "\n  ";
    out += p.lhs;
    out += " -> ";
    for (size_t i = 0; i < p.rhs.size(); ++i) {
      if (i) out += ' ';
      out += p.rhs[i];
    }
  }
  return out;
}

// Layout: the start name, the production count, then for each production its left side, its symbol
// count and a (name, quoted) pair per symbol.
std::string Cfg::state() const {
  ByteWriter w;
  w.str(start_);
  w.u64(productions_.size());
  for (const Production& p : productions_) {
    w.str(p.lhs);
    w.u64(p.rhs.size());
    for (size_t i = 0; i < p.rhs.size(); ++i) {
      w.str(p.rhs[i]);
      w.boolean(p.quoted[i]);
    }
  }
  return std::move(w).take();
}

// Reads into a separate grammar first, so a malformed state leaves this one unchanged.
Result<void> Cfg::restore(std::string_view state) {
  MV_ASSIGN_OR_RETURN(Cfg read, read_state(state));
  *this = std::move(read);
  return {};
}

Result<Cfg> Cfg::read_state(std::string_view state) {
  ByteReader r(state);
  std::string start;
  uint64_t count;
  if (!r.str(start) || !r.count(count, 2)) return r.error();
  std::vector<Production> productions(static_cast<size_t>(count));
  for (Production& p : productions) {
    uint64_t n;
    if (!r.str(p.lhs) || !r.count(n, 2)) return r.error();
    p.rhs.resize(static_cast<size_t>(n));
    p.quoted.resize(static_cast<size_t>(n));
    for (size_t i = 0; i < n; ++i) {
      bool q;
      if (!r.str(p.rhs[i]) || !r.boolean(q)) return r.error();
      p.quoted[i] = q;
    }
  }
  // Bytes left over after the last production make the whole state invalid.
  if (!r.at_end()) return r.error("trailing bytes in state");
  Cfg g;
  g.start_ = std::move(start);
  g.productions_ = std::move(productions);
  // Builds from the saved flags directly. quoted already has one entry per symbol, so no padding
  // is needed.
  g.build();
  return g;
}

}  // namespace mv::parse
