// Trees: bracket reading and printing over the flat pre-order node array.
#include "tree/tree.hpp"

#include <algorithm>
#include <utility>

#include "base/serial.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace mv::tree {

namespace {

using text::whitespace_length;

// True when s holds a Unicode White_Space character anywhere.
bool has_whitespace(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (whitespace_length(s, i)) return true;
  }
  return false;
}

// The end index of each open node, with the number of children seen so far.
struct Open {
  size_t end;
  size_t children;
};

// Appends s between two quote characters q (no escaping: labels and leaves are shown as they are).
void append_quoted(std::string& out, char q, std::string_view s) {
  out += q;
  out += s;
  out += q;
}

}  // namespace

Tree::Tree(std::string_view label) : chars_(label) {
  nodes_.push_back(Node{0, label.size(), 1, false});
}

Result<Tree> Tree::from_string(std::string_view input) {
  const std::string_view s = text::trim_whitespace(input);
  if (s.empty() || s[0] != '(') return value_error("Tree string must start with '('");
  const size_t n = s.size();
  std::vector<Node> nodes;
  std::string chars;
  chars.reserve(n);
  std::vector<size_t> open;  // indices of the nodes whose ")" is still to come

  // Reads the label after the "(" at p; returns the position that ended it.
  auto begin_node = [&](size_t p) -> Result<size_t> {
    const size_t start = ++p;
    while (p < n && s[p] != ' ' && s[p] != ')') ++p;
    if (p == start) return value_error("Empty label");
    // The label is trimmed when its node closes; a failed parse discards it anyway, so it is
    // trimmed here once.
    const std::string_view label = text::trim_whitespace(s.substr(start, p - start));
    open.push_back(nodes.size());
    nodes.push_back(Node{chars.size(), label.size(), 1, false});
    chars.append(label);
    return p;
  };

  MV_ASSIGN_OR_RETURN(size_t pos, begin_node(0));
  while (true) {
    while (pos < n) {
      const size_t w = whitespace_length(s, pos);
      if (!w) break;
      pos += w;
    }
    if (pos >= n) return value_error("Unclosed bracket");
    const char c = s[pos];
    if (c == '(') {
      MV_ASSIGN_OR_RETURN(pos, begin_node(pos));
    } else if (c == ')') {
      const size_t i = open.back();
      open.pop_back();
      nodes[i].size = nodes.size() - i;
      ++pos;
      if (open.empty()) break;  // the first complete node; the rest is ignored
    } else {
      // "(" does not end a leaf; only white space and ")" do.
      const size_t start = pos;
      while (pos < n && s[pos] != ')' && !whitespace_length(s, pos)) ++pos;
      nodes.push_back(Node{chars.size(), pos - start, 1, true});
      chars.append(s.substr(start, pos - start));
    }
  }
  return Tree(std::move(nodes), std::move(chars));
}

// Appending either completes or, when memory runs out, leaves the tree as it was: the node
// array gets its room first, then the characters go in, and only then the nodes, which can no
// longer fail.
void Tree::reserve_nodes(size_t extra) {
  const size_t need = nodes_.size() + extra;
  // Geometric growth, so that appending one child at a time stays linear overall.
  if (need > nodes_.capacity()) nodes_.reserve(std::max(need, 2 * nodes_.capacity()));
}

void Tree::append_leaf(std::string_view leaf) {
  reserve_nodes(1);
  chars_.append(leaf);
  nodes_.push_back(Node{chars_.size() - leaf.size(), leaf.size(), 1, true});
  nodes_[0].size += 1;
}

void Tree::append_tree(const Tree& child) {
  if (&child == this) {
    const Tree copy = child;
    append_tree(copy);
    return;
  }
  reserve_nodes(child.nodes_.size());
  const size_t base = chars_.size();
  chars_.append(child.chars_);
  for (Node node : child.nodes_) {
    node.off += base;
    nodes_.push_back(node);
  }
  nodes_[0].size += child.nodes_.size();
}

