"""Formula language (reader, printer, reduction) and model evaluation."""

import json

import pytest

from morvane import (
    ClosedWorldReasoner,
    DefaultReasoner,
    DefaultRule,
    evaluate_formula,
    fromstring,
    simplify,
)

# ---------------------------------------------------------------------------------------------
# Reading and printing


@pytest.mark.parametrize(
    "text, printed",
    [
        ("all x.(man(x) -> mortal(x))", "all x.(man(x) -> mortal(x))"),
        ("P(x,y)", "(P(x))(y)"),
        ("P x y", "(P(x))(y)"),
        ("a -> b -> c", "((a -> b) -> c)"),
        ("a => b", "(a -> b)"),
        ("a & b | c", "((a & b) | c)"),
        ("a ^ b", "(a & b)"),
        ("a <-> b <-> c", "((a <-> b) <-> c)"),
        ("a = b", "(a = b)"),
        ("a <- b", "(a = b)"),
        ("--p", "--p"),
        ("x:e", "x"),
        ("x:(e,(e,t))", "x"),
        ("P(x) Q", "(P(x))(Q)"),
        ("all x.P(x) & Q", "all x.(P(x) & Q)"),
        ("exists x.P(x)", "exists x.P(x)"),
        ("E x.P(x)", "exists x.P(x)"),
        ("lambda x.P(x)", "\\x.P(x)"),
        ("\\x.P(x)", "\\x.P(x)"),
        ("(\\x.x)(a)", "(\\x.x)(a)"),
        ("P \\x.x", "P(\\x.x)"),
        ("forall some not", "(forall(some))(not)"),
        ("x' _y ñame", "(x'(_y))(ñame)"),
        ("\u3000p\u2003", "p"),
    ],
)
def test_canonical_form(text, printed):
    assert fromstring(text) == printed
    assert fromstring(printed) == printed  # the canonical form reads back to itself


@pytest.mark.parametrize(
    "text, message",
    [
        ("A", "Unexpected token End"),
        ("all x", "Expected Dot, got End"),
        ("x:u", "Unknown type: u"),
        ("x:-", "Expected type, got Not"),
        ("x:(e t)", 'Expected Comma, got Ident("t")'),
        ("P(x))", "Unexpected tokens after expression: RParen"),
        ("P(x) (", "Unexpected token End"),
        ("(a", "Expected RParen, got End"),
        ("x < y", "Unexpected '<' at position 3"),
        ("3x", "Unexpected character '3' at position 0"),
        ("é + b", "Unexpected character '+' at position 2"),
        ("P -q", "Unexpected token Not"),
        (")", "Unexpected token RParen"),
        ("", "Unexpected token End"),
        ("a b c)", "Unexpected tokens after expression: RParen"),
        ("p q ,", "Unexpected tokens after expression: Comma"),
    ],
)
def test_reader_messages(text, message):
    for fn in (fromstring, simplify):
        with pytest.raises(ValueError) as e:
            fn(text)
        assert str(e.value) == message


@pytest.mark.parametrize(
    "text, reduced",
    [
        ("(\\x.P(x))(a)", "P(a)"),
        ("(\\x.\\y.R(x,y))(y)", "\\y0.(R(y))(y0)"),
        ("(\\x.\\y.\\y0.R(x,y,y0))(y)", "\\y0.\\y00.((R(y))(y0))(y00)"),
        ("(\\x.all x.P(x))(a)", "all x.P(x)"),  # shadowed: nothing to replace
        ("(\\P.P(a))(\\x.Q(x))", "Q(a)"),
        ("(\\x.\\y.x)(a)(b)", "a"),
        ("all z.((\\x.P(x))(z) & Q)", "all z.(P(z) & Q)"),
        ("-(\\x.P(x))(a)", "-P(a)"),
        ("P(a)", "P(a)"),
    ],
)
def test_simplify(text, reduced):
    assert simplify(text) == reduced


def test_non_normalising_term_is_refused_by_its_budget():
    with pytest.raises(ValueError, match="budget of 10000000 steps"):
        simplify("(\\x.x x)(\\x.x x)")
    # A term whose normal form would grow without end is refused too, never built.
    with pytest.raises(ValueError, match="budget|nested too deeply"):
        simplify("(\\x.x x x)(\\x.x x x)")


@pytest.mark.parametrize(
    "text",
    [
        "(" * 1_000_000 + "p" + ")" * 1_000_000,
        "-" * 1_000_000 + "p",
        " & ".join(["p"] * 1_000_000),
        "P " + " ".join(["a"] * 1_000_000),
        "x:" + "(e," * 1_000_000 + "e" + ")" * 1_000_000,
        "\\x." * 1_000_000 + "x",
        "P(" * 1_000_000 + "x" + ")" * 1_000_000,
    ],
)
def test_a_million_levels_are_refused_cleanly(text):
    for fn in (fromstring, simplify):
        with pytest.raises(ValueError, match="nested too deeply"):
            fn(text)


def test_deep_but_allowed_trees_print_and_reduce():
    chain = " & ".join(["p"] * 4900)
    assert fromstring(chain).count("&") == 4899
    nested = "(" * 450 + "p" + ")" * 450
    assert simplify(nested) == "p"


