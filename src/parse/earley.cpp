// Earley's chart parser over the compiled grammar, and the bracket string of its parse.
#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/container/inlined_vector.h"
#include "base/interrupt.hpp"
#include "parse/cfg.hpp"

namespace mv::parse {

namespace {

using Rule = CompiledGrammar::Rule;
using Symbol = CompiledGrammar::Symbol;

constexpr uint32_t kNone = UINT32_MAX;

// An item, with the step that first made it: `pred` is the item it advanced (in the previous
// column for a scan, in the child's origin column for a completion) and `child` the complete
// item that advanced it (kNone for a scan). Duplicates are refused, so these links always point
// at earlier items and never form a cycle.
struct Item {
  uint32_t rule;
  uint32_t dot;
  uint32_t origin;
  uint32_t pred = kNone;
  uint32_t child = kNone;
};

uint64_t item_key(const CompiledGrammar& g, uint32_t rule, uint32_t dot, uint32_t origin) {
  return (uint64_t{g.rules[rule].dotted + dot} << 32) | origin;
}

// One chart column: its items in order, a hash index of them for the duplicate check, and, for
// completion, the items waiting for each nonterminal (filled as the column is processed).
struct Column {
  std::vector<Item> items;
  absl::flat_hash_set<uint64_t> index;
  absl::flat_hash_map<uint32_t, absl::InlinedVector<uint32_t, 2>> waiting;
};

class Chart {
 public:
  Chart(const CompiledGrammar& g, size_t n) : g_(g), columns_(n + 1) {}

  Result<void> run(const std::vector<uint32_t>& token_ids) {
    const size_t n = token_ids.size();
    MV_RETURN_IF_ERROR(add(0, {g_.augmented, 0, 0}, true));
    for (size_t k = 0; k <= n; ++k) {
      for (size_t x = 0; x < columns_[k].items.size(); ++x) {
        const Item item = columns_[k].items[x];
        const Rule& r = g_.rules[item.rule];
        if (item.dot < r.length) {
          const Symbol next = g_.symbols[r.first + item.dot];
          if (next.nonterminal) {
            columns_[k].waiting[next.id].push_back(static_cast<uint32_t>(x));
            MV_RETURN_IF_ERROR(predict(k, next.id, k < n ? token_ids[k] : kNone));
          } else if (k < n && token_ids[k] == next.id) {
            // Scanned items never repeat (the column they come from has none), so they skip the
            // check but still enter the index for later ones.
            MV_RETURN_IF_ERROR(
                add(k + 1, {item.rule, item.dot + 1, item.origin, static_cast<uint32_t>(x), kNone},
                    false));
          }
        } else if (item.origin < k) {
          const Column& from = columns_[item.origin];
          auto w = from.waiting.find(r.lhs);
          if (w == from.waiting.end()) continue;
          // The waiting list of an earlier column is final; copy it since it may be this one's.
          for (uint32_t idx : w->second) {
            const Item waiting = from.items[idx];
            MV_RETURN_IF_ERROR(add(
                k, {waiting.rule, waiting.dot + 1, waiting.origin, idx, static_cast<uint32_t>(x)},
                true));
          }
        }
      }
    }
    return {};
  }

  const std::vector<Column>& columns() const { return columns_; }

 private:
  // Adds the rules of symbol x that the next token can start, in declaration order: those that
  // begin with a nonterminal (or nothing) and those that begin with the token itself.
  Result<void> predict(size_t k, uint32_t x, uint32_t token) {
    const auto& open = x < g_.predict_open.size() ? g_.predict_open[x] : kEmpty;
    const std::vector<uint32_t>* scan = &kEmpty;
    if (token != kNone) {
      auto it = g_.predict_scan.find((uint64_t{x} << 32) | token);
      if (it != g_.predict_scan.end()) scan = &it->second;
    }
    size_t a = 0, b = 0;
    while (a < open.size() || b < scan->size()) {
      uint32_t rule;
      if (b == scan->size() || (a < open.size() && open[a] < (*scan)[b])) {
        rule = open[a++];
      } else {
        rule = (*scan)[b++];
      }
      MV_RETURN_IF_ERROR(add(k, {rule, 0, static_cast<uint32_t>(k)}, true));
    }
    return {};
  }

  static inline const std::vector<uint32_t> kEmpty{};

