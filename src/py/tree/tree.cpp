// Python class Tree.
#include "tree/tree.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "py/frame/frame.hpp"

namespace mv::py {

using mv::tree::Tree;

namespace {

// A child index: an int (or __index__); one too large for 64 bits is outside every tree.
struct ChildIndex {
  // When the index overflows, the conversion returns -1, so value is -1 whenever beyond is set;
  // read beyond before value.
  long long value = 0;
  // Set for an index below or above the 64-bit range; tree_child then answers None without
  // consulting the tree.
  bool beyond = false;
};

// The argument of append: a Tree (copied in), a str leaf, or any other object, which becomes
// the leaf str(child).
struct NewChild {
  // Non-null only when the argument is a Tree instance; tree_append uses this to choose between
  // append_tree and append_leaf, and text stays empty then.
  PyObject* tree = nullptr;  // borrowed from the call's arguments
  // Views either the str argument itself or the str(child) result, which the call's Keep owns so
  // the view outlives the loader.
  std::string_view text;
};

}  // namespace

// A Tree result becomes a new instance.
template <>
struct Caster<Tree> : Caster<New<Tree>> {
  // The tree is moved into a fresh Python instance, so each returned subtree or parsed tree is its
  // own object.
  static PyObject* cast(Tree t) { return make_instance(std::move(t)); }
};

// Accepts any object with __index__, so bools and int-like objects index children as well as plain
// ints.
template <>
struct Caster<ChildIndex> {
  static std::string py_name() { return "int"; }
  // Example: tree[2**70] sets overflow, leaves value at -1 with no error pending, so loading
  // succeeds with beyond true and the lookup yields None.
  static bool load(PyObject* o, ChildIndex& out, Keep&) {
    // An object without __index__ fails here with the Python TypeError already set.
    Owned index(PyNumber_Index(o));
    if (!index) return false;
    int overflow = 0;
    out.value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    out.beyond = overflow != 0;
    // -1 is itself a valid index, so only -1 together with a pending error counts as failure.
    return !(out.value == -1 && PyErr_Occurred());
  }
};

// The child of a tree: a leaf str, a copy of a subtree, or None past either end.
template <>
struct Caster<std::optional<std::variant<std::string, Tree>>> {
  static std::string py_name() { return "str | Tree | None"; }
  // Empty optional becomes None, a leaf becomes a str, and a Tree goes through Caster<Tree> into a
  // new instance.
  static PyObject* cast(std::optional<std::variant<std::string, Tree>> c) {
    if (!c) Py_RETURN_NONE;
    if (auto* leaf = std::get_if<std::string>(&*c)) return to_py(*leaf);
    return to_py(std::move(std::get<Tree>(*c)));
  }
};

// A Tree is checked before str so that a Tree argument is appended as a subtree rather than as its
// bracket string.
template <>
struct Caster<NewChild> {
  static std::string py_name() { return "Tree | str | object"; }
  static bool load(PyObject* o, NewChild& out, Keep& keep) {
    if (is_instance<Tree>(o)) {
      out.tree = o;
      return true;
    }
    if (!PyUnicode_Check(o)) {
      // A failing __str__ propagates its error through the false return; the new reference is
      // handed to keep so text stays valid for the whole call.
      if (!(o = PyObject_Str(o))) return false;
      keep.own(o);
    }
    return load_str(o, out.text);
  }
};

namespace {

// Children given here can only be leaf strings; nested trees are added afterwards through append.
// A missing children argument (None) gives a tree with just its label.
Tree tree_new(std::string_view label, std::optional<std::vector<std::string_view>> children) {
  Tree t(label);
  for (std::string_view leaf : children.value_or(std::vector<std::string_view>{})) {
    t.append_leaf(leaf);
  }
  return t;
}

// A Tree child is borrowed only now, so that appending this very tree (under the exclusive
// borrow of the call) fails with the borrow error.
Result<void> tree_append(Tree& t, const NewChild& child) {
  if (!child.tree) {
    t.append_leaf(child.text);
    return {};
  }
  // The shared borrow is taken on the argument's own value; when the argument is t itself, the
  // exclusive borrow already held makes the guard fail.
  auto* obj = object_of<Tree>(child.tree);
  BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
  // The guard has already set the Python exception, so only the failure marker is returned.
  if (!borrow.ok()) return already_raised();
  t.append_tree(obj->value);
  return {};
}

// Overflowing indices never reach Tree::child; how other out-of-range or negative values are
// answered is decided there.
std::optional<std::variant<std::string, Tree>> tree_child(const Tree& t, ChildIndex i) {
  if (i.beyond) return std::nullopt;
  return t.child(i.value);
}

// One (text, is_leaf, x, row, parent) tuple per node, in pre-order.
using PlaceRow = std::tuple<std::string_view, bool, double, size_t, std::optional<size_t>>;

std::vector<PlaceRow> tree_layout(const Tree& t) {
  // Index i addresses places, nodes() and text(i) alike, so layout() must yield one entry per node
  // in the same pre-order.
  const std::vector<Tree::Place> places = t.layout();
  std::vector<PlaceRow> rows;
  rows.reserve(places.size());
  for (size_t i = 0; i < places.size(); ++i) {
    rows.emplace_back(t.text(i), t.nodes()[i].leaf, places[i].x, places[i].depth, places[i].parent);
  }
  return rows;
}

// The pickle arguments are the root label alone, passed back to the constructor as a one-element
// tuple.
std::tuple<std::string> tree_args(const Tree& t) { return {std::string(t.label())}; }

}  // namespace

// len() counts leaves, not children, while indexing and iteration go over direct children;
// equality uses Tree::operator==.
PyObject* tree_type() {
  return Class<Tree>("Tree",
                     "A labelled ordered tree: a label and children, each a leaf string or a "
                     "nested Tree.")
             .init<&tree_new>({{"label"}, {"children", "None"}})
             .static_method<&Tree::from_string>("from_string", {{"string"}},
                                                "Read a tree from bracket notation: (S (NP a) b).")
             .method<&Tree::label>("label", {}, "Return the root label.")
             .method<&Tree::leaves>("leaves", {}, "Return every leaf, left to right.")
             .method<&Tree::leaf_treepositions>(
                 "leaf_treepositions", {},
                 "Return, for each leaf, the child indices leading from the root to it.\n\n"
                 "Each position is a list of its own, as long as the leaf is deep, so the result "
                 "holds as many integers as the depths of all leaves add up to: a tree nested d "
                 "levels deep with a leaf on every level gives about d*d/2 of them.")
             .method<&Tree::height>(
                 "height", {},
                 "Return the height: 1 for a node without children, 2 for one over "
                 "leaves only, and so on.")
             .method<&Tree::productions>(
                 "productions", {},
                 "Return one 'lhs -> rhs' string per node with children, in "
                 "pre-order.")
             .method<&Tree::subtrees>(
                 "subtrees", {},
                 "Return copies of the tree and every nested subtree, in "
                 "pre-order.\n\n"
                 "Every subtree is an independent copy that shares nothing with "
                 "the others, so the copies together hold as many nodes as the "
                 "sizes of all subtrees add up to: a tree nested d levels deep "
                 "gives about d*d/2 nodes (10,000 levels, some 50 million nodes "
                 "and 1.6 GB).")
             .method<&Tree::to_string>("pprint", {}, "Return the bracket string, as str() does.")
             .method<&tree_layout>(
                 "layout", {},
                 "Return where each node is drawn: one (text, is_leaf, x, row, parent) tuple per "
                 "label and leaf, in pre-order.\n\n"
                 "Every leaf (and every node without children) takes the next slot, x = 0, 1, 2, "
                 "... from left to right, and a node with children is centred between its first "
                 "and last child, so two nodes of one row are at least 1 apart. `row` is the "
                 "depth (0 for the root) and `parent` the index of the parent's tuple (None for "
                 "the root). Linear time.")
             .method<&Tree::to_svg>(
                 "_repr_svg_", {},
                 "Return an SVG picture of the tree (drawn by notebooks): one box per label and "
                 "leaf, rows by depth, lines from parents to children.")
             .method<&tree_append>("append", {{"child"}},
                                   "Append a child: a copy of a Tree, a str leaf, or str(child).")
             .str<&Tree::to_string>()
             .repr<&Tree::repr>()
             .len<&Tree::leaf_count>()
             .getitem<&tree_child>("index")
             .iter<&Tree::child_strings>()
             .eq < &Tree::operator==>().pickle<&tree_args>().type();
}

}  // namespace mv::py
