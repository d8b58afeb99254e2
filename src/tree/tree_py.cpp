// Python class Tree.
#include <string>
#include <utility>

#include "frame/frame.hpp"
#include "frame/registry.hpp"
#include "tree/tree.hpp"

namespace mv::py {

namespace {

using mv::tree::Tree;

// The label becomes the root, then each entry of children, when given, is appended as a leaf in
// order. Children can only be strings here, so nested trees come in through append. For example,
// Tree("S", ["a", "b"]) prints as (S a b).
Tree tree_new(std::string_view label, std::optional<std::vector<std::string_view>> children) {
  Tree t(label);
  if (children) {
    for (std::string_view leaf : *children) t.append_leaf(leaf);
  }
  return t;
}

// Parse errors from Tree::from_string pass through unchanged; only a successfully parsed tree is
// wrapped as a new instance.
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
// subtrees() already returns independent copies, so each one is moved into its own new Python
// object rather than copied a second time.
std::vector<New<Tree>> tree_subtrees(const Tree& t) {
  std::vector<New<Tree>> out;
  for (Tree& s : t.subtrees()) out.push_back(New<Tree>{std::move(s)});
  return out;
}
std::string tree_pprint(const Tree& t) { return t.to_string(); }

// The registered type pointer is tested first, since there is nothing to check against until
// tree_type has built the class. PyObject_TypeCheck also accepts subclasses.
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
    // The failed borrow has left an error pending; clearing it lets the str() fallback below start
    // with no exception set.
    PyErr_Clear();
  }
  std::string_view text;
  if (PyUnicode_Check(child)) {
    if (!load_str(child, text)) return already_raised();
    t.append_leaf(text);
    return {};
  }
  // The temporary str owns the characters that text points into. append_leaf copies them into the
  // tree's buffer before the Py_DECREF below frees that object.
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
  // A refused borrow returns failure (nullptr or -1) with the borrow error left pending, which is
  // the same state that tree_append clears.
  return guarded_as<R>(failure, [&]() -> R {
    auto* obj = object_of<Tree>(self);
    BorrowGuard borrow(&obj->borrow, BorrowMode::kShared);
    if (!borrow.ok()) return failure;
    return fn(obj->value);
  });
}

PyObject* tree_str(PyObject* self) {
  return with_tree<PyObject*>(self, nullptr, [](const Tree& t) { return to_py(t.to_string()); });
}

PyObject* tree_repr(PyObject* self) {
  return with_tree<PyObject*>(self, nullptr, [](const Tree& t) { return to_py(t.repr()); });
}

// len() counts the leaves of the whole tree, not the root's children, while indexing and iteration
// walk the root's children. For example, "(S (NP a b) c)" has len 3 but only two items.
Py_ssize_t tree_len(PyObject* self) {
  return with_tree<Py_ssize_t>(self, -1, [](const Tree& t) {
    return static_cast<Py_ssize_t>(t.leaf_count());
  });
}

// Any object with __index__ is accepted. The index is converted before the borrow is taken, so
// Python code run by __index__ runs while this tree is not borrowed.
PyObject* tree_getitem(PyObject* self, PyObject* key) {
  long long index = 0;
  bool beyond = false;  // an int too large for 64 bits is outside every tree
  PyObject* as_int = PyNumber_Index(key);
  if (!as_int) {
    add_argument_note("index");
    return nullptr;
  }
  int overflow = 0;
  // On overflow the call returns -1 with overflow set and no exception. beyond records that case,
  // so the PyErr_Occurred check only catches real conversion errors.
  index = PyLong_AsLongLongAndOverflow(as_int, &overflow);
  Py_DECREF(as_int);
  if (overflow) beyond = true;
  if (index == -1 && PyErr_Occurred()) return nullptr;
  return with_tree<PyObject*>(self, nullptr, [&](const Tree& t) -> PyObject* {
    // An out-of-range index gives None instead of IndexError. For example, with two children,
    // index -3 becomes -1 after the wrap and yields None.
    if (beyond) Py_RETURN_NONE;
    auto c = t.child(index);
    if (!c) Py_RETURN_NONE;
    if (auto* leaf = std::get_if<std::string>(&*c)) return to_py(*leaf);
    return make_instance(std::move(std::get<Tree>(*c)));
  });
}

// The children are first turned into a list of strings, so the borrow ends before the caller steps
// through them. Nested children therefore come out as bracket strings, not Tree objects.
PyObject* tree_iter(PyObject* self) {
  return with_tree<PyObject*>(self, nullptr, [](const Tree& t) -> PyObject* {
    PyObject* list = to_py(t.child_strings());
    if (!list) return nullptr;
    PyObject* it = PyObject_GetIter(list);
    Py_DECREF(list);
    return it;
  });
}

// == and != compare structure, labels and leaves; other comparisons are not defined.
PyObject* tree_richcompare(PyObject* a, PyObject* b, int op) {
  // Ordering operators and non-Tree operands return NotImplemented, which lets Python try the
  // reflected operation or fall back to identity.
  if ((op != Py_EQ && op != Py_NE) || !is_tree(a) || !is_tree(b)) Py_RETURN_NOTIMPLEMENTED;
  return guarded([&]() -> PyObject* {
    auto* left = object_of<Tree>(a);
    auto* right = object_of<Tree>(b);
    BorrowGuard lb(&left->borrow, BorrowMode::kShared);
    if (!lb.ok()) return nullptr;
    BorrowGuard rb;
    // When a and b are the same object, the second shared borrow is skipped and the tree compares
    // equal to itself without walking its nodes.
    if (a != b && !rb.acquire(&right->borrow, BorrowMode::kShared)) return nullptr;
    const bool equal = a == b || left->value == right->value;
    return to_py(equal == (op == Py_EQ));
  });
}

}  // namespace

// Saved state: the bracket string (or the lossless byte form for trees bracket notation cannot
// carry), read back by tree_set_state.
std::string tree_get_state(const Tree& t) { return t.state(); }
Result<void> tree_set_state(Tree& t, std::string_view state) {
  MV_ASSIGN_OR_RETURN(t, Tree::from_state(state));
  return {};
}

// str() and pprint() both produce the bracket string; repr() gives the nested Tree("...", [...])
// form.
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
          "Return, for each leaf, the child indices leading from the root to it.")
      .method<&tree_height>("height", {},
                            "Return the height: 1 for a node without children, 2 for one over "
                            "leaves only, and so on.")
      .method<&tree_productions>("productions", {},
                                 "Return one 'lhs -> rhs' string per node with children, in "
                                 "pre-order.")
      .method<&tree_subtrees>("subtrees", {},
                              "Return copies of the tree and every nested subtree, in pre-order.")
      .method<&tree_pprint>("pprint", {}, "Return the bracket string, as str() does.")
      .method<&tree_append>("append", {{"child"}},
                            "Append a child: a copy of a Tree, a str leaf, or str(child).")
      .slot(Py_tp_str, reinterpret_cast<void*>(&tree_str))
      .slot(Py_tp_repr, reinterpret_cast<void*>(&tree_repr))
      .slot(Py_mp_length, reinterpret_cast<void*>(&tree_len))
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&tree_getitem))
      .slot(Py_tp_iter, reinterpret_cast<void*>(&tree_iter))
      .slot(Py_tp_richcompare, reinterpret_cast<void*>(&tree_richcompare))
      .type();
}

}  // namespace mv::py