  // Every step of the parse comes through here, so this is where the step bound holds and
  // where a long parse (up to a second or two) notices Ctrl-C.
  Result<void> add(size_t k, Item item, bool check) {
    if (++steps_ > kMaxChartSteps) {
      return value_error("parse too large: more than " + std::to_string(kMaxChartSteps) +
                         " chart steps");
    }
    if (interrupt_.stop()) return interrupted();
    Column& c = columns_[k];
    const uint64_t key = item_key(g_, item.rule, item.dot, item.origin);
    const bool added = c.index.insert(key).second;
    if (check && !added) return {};
    if (++items_ > kMaxChartItems) {
      return value_error("parse too large: more than " + std::to_string(kMaxChartItems) +
                         " chart items");
    }
    c.items.push_back(item);
    return {};
  }

  const CompiledGrammar& g_;
  std::vector<Column> columns_;
  size_t items_ = 0;
  size_t steps_ = 0;
  InterruptCheck interrupt_;
};

// The bracket string of a complete item, built as a node graph first (with an explicit stack)
// and printed afterwards.
//
// Each constituent is rebuilt from its last symbol to its first. For a nonterminal the shortest
// complete constituent ending at the current column comes first (the earliest such item of the
// column), but only one that leaves the rest of the right side something to cover: the item
// with the dot one symbol further left must stand in the column where that constituent starts.
// So every child spans exactly its share of the tokens. An item already being built further up
// is passed over (unit cycles such as A -> B, B -> A would otherwise repeat forever); should
// that leave nothing to choose, the constituent is rebuilt from the links recorded when its
// items were made, which never cycle.
class TreeBuilder {
 public:
  TreeBuilder(const CompiledGrammar& g, const std::vector<Column>& columns)
      : g_(g), columns_(columns) {
    for (uint32_t m = 0; m < columns.size(); ++m) {
      const auto& items = columns[m].items;
      for (uint32_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        const Rule& r = g.rules[it.rule];
        if (it.dot == r.length) complete_[{m, r.lhs, it.origin}].push_back(i);
      }
    }
  }

  Result<std::string> build(uint32_t column, uint32_t index) {
    nodes_.clear();
    frames_.clear();
    on_path_.clear();
    MV_ASSIGN_OR_RETURN(uint32_t root, new_node(false, item(column, index).rule));
    open(column, index, root);
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      const Item& it = item(f.column, f.index);
      const Rule& r = g_.rules[it.rule];
      if (f.dot == 0) {
        auto& kids = nodes_[f.node].children;
        std::reverse(kids.begin(), kids.end());
        on_path_.erase(key(f.column, f.index));
        frames_.pop_back();
        continue;
      }
      const Symbol sym = g_.symbols[r.first + f.dot - 1];
      if (f.linked) {
        MV_RETURN_IF_ERROR(step_linked(sym));
      } else if (!sym.nonterminal) {
        MV_ASSIGN_OR_RETURN(uint32_t leaf, new_node(true, sym.id));
        Frame& g = frames_.back();
        nodes_[g.node].children.push_back(leaf);
        --g.m;
        --g.dot;
      } else {
        MV_ASSIGN_OR_RETURN(bool found, step_shortest(sym, it.rule, it.origin));
        if (!found) {
          Frame& g = frames_.back();
          nodes_[g.node].children.clear();
          g.linked = true;
          g.dot = r.length;
          g.cur_column = g.column;
          g.cur_index = g.index;
        }
      }
    }
    return print(root);
  }

 private:
  struct Node {
    bool leaf;
    uint32_t id;  // a symbol for a leaf, a rule for a constituent
    std::vector<uint32_t> children;
  };
  struct Frame {
    uint32_t column;  // the complete item being built
    uint32_t index;
    uint32_t dot;  // symbols before it are still to place
    uint32_t m;    // the column the next constituent (from the right) ends at
    uint32_t node;
    bool linked = false;      // following the recorded links
    uint32_t cur_column = 0;  // when linked: the item with the dot at `dot`
    uint32_t cur_index = 0;
  };

  static uint64_t key(uint32_t column, uint32_t index) { return (uint64_t{column} << 32) | index; }
  const Item& item(uint32_t column, uint32_t index) const { return columns_[column].items[index]; }

  void open(uint32_t column, uint32_t index, uint32_t node) {
    const uint32_t length = g_.rules[item(column, index).rule].length;
    frames_.push_back({column, index, length, column, node});
    on_path_.insert(key(column, index));
  }

  // The shortest complete constituent for sym that ends at the frame's column and leaves the
  // rest of the right side its own share; false when every candidate is already being built.
  Result<bool> step_shortest(Symbol sym, uint32_t rule, uint32_t origin) {
    const Frame f = frames_.back();
    const uint64_t before = item_key(g_, rule, f.dot - 1, origin);
    // The first symbol must start where the item does.
    for (uint32_t o = f.m; o-- > origin;) {
      if (f.dot == 1 && o != origin) continue;
      if (!columns_[o].index.contains(before)) continue;
      auto it = complete_.find(std::make_tuple(f.m, sym.id, o));
      if (it == complete_.end()) continue;
      for (uint32_t idx : it->second) {
        if (on_path_.contains(key(f.m, idx))) continue;
        MV_ASSIGN_OR_RETURN(uint32_t child, new_node(false, item(f.m, idx).rule));
        Frame& g = frames_.back();
        nodes_[g.node].children.push_back(child);
        g.m = o;
        --g.dot;
        open(f.m, idx, child);
        return true;
      }
    }
    return false;
  }