# ---------------------------------------------------------------------------------------------
# Model evaluation

VAL = json.dumps({"man": [["j"], ["m"]], "walks": [["j", "x"], ["m"]]})
DOM = json.dumps(["j", "m"])


@pytest.mark.parametrize(
    "formula, domain, assignment, value",
    [
        ("man(x)", DOM, {"x": "j"}, True),
        ("man(x)", DOM, {"x": "k"}, False),
        ("exists x.man(x)", DOM, None, True),
        ("all x.man(x)", DOM, None, True),
        ("all x.man(x)", '["j", "m", "k"]', None, False),
        ("man(john)", DOM, None, False),
        ("man(john)", DOM, {"john": "j"}, True),
        ("exists x.man(x)", "[]", None, False),
        ("all x.-man(x)", "[]", None, True),
        ("dog(x)", DOM, {"x": "j"}, False),
        ("walks(j)", DOM, {"j": "j"}, False),  # a two-element tuple takes no part
        ("walks(m)", DOM, {"m": "m"}, True),
        ("x", DOM, {"x": "j"}, True),
        ("y", DOM, {"x": "j"}, False),
        ("(x = y)", DOM, {"x": "j", "y": "j"}, True),
        ("(x = z)", DOM, {"x": "j"}, False),
        ("exists x.exists y.-(x = y)", DOM, None, True),
        ("all x.(man(x) -> man(x))", DOM, None, True),
        ("man(x) <-> dog(x)", DOM, {"x": "k"}, True),
        ("-man(x) | dog(x)", DOM, {"x": "j"}, False),
        ("exists x.(man(x) & all x.man(x))", DOM, None, True),
        ("dog(x) & P(Q(x))", DOM, {}, False),  # the right side is never evaluated
    ],
)
def test_evaluation(formula, domain, assignment, value):
    a = "" if assignment is None else json.dumps(assignment)
    assert evaluate_formula(formula, VAL, domain, a) is value
    if assignment is None:
        assert evaluate_formula(formula, VAL, domain) is value


@pytest.mark.parametrize(
    "formula, valuation, domain, assignment, message",
    [
        ("loves(j, m)", VAL, DOM, "", "Expected predicate, got loves(j)"),
        ("man(P(x))", VAL, DOM, "", "Expected argument, got P(x)"),
        ("\\x.man(x)", VAL, DOM, "", "Cannot evaluate lambda directly"),
        ("man(", "not json", DOM, "", "Unexpected token End"),
        ("man(x)", "nope", DOM, "", "Invalid valuation JSON: parse error"),
        ("man(x)", "[]", DOM, "", "Invalid valuation JSON: expected an object"),
        ("man(x)", '{"man": [["j", 1]]}', DOM, "", "Invalid valuation JSON: expected"),
        ("man(x)", '{"man": [], "man": []}', DOM, "", 'Invalid valuation JSON: duplicate key "man"'),
        ("man(x)", VAL + " x", DOM, "", "Invalid valuation JSON: parse error"),
        ("man(x)", VAL, '{"j": 1}', "", "Invalid domain JSON: expected an array of strings"),
        ("man(x)", VAL, '[["j"]]', "", "Invalid domain JSON: expected"),
        ("man(x)", VAL, DOM, "  ", "Invalid assignment JSON: parse error"),
        ("man(x)", VAL, DOM, '{"x": "j", "x": "m"}', 'Invalid assignment JSON: duplicate key "x"'),
        ("man(x)", VAL, DOM, '{"x": ["j"]}', "Invalid assignment JSON: expected an object"),
        ("man(x)", VAL, DOM, "null", "Invalid assignment JSON: expected"),
        ("man(x)", "[" * 1_000_000, DOM, "", "Invalid valuation JSON: expected"),
        ("man(x)", VAL, "[" * 1_000_000 + "]" * 1_000_000, "", "Invalid domain JSON: expected"),
        ("man(x)", '{"a":' * 1_000_000, DOM, "", "Invalid valuation JSON: expected"),
    ],
)
def test_evaluation_errors(formula, valuation, domain, assignment, message):
    with pytest.raises(ValueError) as e:
        evaluate_formula(formula, valuation, domain, assignment)
    assert str(e.value).startswith(message)


def test_evaluation_budget():
    domain = json.dumps([str(i) for i in range(1000)])
    valuation = json.dumps({"P": [[str(i)] for i in range(0, 1000, 2)]})
    assert evaluate_formula("all x.exists y.(P(x) | P(y))", valuation, domain)
    with pytest.raises(ValueError, match="budget of 20000000 steps"):
        evaluate_formula("all x.all y.all z.(P(z) | -P(z))", valuation, domain)


# ---------------------------------------------------------------------------------------------
# Default and closed-world reasoning


def rules(*triples):
    return [DefaultRule(*t) for t in triples]


