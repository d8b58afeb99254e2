"""CFG notation and construction, and the Earley chart parser."""

import random

import pytest

from morvane import CFG, EarleyChartParser, Tree

ENGLISH = """
# A small English grammar with the usual attachment ambiguity.
S -> NP VP
NP -> 'John' | 'Mary' | Det N | NP PP
VP -> 'runs' | V NP | VP PP
Det -> 'the' | 'a'
N -> 'dog' | 'park' | 'man' | 'telescope'
V -> 'saw'
PP -> P NP
P -> 'in' | 'with'
"""


def parse(grammar, tokens):
    return EarleyChartParser().parse(grammar, tokens)


def test_quoted_terminals_parse_whatever_their_case():
    g = CFG.from_string("S -> NP VP\nNP -> 'John' | 'Mary'\nVP -> 'runs'")
    assert parse(g, ["John", "runs"]) == ["(S' (S (NP John) (VP runs)))"]
    assert parse(g, ["Mary", "runs"]) == ["(S' (S (NP Mary) (VP runs)))"]


def test_unquoted_and_constructed_symbols_keep_the_case_rule():
    # John given unquoted (in the text or through the constructor) is a nonterminal without
    # productions, so nothing scans it.
    for g in (
        CFG.from_string("S -> NP VP\nNP -> John\nVP -> 'runs'"),
        CFG("S", [("S", ["NP", "VP"]), ("NP", ["John"]), ("VP", ["runs"])]),
    ):
        with pytest.raises(ValueError, match="^no parse found$"):
            parse(g, ["John", "runs"])
    g = CFG("S", [("S", ["NP", "VP"]), ("NP", ["john"]), ("VP", ["runs"])])
    assert parse(g, ["john", "runs"]) == ["(S' (S (NP john) (VP runs)))"]


def test_lowercase_left_side_is_a_terminal_on_the_right():
    g = CFG.from_string("S -> np\nnp -> 'x'")
    assert "np" in g.nonterminals()
    assert parse(g, ["np"]) == ["(S' (S np))"]
    with pytest.raises(ValueError, match="no parse found"):
        parse(g, ["x"])


def test_grammar_notation():
    g = CFG.from_string("\n# comment\n\n  S -> a b | c\r\nT -> 'x y' '' 'z' |\n")
    assert g.start() == "S"
    assert g.productions() == [
        ("S", ["a", "b"]),
        ("S", ["c"]),
        ("T", ["'x", "y'", "''", "z"]),
        ("T", []),
    ]
    assert len(g) == 4
    assert g.nonterminals() == ["''", "'x", "S", "T"]
    assert str(CFG.from_string("S -> a b")) == "Grammar: S\n  S -> a b"


def test_quoted_symbols_are_not_nonterminals():
    g = CFG.from_string("S -> NP 'VP'\nNP -> 'Mary'")
    assert g.nonterminals() == ["NP", "S"]
    assert parse(g, ["Mary", "VP"]) == ["(S' (S (NP Mary) VP))"]


@pytest.mark.parametrize(
    "text, message",
    [
        ("", "empty grammar"),
        ("# only a comment\n\n", "empty grammar"),
        ("S -> a\n  NP VP  \n", "invalid grammar: expected '->' in line 'NP VP'"),
    ],
)
def test_bad_grammar(text, message):
    with pytest.raises(ValueError) as e:
        CFG.from_string(text)
    assert str(e.value) == message


@pytest.mark.parametrize("tokens", [[], ["John"], ["John", "flies"], ["runs", "John"]])
def test_no_parse(tokens):
    with pytest.raises(ValueError, match="^no parse found$"):
        parse(CFG.from_string(ENGLISH), tokens)


def test_attachment_ambiguity_gives_one_covering_tree():
    tokens = "John saw the man in the park with a telescope".split()
    (result,) = parse(CFG.from_string(ENGLISH), tokens)
    tree = Tree.from_string(result)
    assert tree.label() == "S'"
    assert tree.leaves() == tokens


def test_trees_cover_the_tokens_on_random_grammars():
    rng = random.Random(7)
    symbols = ["S", "A", "B", "C"]
    for _ in range(300):
        prods = [(rng.choice(symbols), [rng.choice(symbols + ["a", "b"])
                                         for _ in range(rng.randint(0, 3))]) for _ in range(6)]
        prods.append(("S", ["a"]))
        g = CFG("S", prods)
        tokens = [rng.choice("ab") for _ in range(rng.randint(1, 7))]
        try:
            result = parse(g, tokens)
        except ValueError as e:
            assert str(e) == "no parse found"
            continue
        assert len(result) == 1
        tree = Tree.from_string(result[0])
        assert [x for x in tree.leaves()] == tokens, (prods, tokens, result)


def test_unit_cycles_terminate():
    g = CFG.from_string("S -> A\nA -> B | C\nC -> A\nB -> C | 'x' | A A")
    assert parse(g, ["x"]) == ["(S' (S (A (B x))))"]
    assert Tree.from_string(parse(g, ["x", "x"])[0]).leaves() == ["x", "x"]


def test_large_grammar_and_long_ambiguous_sentence():
    rules = "\n".join(f"S -> W{i}\nW{i} -> 'w{i}'" for i in range(50_000))
    g = CFG.from_string(rules)
    assert len(g) == 100_000
    assert parse(g, ["w49999"]) == ["(S' (S (W49999 w49999)))"]
    g = CFG.from_string("S -> S S | S S S | 'a' | S")
    tree = Tree.from_string(parse(g, ["a"] * 200)[0])
    assert len(tree) == 200


def test_argument_errors():
    g = CFG.from_string(ENGLISH)
    with pytest.raises(TypeError):
        parse(g, "John runs")
    with pytest.raises(TypeError):
        parse("S -> a", ["a"])
    with pytest.raises(TypeError):
        CFG("S", [("S", "a b")])
    with pytest.raises(TypeError):
        CFG("S", [("S", ["a"], "extra")])


def test_pickle_copy_and_repr():
    import copy
    import pickle

    g = CFG.from_string("S -> NP 'VP'\nNP -> 'Mary'")
    assert repr(g) == "CFG('S', [('S', ['NP', 'VP']), ('NP', ['Mary'])])"
    for clone in (pickle.loads(pickle.dumps(g)), copy.copy(g), copy.deepcopy(g)):
        # the quoting travels with the grammar: 'VP' is still a terminal
        assert parse(clone, ["Mary", "VP"]) == ["(S' (S (NP Mary) VP))"]
        assert str(clone) == str(g) and clone.nonterminals() == g.nonterminals()
    p = EarleyChartParser()
    assert repr(p) == "EarleyChartParser()"
    assert repr(pickle.loads(pickle.dumps(p))) == "EarleyChartParser()"
    with pytest.raises(ValueError):
        g.__setstate__((1, b"\x01"))


def test_ctrl_c_stops_a_long_parse():
    # A highly ambiguous grammar runs into the chart-step bound after a second or two; Ctrl-C
    # stops the parse well before, so the bound's ValueError is never raised.
    from _isolated import run_interrupted

    code, _, err, _ = run_interrupted(
        """
        from morvane import CFG, EarleyChartParser
        g = CFG.from_string("S -> S S | S S S | 'a'")
        print("ready", flush=True)
        EarleyChartParser().parse(g, ["a"] * 3000)
        """,
        delay=0.2)
    assert code != 0 and err.rstrip().endswith("KeyboardInterrupt"), err[-2000:]
    assert "ValueError" not in err
