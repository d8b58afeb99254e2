"""Tree: bracket notation, structural queries, text forms, value semantics, deep nesting."""

import pytest

from morvane import Tree


@pytest.mark.parametrize(
    "text, bracket",
    [
        ("  (S (NP The) (VP runs))\n", "(S (NP The) (VP runs))"),
        ("(S (NP a)) trailing text", "(S (NP a))"),
        ("(S)", "(S)"),
        ("(S\ta b)", "(S\ta b)"),  # only a space ends a label
        ("(S a(b c)", "(S a(b c)"),  # "(" does not end a leaf
        ("(S a\u3000b\u00a0c )", "(S a b c)"),  # Unicode white space separates leaves
        ("((S a)", "((S a)"),
    ],
)
def test_reads_bracket_notation(text, bracket):
    assert str(Tree.from_string(text)) == bracket


@pytest.mark.parametrize(
    "text, message",
    [
        ("", "Tree string must start with '('"),
        ("   ", "Tree string must start with '('"),
        ("S a", "Tree string must start with '('"),
        ("(S", "Unclosed bracket"),
        ("(S (NP a) ", "Unclosed bracket"),
        ("(S a", "Unclosed bracket"),
        ("()", "Empty label"),
        ("( S)", "Empty label"),
        ("(S (", "Empty label"),
    ],
)
def test_bad_bracket_notation(text, message):
    with pytest.raises(ValueError) as e:
        Tree.from_string(text)
    assert str(e.value) == message


def test_queries():
    t = Tree.from_string("(S (NP a b) c)")
    assert t.label() == "S"
    assert len(t) == 3  # leaves, not children
    assert t.leaves() == ["a", "b", "c"]
    assert t.leaf_treepositions() == [[0, 0], [0, 1], [1]]
    assert t.height() == 3
    assert list(t) == ["(NP a b)", "c"]
    assert t.pprint() == str(t) == "(S (NP a b) c)"
    assert [str(s) for s in t.subtrees()] == ["(S (NP a b) c)", "(NP a b)"]


def test_productions_and_height():
    t = Tree.from_string("(S (NP the dog) (VP barks))")
    assert t.productions() == ["S -> NP VP", "NP -> 'the' 'dog'", "VP -> 'barks'"]
    empty = Tree.from_string("(S)")
    assert (empty.height(), empty.productions(), empty.leaf_treepositions()) == (1, [], [])
    assert Tree.from_string("(S (NP))").height() == 2


@pytest.mark.parametrize(
    "text, debug",
    [
        ("(S)", 'Tree("S", [])'),
        ("(S a (NP (D the) dog))", 'Tree("S", ["a", Tree("NP" Tree("D" "the") "dog")])'),
    ],
)
def test_repr(text, debug):
    assert repr(Tree.from_string(text)) == debug


def test_indexing():
    t = Tree.from_string("(S a (NP b) c)")
    assert [t[0], str(t[1]), t[2], t[-1], str(t[-2])] == ["a", "(NP b)", "c", "c", "(NP b)"]
    assert t[3] is None and t[-4] is None and t[2**80] is None
    with pytest.raises(TypeError) as e:
        t["0"]
    assert "while processing 'index'" in getattr(e.value, "__notes__", [])


def test_values_are_independent():
    t = Tree.from_string("(S (NP a) b)")
    u = t[0]
    u.append("x")
    assert str(t) == "(S (NP a) b)"
    t.append(u)
    u.append("y")
    assert str(t) == "(S (NP a) b (NP a x))"
    for s in t.subtrees():
        s.append("z")
    assert str(t) == "(S (NP a) b (NP a x))"


def test_constructor_and_append():
    t = Tree("S", ["a", ""])
    t.append(5)
    t.append(Tree("NP"))
    assert repr(t) == 'Tree("S", ["a", "", "5", Tree("NP")])'
    assert repr(Tree("S")) == 'Tree("S", [])'
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        t.append(t)
    assert len(t) == 3

    class Bad:
        def __str__(self):
            raise KeyError("no")

    with pytest.raises(KeyError):
        t.append(Bad())
    assert len(t) == 3
    with pytest.raises(TypeError):
        Tree("S", "ab")
    with pytest.raises(TypeError):
        Tree("S", ["a", 1])


def test_equality():
    a = Tree.from_string("(S (NP a) b)")
    assert a == Tree.from_string("(S (NP a) b)")
    assert a != Tree.from_string("(S (NP a b))")
    assert a != Tree.from_string("(S (NP a) (b))")
    assert (a == "x") is False
    with pytest.raises(TypeError):
        hash(a)


def test_million_levels_deep():
    n = 1_000_000
    text = "(a " * n + "x" + ")" * n
    t = Tree.from_string(text)
    assert t.height() == n + 1
    assert str(t) == text
    assert t == Tree.from_string(text)
    assert len(t) == 1
    assert len(t.leaf_treepositions()[0]) == n
    inner = t[0]
    assert inner.height() == n
    t.append(inner)
    assert len(t) == 2
    del t, inner  # freeing walks no recursion either


@pytest.mark.parametrize(
    "tree",
    [
        Tree.from_string("(S (NP a) b)"),
        Tree.from_string("(S)"),
        # labels and leaves that bracket notation cannot carry still round-trip
        Tree("S a", ["x y", "", "(z", "w)"]),
        Tree(""),
    ],
    ids=repr,
)
def test_pickle_and_copy(tree):
    import copy
    import pickle

    for clone in (pickle.loads(pickle.dumps(tree)), copy.copy(tree), copy.deepcopy(tree)):
        assert clone == tree and repr(clone) == repr(tree) and clone is not tree


def test_bad_state_is_refused():
    t = Tree.from_string("(S a)")
    for state in [(1, b"\x00\x05"), (1, b"(S"), (1, b"\x00\x02\x01\x01\x01S\x00\x01\x01a"), (2, b"(S a)")]:
        with pytest.raises(ValueError):
            t.__setstate__(state)
    assert str(t) == "(S a)"


def test_appending_children_one_at_a_time_is_linear():
    # Each appended tree used to copy the whole node array: 200,000 appends took minutes.
    from _isolated import run_isolated

    out = run_isolated(
        """
        from morvane import Tree
        t, child = Tree("S"), Tree("NP", ["a"])
        for _ in range(200_000):
            t.append(child)
        t.append("b")
        print(len(t), t.height(), str(t[-2]), t[-1])
        """,
        timeout=30, memory_mb=1024)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.split() == ["200001", "3", "(NP", "a)", "b"]