def test_default_rule():
    r = DefaultRule("bird", "fly", "fly")
    assert str(r) == repr(r) == ": bird : fly / fly"
    r1 = DefaultRule("bird", "fly", "fly", name="r1")
    assert str(r1) == "r1: bird : fly / fly"
    assert (r1.prerequisite, r1.justification, r1.consequent, r1.name) == ("bird", "fly", "fly", "r1")
    with pytest.raises(AttributeError):
        r1.name = "x"
    assert DefaultRule.__text_signature__ == "(prerequisite, justification, consequent, name='')"


@pytest.mark.parametrize(
    "triples, bound, result",
    [
        ([("", "bird", "bird"), ("bird", "fly", "fly")], 10, [["bird", "fly"]]),
        ([("", "bird", "bird"), ("bird", "fly", "fly")], 1, [["bird"]]),
        ([("", "bird", "bird"), ("bird", "fly", "fly")], 0, [[]]),
        ([], 10, [[]]),
        ([("", "p", "p"), ("", "np", "~p")], 10, [["p", "~p"], ["~p"]]),
        # Two candidates reaching the same set: only the first appends it.
        # {b} extends only to {a, b}, which {a} appended first: {b} is carried over.
        ([("", "a", "a"), ("", "b", "b")], 10, [["a", "b"], ["b"]]),
        ([("", "a", "a"), ("", "b", "b")], 1, [["a"], ["b"]]),
        ([("x", "a", "a")], 10, [[]]),  # a prerequisite nobody adds never holds
        ([("", "a", "a"), ("", "x", "~a")], 10, [["a", "~a"], ["~a"]]),
        ([("", "q", "b"), ("", "q", "a")], 10, [["a", "b"], ["a"]]),
        ([("", "", "é"), ("", "", "z"), ("", "", "Z")], 1, [["é"], ["z"], ["Z"]]),
        (
            [("", "", "é"), ("", "", "z"), ("", "", "Z")],
            3,
            [["Z", "z", "é"], ["Z", "é"], ["Z", "z"], ["Z"]],
        ),
    ],
)
def test_extensions(triples, bound, result):
    reasoner = DefaultReasoner(rules(*triples), max_extensions=bound)
    assert reasoner.extensions() == result
    assert reasoner.extensions() == result  # recomputed from scratch


def test_reasoner_copies_rules_and_checks_types():
    rs = rules(("", "bird", "bird"))
    reasoner = DefaultReasoner(rs)
    got = reasoner.rules()
    assert [str(r) for r in got] == [":  : bird / bird"] and got[0] is not rs[0]
    with pytest.raises(TypeError, match="not an instance of 'DefaultRule'"):
        DefaultReasoner(["a"])
    with pytest.raises(TypeError):
        DefaultReasoner("abc")
    with pytest.raises(OverflowError):
        DefaultReasoner(rs, max_extensions=-1)


def test_extensions_budget():
    # 24 independent defaults: the candidates of iteration k are all k-subsets.
    many = rules(*[("", f"j{i}", f"f{i}") for i in range(24)])
    with pytest.raises(ValueError, match="budget of 200000 candidates"):
        DefaultReasoner(many, max_extensions=24).extensions()
    wide = rules(*[("", "j", f"f{i}") for i in range(20)]) + [DefaultRule("x", "j", "y")] * 1_500_000
    with pytest.raises(ValueError, match="budget of 20000000 rule tests and fact copies"):
        DefaultReasoner(wide, max_extensions=3).extensions()
    assert len(DefaultReasoner(many, max_extensions=2).extensions()) == 276 + 1  # the 2-subsets, and {f23} carried over


@pytest.mark.parametrize(
    "facts, positive, negative, all_facts",
    [
        (["b", "a", "b"], ["a", "b"], ["~b", "~a", "~b"], ["a", "b", "~a", "~b"]),
        (["a", "~a"], ["a", "~a"], ["~~a"], ["a", "~a", "~~a"]),
        ([], [], [], []),
        ([""], [""], ["~"], ["", "~"]),
    ],
)
def test_closed_world(facts, positive, negative, all_facts):
    r = ClosedWorldReasoner(facts)
    assert r.positive_facts() == positive
    assert r.negative_facts() == negative
    assert r.facts() == all_facts
    for f in facts:
        assert r.query(f)
    assert not r.query("c")
    with pytest.raises(TypeError):
        ClosedWorldReasoner("ab")


@pytest.mark.parametrize(
    "make",
    [
        lambda: DefaultRule("bird", "fly", "fly", name="r1"),
        lambda: DefaultReasoner(rules(("", "p", "p"), ("", "np", "~p")), max_extensions=4),
        lambda: ClosedWorldReasoner(["b", "a", "b"]),
    ],
)
def test_reasoners_pickle_and_copy(make):
    import copy
    import pickle

    obj = make()
    for other in (pickle.loads(pickle.dumps(obj)), copy.copy(obj), copy.deepcopy(obj)):
        assert type(other) is type(obj) and other is not obj and repr(other) == repr(obj)
        if isinstance(obj, DefaultReasoner):
            assert other.extensions() == obj.extensions()
        if isinstance(obj, ClosedWorldReasoner):
            assert other.negative_facts() == obj.negative_facts()
