"""SExprTokenizer and MWETokenizer."""

import copy
import pickle

import pytest

from _isolated import run_isolated


@pytest.mark.parametrize(
    "args, text, expected",
    [
        ((), "(a b (c d)) e f (g)", ["(a b (c d))", "e", "f", "(g)"]),
        ((), "", []),
        ((), "  a\u3000b  ", ["a", "b"]),
        ((), "x(y)z", ["x", "(y)", "z"]),
        ((), "(é (ü))", ["(é (ü))"]),
        (("()", False), "a)", ["a", ")"]),
        (("()", False), "x (y", ["x", "(y"]),
        (("()", False), "x (y (z) w", ["x", "(y", "(z)", "w"]),
        (("()", False), "))", [")", ")"]),
        (("{}",), "{a} b", ["{a}", "b"]),
        (("[]",), "[a (b] c", ["[a (b]", "c"]),
    ],
)
def test_sexpr_tokenize(velkor, args, text, expected):
    assert velkor.SExprTokenizer(*args).tokenize(text) == expected


@pytest.mark.parametrize(
    "text, message",
    [
        ("a)", "Un-matched close paren at char 1"),
        ("x (y", "Un-matched open paren at char 2"),
        ("(a) (b (c)", "Un-matched open paren at char 4"),
        ("é)", "Un-matched close paren at char 2"),  # byte offsets
    ],
)
def test_sexpr_strict_errors(velkor, text, message):
    with pytest.raises(ValueError) as e:
        velkor.SExprTokenizer().tokenize(text)
    assert str(e.value) == message


@pytest.mark.parametrize("parens", ["(", "", "(((", "«»", "(»"])
def test_sexpr_bad_parens(velkor, parens):
    with pytest.raises(ValueError, match="^parens must contain exactly two characters$"):
        velkor.SExprTokenizer(parens=parens)


def test_sexpr_deep_and_hostile_input_is_linear(velkor):
    deep = "(" * 1_000_000 + ")" * 1_000_000
    assert velkor.SExprTokenizer().tokenize(deep) == [deep]
    with pytest.raises(ValueError, match="at char 0$"):
        velkor.SExprTokenizer().tokenize("(" * 1_000_000)
    assert len(velkor.SExprTokenizer(strict=False).tokenize("(" * 1_000_000)) == 1


@pytest.mark.parametrize(
    "mwes, sep, tokens, expected",
    [
        ([["a", "b"], ["a", "b", "c"]], "_", ["a", "b", "c", "d"], ["a_b_c", "d"]),
        ([["a", "b"], ["a", "b", "c"]], "_", ["a", "b", "d"], ["a_b", "d"]),
        ([["New", "York"]], " ", ["in", "New", "York", "now"], ["in", "New York", "now"]),
        ([["New", "York"]], "_", ["new", "york"], ["new", "york"]),
        ([["x"]], "_", ["x"], ["x"]),
        ([["a", "b"], ["b", "c"]], "_", ["a", "b", "c"], ["a_b", "c"]),  # leftmost start wins
        ([["a", "b", "c"]], "_", ["a", "b", "a", "b", "c"], ["a", "b", "a_b_c"]),
        ([[]], "_", ["a"], ["a"]),
        (None, "_", [], []),
        ([("é", "ü")], "+", ("é", "ü"), ["é+ü"]),
    ],
)
def test_mwe_tokenize(velkor, mwes, sep, tokens, expected):
    assert velkor.MWETokenizer(mwes, separator=sep).tokenize(tokens) == expected


def test_mwe_add_and_refusals(velkor):
    t = velkor.MWETokenizer()
    t.add_mwe(("hot", "dog"))
    assert t.tokenize(["a", "hot", "dog"]) == ["a", "hot_dog"]
    with pytest.raises(TypeError) as e:
        t.tokenize("hot dog")
    assert e.value.__notes__ == ["while processing 'text'"]
    with pytest.raises(TypeError, match="'set' object is not an instance of 'Sequence'"):
        t.tokenize({"a"})
    with pytest.raises(TypeError, match="'int' object is not an instance of 'str'"):
        t.tokenize(["a", 1])


