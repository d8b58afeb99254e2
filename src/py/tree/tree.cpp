// Python class Tree.
#include "tree/tree.hpp"

#include <string>
#include <utility>

#include "py/frame/frame.hpp"

namespace mv::py {

namespace {

using mv::tree::Tree;

Tree tree_new(std::string_view label, std::optional<std::vector<std::string_view>> children) {
  Tree t(label);
  if (children) {
    for (std::string_view leaf : *children) t.append_leaf(leaf);
  }
  return t;
}

Result<New<Tree>> tree_from_string(std::string_view string) {
  MV_ASSIGN_OR_RETURN(Tree t, Tree::from_string(string));
  return New<Tree>{std::move(t)};
}

std::string_view tree_label(const Tree& t) { return t.label(); }
std::vector<std::string_view> tree_leaves(const Tree& t) { return t.leaves(); }
std::vector<std::vector<size_t>> tree_leaf_treepositions(const Tree& t) {
  return t.leaf_treepositions();
}
size_t tree_height(const Tree& t) { return t.height(); }
std::vector<std::string> tree_productions(const Tree& t) { return t.productions(); }
std::vector<New<Tree>> tree_subtrees(const Tree& t) {
  std::vector<New<Tree>> out;
  for (Tree& s : t.subtrees()) out.push_back(New<Tree>{std::move(s)});
  return out;
}
std::string tree_pprint(const Tree& t) { return t.to_string(); }

bool is_tree(PyObject* o) {
  return ClassOf<Tree>::type && PyObject_TypeCheck(o, ClassOf<Tree>::type);
}

// A Tree is copied in; a str becomes a leaf; anything else becomes the leaf str(child). A Tree
// that cannot be borrowed (this very tree, under the exclusive borrow of this call) goes the
// str() way, whose own borrow then fails with the borrow error.
Result<void> tree_append(Tree& t, PyObject* child) {
  if (is_tree(child)) {
    auto* obj = object_of<Tree>(child);
    BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
    if (borrow.ok()) {
      t.append_tree(obj->value);
      return {};
    }
    PyErr_Clear();
  }
  std::string_view text;
  if (PyUnicode_Check(child)) {
    if (!load_str(child, text)) return already_raised();
    t.append_leaf(text);
    return {};
  }
  PyObject* s = PyObject_Str(child);
  if (!s) return already_raised();
  const bool ok = load_str(s, text);
  if (ok) t.append_leaf(text);
  Py_DECREF(s);
  if (!ok) return already_raised();
  return {};
}

// Runs fn on the value of a Tree slot's instance under a shared borrow.
template <class R, class Fn>
R with_tree(PyObject* self, R failure, Fn&& fn) {
  return guarded_as<R>(failure, [&]() -> R {
    auto* obj = object_of<Tree>(self);
    BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
    if (!borrow.ok()) return failure;
    return fn(obj->value);
  });
}

std::string tree_str(const Tree& t) { return t.to_string(); }
std::string tree_repr(const Tree& t) { return t.repr(); }
size_t tree_len(const Tree& t) { return t.leaf_count(); }
std::vector<std::string> tree_iter(const Tree& t) { return t.child_strings(); }
bool tree_eq(const Tree& a, const Tree& b) { return a == b; }

PyObject* tree_getitem(PyObject* self, PyObject* key) {
  long long index = 0;
  bool beyond = false;  // an int too large for 64 bits is outside every tree
  PyObject* as_int = PyNumber_Index(key);
  if (!as_int) {
    add_argument_note("index");
    return nullptr;
  }
  int overflow = 0;
  index = PyLong_AsLongLongAndOverflow(as_int, &overflow);
  Py_DECREF(as_int);
  if (overflow) beyond = true;
  if (index == -1 && PyErr_Occurred()) return nullptr;
  return with_tree<PyObject*>(self, nullptr, [&](const Tree& t) -> PyObject* {
    if (beyond) Py_RETURN_NONE;
    auto c = t.child(index);
    if (!c) Py_RETURN_NONE;
    if (auto* leaf = std::get_if<std::string>(&*c)) return to_py(*leaf);
    return make_instance(std::move(std::get<Tree>(*c)));
  });
}

}  // namespace

std::tuple<std::string> tree_args(const Tree& t) { return {std::string(t.label())}; }

PyObject* tree_type() {
  return Class<Tree>("Tree",
                     "A labelled ordered tree: a label and children, each a leaf string or a "
                     "nested Tree.")
      .init<&tree_new>({{"label"}, {"children", "None"}})
      .static_method<&tree_from_string>("from_string", {{"string"}},
                                        "Read a tree from bracket notation: (S (NP a) b).")
      .method<&tree_label>("label", {}, "Return the root label.")
      .method<&tree_leaves>("leaves", {}, "Return every leaf, left to right.")
      .method<&tree_leaf_treepositions>(
          "leaf_treepositions", {},
          "Return, for each leaf, the child indices leading from the root to it.\n\n"
          "Each position is a list of its own, as long as the leaf is deep, so the result "
          "holds as many integers as the depths of all leaves add up to: a tree nested d "
          "levels deep with a leaf on every level gives about d*d/2 of them.")
      .method<&tree_height>("height", {},
                            "Return the height: 1 for a node without children, 2 for one over "
                            "leaves only, and so on.")
      .method<&tree_productions>("productions", {},
                                 "Return one 'lhs -> rhs' string per node with children, in "
                                 "pre-order.")
      .method<&tree_subtrees>("subtrees", {},
                              "Return copies of the tree and every nested subtree, in "
                              "pre-order.\n\n"
                              "Every subtree is an independent copy that shares nothing with "
                              "the others, so the copies together hold as many nodes as the "
                              "sizes of all subtrees add up to: a tree nested d levels deep "
                              "gives about d*d/2 nodes (10,000 levels, some 50 million nodes "
                              "and 1.6 GB).")
      .method<&tree_pprint>("pprint", {}, "Return the bracket string, as str() does.")
      .method<&tree_append>("append", {{"child", nullptr, "Tree | str | object"}},
                            "Append a child: a copy of a Tree, a str leaf, or str(child).")
      .str<&tree_str>()
      .repr<&tree_repr>()
      .len<&tree_len>()
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&tree_getitem))
      .iter<&tree_iter>()
      .eq<&tree_eq>()
      .pickle<&tree_args>()
      .type();
}

}  // namespace mv::py