std::vector<std::string_view> Tree::leaves() const {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].leaf) out.push_back(text(i));
  }
  return out;
}

size_t Tree::leaf_count() const {
  size_t count = 0;
  for (const Node& node : nodes_) count += node.leaf ? 1 : 0;
  return count;
}

std::vector<std::vector<size_t>> Tree::leaf_treepositions() const {
  std::vector<std::vector<size_t>> out;
  std::vector<Open> stack{{nodes_[0].size, 0}};
  std::vector<size_t> path;
  for (size_t i = 1; i < nodes_.size(); ++i) {
    while (stack.back().end <= i) {
      stack.pop_back();
      path.pop_back();
    }
    const size_t index = stack.back().children++;
    path.push_back(index);
    if (nodes_[i].leaf) {
      out.push_back(path);
      path.pop_back();
    } else {
      stack.push_back({i + nodes_[i].size, 0});
    }
  }
  return out;
}

size_t Tree::height() const {
  // A node at depth d (the root at 0) makes the root at least d + 1 tall, whether it is a leaf
  // (counting 1 under its parent) or a node without children (height 1).
  size_t best = 1;
  std::vector<size_t> ends{nodes_[0].size};
  for (size_t i = 1; i < nodes_.size(); ++i) {
    while (ends.back() <= i) ends.pop_back();
    best = std::max(best, ends.size() + 1);
    if (!nodes_[i].leaf) ends.push_back(i + nodes_[i].size);
  }
  return best;
}

std::vector<std::string> Tree::productions() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const Node& node = nodes_[i];
    if (node.leaf || node.size == 1) continue;
    std::string line(text(i));
    line += " ->";
    for (size_t j = i + 1; j < i + node.size; j += nodes_[j].size) {
      line += ' ';
      if (nodes_[j].leaf) {
        append_quoted(line, '\'', text(j));
      } else {
        line += text(j);
      }
    }
    out.push_back(std::move(line));
  }
  return out;
}

Tree Tree::slice(size_t i) const {
  const size_t end = i + nodes_[i].size;
  std::vector<Node> nodes;
  nodes.reserve(end - i);
  std::string chars;
  for (size_t j = i; j < end; ++j) {
    Node node = nodes_[j];
    node.off = chars.size();
    chars.append(text(j));
    nodes.push_back(node);
  }
  return Tree(std::move(nodes), std::move(chars));
}

std::vector<Tree> Tree::subtrees() const {
  std::vector<Tree> out;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (!nodes_[i].leaf) out.push_back(slice(i));
  }
  return out;
}

size_t Tree::child_count() const {
  size_t count = 0;
  for (size_t j = 1; j < nodes_.size(); j += nodes_[j].size) ++count;
  return count;
}

std::optional<std::variant<std::string, Tree>> Tree::child(long long i) const {
  const auto count = static_cast<long long>(child_count());
  if (i < 0) i += count;
  if (i < 0 || i >= count) return std::nullopt;
  size_t j = 1;
  for (long long k = 0; k < i; ++k) j += nodes_[j].size;
  if (nodes_[j].leaf) return std::string(text(j));
  return slice(j);
}

std::vector<std::string> Tree::child_strings() const {
  std::vector<std::string> out;
  for (size_t j = 1; j < nodes_.size(); j += nodes_[j].size) {
    std::string s;
    write_bracket(j, s);
    out.push_back(std::move(s));
  }
  return out;
}

void Tree::write_bracket(size_t i, std::string& out) const {
  if (nodes_[i].leaf) {
    out += text(i);
    return;
  }
  const size_t end = i + nodes_[i].size;
  std::vector<size_t> ends;
  for (size_t j = i; j < end; ++j) {
    while (!ends.empty() && ends.back() <= j) {
      out += ')';
      ends.pop_back();
    }
    if (j > i) out += ' ';
    if (nodes_[j].leaf) {
      out += text(j);
    } else {
      out += '(';
      out += text(j);
      ends.push_back(j + nodes_[j].size);
    }
  }
  out.append(ends.size(), ')');
}

