// Fuzzes the bracket-tree reader and every query on what it reads, the layout and the picture.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8_valid.hpp"
#include "tree/tree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Arbitrary bytes as saved state (the byte form after a zero byte, bracket text otherwise) are
  // refused or read, never trusted: a tree read back holds only UTF-8 text.
  mv::tree::Tree saved;
  if (saved.restore(text).ok() && !mv::is_valid_utf8(saved.to_string())) __builtin_trap();
  if (size > 0 && data[0] == 0) return 0;
  auto t = mv::tree::Tree::from_string(text);
  if (!t.ok()) return 0;
  const mv::tree::Tree& tree = *t;
  // The saved form (the bracket string whenever that reads back the same) restores the tree;
  // a tree holding text that is not UTF-8 (no str does) has a state that is refused.
  (void)tree.to_string();
  mv::tree::Tree restored;
  const bool read = restored.restore(tree.state()).ok();
  if (read != mv::is_valid_utf8(tree.to_string())) __builtin_trap();
  if (read && !(restored == tree)) __builtin_trap();
  (void)tree.repr();
  (void)tree.height();
  (void)tree.productions();
  (void)tree.leaf_treepositions();
  (void)tree.child_strings();
  if (tree.nodes().size() < 2000) (void)tree.subtrees();
  (void)tree.child(-1);
  // The layout puts every node on a slot of its own row: a parent one row above its children,
  // centred between the first and the last; the picture is valid UTF-8 whatever the text held.
  const auto places = tree.layout();
  if (places.size() != tree.nodes().size() || places[0].parent) __builtin_trap();
  for (size_t i = 1; i < places.size(); ++i) {
    const size_t p = *places[i].parent;
    if (p >= i || places[i].depth != places[p].depth + 1) __builtin_trap();
  }
  if (!mv::is_valid_utf8(tree.to_svg())) __builtin_trap();
  return 0;
}
