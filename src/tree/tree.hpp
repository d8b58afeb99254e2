// Labelled ordered trees and their bracket notation: "(S (NP The) (VP runs))".
//
// A tree is stored flat: one node per label or leaf in depth-first pre-order, each internal
// node knowing how many nodes its subtree spans, with every text kept in one character buffer.
// Nothing walks the tree recursively, so a tree nested a million levels deep parses, prints,
// copies, compares and frees like a long flat one.
//
//   auto t = Tree::from_string("(S (NP the dog) (VP barks))");
//   t->to_string()      // => "(S (NP the dog) (VP barks))"
//   t->leaves()         // => ["the", "dog", "barks"]
//   t->productions()    // => ["S -> NP VP", "NP -> 'the' 'dog'", "VP -> 'barks'"]
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace mv::tree {

class Tree {
 public:
  // A label or a leaf. `size` is the number of nodes of the subtree rooted here (1 for a leaf
  // and for a node without children); `off`/`len` locate its text in the character buffer.
  struct Node {
    size_t off = 0;
    size_t len = 0;
    size_t size = 1;
    bool leaf = false;
  };

  // A tree with the given label and no children.
  explicit Tree(std::string_view label = {});

  // Returns the tree the bracket notation denotes; whatever follows the first complete node is
  // ignored. Errors: "Tree string must start with '('", "Unclosed bracket", "Empty label".
  //   from_string("  (S (NP a) b)  ") => (S (NP a) b)
  //   from_string("(S (NP a)")        => ValueError "Unclosed bracket"
  static Result<Tree> from_string(std::string_view text);

  // Appends a leaf, or a copy of `child`, as the last child of the root.
  void append_leaf(std::string_view text);
  void append_tree(const Tree& child);

  // Returns the root label.
  std::string_view label() const { return text(0); }
  // Returns every leaf, left to right: "(S (NP a b) c)" => ["a", "b", "c"].
  std::vector<std::string_view> leaves() const;
  // Returns the child-index path of each leaf: "(S (NP a b) c)" => [[0, 0], [0, 1], [1]].
  // The paths together are as long as the depths of all leaves add up to (quadratic in the
  // depth for a deep tree with a leaf on every level).
  std::vector<std::vector<size_t>> leaf_treepositions() const;
  // Returns 1 for a node without children, else 1 + the tallest child (a leaf counts 1).
  //   "(S)" => 1, "(S a)" => 2, "(S (NP a))" => 3
  size_t height() const;
  // Returns one "lhs -> rhs" line per node with children, in pre-order.
  std::vector<std::string> productions() const;
  // Returns the tree itself and every nested subtree, in pre-order. Each is a full copy, so
  // together they hold as many nodes as all subtree sizes add up to (about d*d/2 for a tree
  // nested d levels deep).
  std::vector<Tree> subtrees() const;
  // Returns the number of leaves in the whole tree.
  size_t leaf_count() const;
  // Returns the number of children of the root.
  size_t child_count() const;
  // Returns child i of the root (a negative i counts from the end once), or nullopt when out of
  // range: a leaf as its text, a subtree as a copy.
  std::optional<std::variant<std::string, Tree>> child(long long i) const;
  // Returns each child of the root as a string: a leaf's text or a subtree's bracket string.
  std::vector<std::string> child_strings() const;

  // Returns the bracket string: "(S (NP a) b)"; a node without children prints as "(S)".
  std::string to_string() const;
  // Returns the debug form: Tree("S", ["a", Tree("NP" Tree("D" "the") "dog")]).
  std::string repr() const;

  // Where one node (label or leaf) is drawn: its horizontal centre in slot units, its row
  // (0 for the root) and its parent's index in nodes() (the root has none).
  struct Place {
    double x = 0;
    size_t depth = 0;
    std::optional<size_t> parent;
  };
  // Returns one place per node, in the order of nodes(), in time linear in the tree's size:
  // every leaf and every node without children takes the next slot (0, 1, 2, ... left to
  // right), and a node with children is centred between its first and last child. A node lies
  // within its own slots, so two nodes of one row are always at least one slot apart.
  //   "(S (NP a b) c)" => S 1.25, NP 0.5, a 0, b 1, c 2 (rows 0, 1, 2, 2, 1)
  std::vector<Place> layout() const;
  // Returns an SVG picture of the tree (UTF-8 XML): one text element per node inside a box as
  // wide as the widest label, boxes on rows by depth, a line from each parent to each child.
  std::string to_svg() const;

  // Returns the saved form: the bracket string when reading it back gives this very tree,
  // otherwise a byte string that starts with a zero byte (labels or leaves holding spaces,
  // brackets or nothing at all cannot be written in bracket notation).
  std::string state() const;
  // Reads back the tree saved by state(); a ValueError for anything state() cannot produce,
  // which leaves this tree unchanged.
  Result<void> restore(std::string_view state);

  bool operator==(const Tree& other) const;

  const std::vector<Node>& nodes() const { return nodes_; }
  std::string_view text(size_t i) const {
    return std::string_view(chars_).substr(nodes_[i].off, nodes_[i].len);
  }

 private:
  static Result<Tree> read_state(std::string_view state);
  Tree(std::vector<Node> nodes, std::string chars)
      : nodes_(std::move(nodes)), chars_(std::move(chars)) {}
  // Makes room for `extra` more nodes (growing geometrically).
  void reserve_nodes(size_t extra);
  // The subtree rooted at node i, as a tree of its own.
  Tree slice(size_t i) const;
  // The bracket string of the subtree rooted at node i, appended to out.
  void write_bracket(size_t i, std::string& out) const;
  bool bracket_round_trips() const;

  std::vector<Node> nodes_;  // pre-order; nodes_[0] is the root and is never a leaf
  std::string chars_;
};

}  // namespace mv::tree