std::string Tree::to_string() const {
  std::string out;
  out.reserve(chars_.size() + 3 * nodes_.size());
  write_bracket(0, out);
  return out;
}

std::string Tree::repr() const {
  std::string out = "Tree(\"";
  out += label();
  out += "\", [";
  std::vector<size_t> ends;  // open nested subtrees below the top level
  bool first = true;
  for (size_t i = 1; i < nodes_.size(); ++i) {
    while (!ends.empty() && ends.back() <= i) {
      out += ')';
      ends.pop_back();
    }
    if (ends.empty()) {
      if (!first) out += ", ";
      first = false;
    } else {
      out += ' ';
    }
    if (nodes_[i].leaf) {
      append_quoted(out, '"', text(i));
    } else {
      out += "Tree(";
      append_quoted(out, '"', text(i));
      ends.push_back(i + nodes_[i].size);
    }
  }
  out.append(ends.size(), ')');
  out += "])";
  return out;
}

bool Tree::operator==(const Tree& other) const {
  if (nodes_.size() != other.nodes_.size()) return false;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const Node& a = nodes_[i];
    const Node& b = other.nodes_[i];
    if (a.leaf != b.leaf || a.size != b.size || text(i) != other.text(i)) return false;
  }
  return true;
}

// Bracket notation can carry a label when it is non-empty, holds no space or ")" and has no
// white space at either end (labels are trimmed when read); a leaf when it is non-empty, holds
// no white space or ")" and does not start with "(".
bool Tree::bracket_round_trips() const {
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const std::string_view s = text(i);
    if (s.empty() || s.find(')') != std::string_view::npos) return false;
    if (nodes_[i].leaf) {
      if (s[0] == '(' || has_whitespace(s)) return false;
    } else {
      if (s.find(' ') != std::string_view::npos) return false;
      if (text::trim_whitespace(s).size() != s.size()) return false;
    }
  }
  return true;
}

std::string Tree::state() const {
  if (bracket_round_trips()) return to_string();
  ByteWriter w;
  w.u64(nodes_.size());
  for (size_t i = 0; i < nodes_.size(); ++i) {
    w.boolean(nodes_[i].leaf);
    w.u64(nodes_[i].size);
    w.str(text(i));
  }
  return std::string(1, '\0') + std::move(w).take();
}

Result<void> Tree::restore(std::string_view state) {
  MV_ASSIGN_OR_RETURN(Tree read, read_state(state));
  *this = std::move(read);
  return {};
}

Result<Tree> Tree::read_state(std::string_view state) {
  if (state.empty() || state[0] != '\0') {
    // Bracket text from a str; anything else would fail only later, when it is printed.
    if (!is_valid_utf8(state)) return value_error("invalid UTF-8 in state");
    return from_string(state);
  }
  ByteReader r(state.substr(1));
  uint64_t count;
  if (!r.count(count, 3)) return r.error();
  if (count == 0) return value_error("invalid tree state: no root");
  std::vector<Node> nodes;
  nodes.reserve(static_cast<size_t>(count));
  std::string chars;
  std::vector<size_t> ends;
  for (uint64_t i = 0; i < count; ++i) {
    bool leaf;
    uint64_t size;
    std::string_view s;
    if (!r.boolean(leaf) || !r.u64(size) || !r.str(s)) return r.error();
    while (!ends.empty() && ends.back() <= i) ends.pop_back();
    const bool bad_size = size == 0 || size > count - i || (leaf && size != 1) ||
                          (i == 0 && (leaf || size != count)) ||
                          (!ends.empty() && i + size > ends.back());
    if (bad_size || (i > 0 && ends.empty())) return value_error("invalid tree state: bad shape");
    if (!leaf) ends.push_back(static_cast<size_t>(i + size));
    nodes.push_back(Node{chars.size(), s.size(), static_cast<size_t>(size), leaf});
    chars.append(s);
  }
  if (!r.at_end()) return r.error("trailing bytes in state");
  return Tree(std::move(nodes), std::move(chars));
}

}  // namespace mv::tree