def test_mwe_scales(velkor):
    mwes = [[f"w{i}", f"x{i}", "y"] for i in range(100_000)]
    t = velkor.MWETokenizer(mwes)
    assert t.tokenize(["w7", "x7", "y", "w7"]) == ["w7_x7_y", "w7"]
    long = [f"t{i}" for i in range(10_000)]
    t = velkor.MWETokenizer([long])
    assert t.tokenize(long * 20) == ["_".join(long)] * 20


@pytest.mark.parametrize(
    "make",
    [
        lambda v: v.SExprTokenizer(),
        lambda v: v.SExprTokenizer("{}", strict=False),
        lambda v: v.MWETokenizer([["a", "b"], ["c"]], separator="'"),
    ],
)
def test_pickle_copy_repr(velkor, make):
    t = make(velkor)
    for clone in (pickle.loads(pickle.dumps(t)), copy.copy(t), copy.deepcopy(t)):
        assert type(clone) is type(t)
        assert repr(clone) == repr(t)
    if isinstance(t, velkor.MWETokenizer):
        assert pickle.loads(pickle.dumps(t)).tokenize(["a", "b", "c"]) == ["a'b", "c"]
    else:
        assert eval(repr(t), vars(velkor)).tokenize("{a} b") == t.tokenize("{a} b")


def test_reprs(velkor):
    assert repr(velkor.SExprTokenizer()) == "SExprTokenizer(parens='()', strict=True)"
    assert repr(velkor.MWETokenizer([["a", "b"]])) == "MWETokenizer(<1 expression>, separator='_')"


@pytest.mark.parametrize(
    "mwes, tokens, expected",
    [
        # A near miss at every position.
        ('[["a"] * 9_999 + ["b"]]', '["a"] * 300_000', '["a"] * 300_000'),
        # Longest match first: 502 expressions of 199 tokens, then one of the 102 left.
        ('[["a"] * k for k in range(1, 200)]', '["a"] * 100_000',
         '["a" * 199] * 502 + ["a" * 102]'),
        ('[["x", "a"] + ["a"] * 500, ["a", "b"]]', '["x"] + ["a"] * 200_000 + ["b"]',
         '["x" + "a" * 501] + ["a"] * 199_498 + ["ab"]'),
    ],
)
def test_mwe_hostile_inputs_are_linear(mwes, tokens, expected):
    proc = run_isolated(f"""
        import morvane
        assert morvane.MWETokenizer({mwes}, separator="").tokenize({tokens}) == {expected}
        print("ok")
    """, timeout=30, memory_mb=1500)
    assert proc.returncode == 0 and proc.stdout == "ok\n", proc.stderr[-2000:]


def test_mwe_matches_the_trie_walk(velkor):
    import random

    rng = random.Random(11)
    for _ in range(300):
        mwes = [[rng.choice("abc") for _ in range(rng.randint(1, 4))] for _ in range(rng.randint(0, 6))]
        tokens = [rng.choice("abcd") for _ in range(rng.randint(0, 25))]
        expected, i = [], 0
        while i < len(tokens):
            best = 0
            for m in mwes:
                if tokens[i : i + len(m)] == m:
                    best = max(best, len(m))
            best = max(best, 1)
            expected.append("_".join(tokens[i : i + best]))
            i += best
        t = velkor.MWETokenizer(mwes[:3])
        for m in mwes[3:]:
            t.add_mwe(m)  # additions after a first tokenize relink the automaton
            t.tokenize(tokens[:3])
        assert t.tokenize(tokens) == expected, (mwes, tokens)
        assert sorted(map(tuple, pickle.loads(pickle.dumps(t)).__reduce__()[1][0])) == sorted(
            {tuple(m) for m in mwes if m})