  // One step back along the recorded links of the frame's item.
  Result<void> step_linked(Symbol sym) {
    Frame& f = frames_.back();
    const Item cur = item(f.cur_column, f.cur_index);
    if (cur.child == kNone) {
      MV_ASSIGN_OR_RETURN(uint32_t leaf, new_node(true, sym.id));
      Frame& g = frames_.back();
      nodes_[g.node].children.push_back(leaf);
      --g.dot;
      g.cur_index = cur.pred;
      --g.cur_column;
      return {};
    }
    const uint32_t child_column = f.cur_column;
    const Item& c = item(child_column, cur.child);
    MV_ASSIGN_OR_RETURN(uint32_t child, new_node(false, c.rule));
    Frame& g = frames_.back();
    nodes_[g.node].children.push_back(child);
    --g.dot;
    g.cur_index = cur.pred;
    g.cur_column = c.origin;
    const uint32_t child_index = cur.child;
    open(child_column, child_index, child);
    // The linked child is followed by its own links as well, so that this branch cannot meet
    // an item on the path again.
    frames_.back().linked = true;
    frames_.back().cur_column = child_column;
    frames_.back().cur_index = child_index;
    return {};
  }

  Result<uint32_t> new_node(bool leaf, uint32_t id) {
    if (nodes_.size() >= kMaxTreeNodes) {
      return value_error("parse tree too large: more than " + std::to_string(kMaxTreeNodes) +
                         " nodes");
    }
    if (interrupt_.stop()) return interrupted();
    nodes_.push_back(Node{leaf, id, {}});
    return static_cast<uint32_t>(nodes_.size() - 1);
  }

  std::string print(uint32_t root) const {
    std::string out;
    std::vector<std::pair<uint32_t, size_t>> stack{{root, 0}};
    while (!stack.empty()) {
      auto& [id, next] = stack.back();
      const Node& node = nodes_[id];
      if (node.leaf) {
        out += g_.names[node.id];
        stack.pop_back();
        continue;
      }
      const Rule& r = g_.rules[node.id];
      if (next == 0) {
        out += '(';
        out += g_.names[r.lhs];
        if (r.length > 0) out += ' ';
      }
      if (next == node.children.size()) {
        out += ')';
        stack.pop_back();
        continue;
      }
      if (next > 0) out += ' ';
      const uint32_t child = node.children[next++];
      stack.push_back({child, 0});
    }
    return out;
  }

  const CompiledGrammar& g_;
  const std::vector<Column>& columns_;
  absl::flat_hash_map<std::tuple<uint32_t, uint32_t, uint32_t>, absl::InlinedVector<uint32_t, 1>>
      complete_;
  std::vector<Node> nodes_;
  std::vector<Frame> frames_;
  absl::flat_hash_set<uint64_t> on_path_;
  InterruptCheck interrupt_;
};

}  // namespace

Result<std::vector<std::string>> earley_parse(const Cfg& grammar,
                                              const std::vector<std::string_view>& tokens) {
  const CompiledGrammar& g = grammar.compiled();
  if (tokens.size() >= UINT32_MAX / 2) return value_error("no parse found");
  std::vector<uint32_t> ids;
  ids.reserve(tokens.size());
  for (std::string_view t : tokens) ids.push_back(g.find(t));
  Chart chart(g, tokens.size());
  MV_RETURN_IF_ERROR(chart.run(ids));
  const auto& columns = chart.columns();
  const uint32_t n = static_cast<uint32_t>(tokens.size());
  const uint32_t start = g.rules[g.augmented].lhs;
  std::vector<std::string> out;
  std::optional<TreeBuilder> builder;
  const auto& last = columns[n].items;
  for (uint32_t i = 0; i < last.size(); ++i) {
    const Item& it = last[i];
    const Rule& r = g.rules[it.rule];
    if (r.lhs != start || it.dot != r.length || it.origin != 0) continue;
    if (!builder) builder.emplace(g, columns);
    MV_ASSIGN_OR_RETURN(std::string s, builder->build(n, i));
    out.push_back(std::move(s));
  }
  if (out.empty()) return value_error("no parse found");
  return out;
}

}  // namespace mv::parse
