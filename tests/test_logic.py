"""Formula language (reader, printer, reduction) and model evaluation."""

import json

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from _isolated import run_interrupted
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
        # A binder left of an infix operator is printed in brackets, or its body would take in
        # the operator and the right operand when the text is read back.
        ("(all x.P(x)) & Q", "((all x.P(x)) & Q)"),
        ("(\\x.P(x)) & Q", "((\\x.P(x)) & Q)"),
        ("-(all x.P(x)) | Q", "(-(all x.P(x)) | Q)"),
        ("(exists x.P(x)) = a", "((exists x.P(x)) = a)"),
        ("(all x.P(x)) -> Q -> R", "(((all x.P(x)) -> Q) -> R)"),
        ("(all x.all y.P) <-> Q", "((all x.all y.P) <-> Q)"),
        ("--(\\x.x) & Q", "(--(\\x.x) & Q)"),
        ("Q & all x.P(x)", "(Q & all x.P(x))"),  # on the right nothing follows the body
        ("P(all x.Q) & R", "(P(all x.Q) & R)"),
        ("(all x.P(x))(a)", "(all x.P(x))(a)"),
        ("-(all x.P(x))", "-all x.P(x)"),
        # A bound part that is no atom is put in brackets; a binder or a bracketed infix is one.
        ("all (P(x)).Q", "all (P(x)).Q"),
        ("\\(-x).x", "\\(-x).x"),
        ("all ((\\x.x)(a)).Q", "all ((\\x.x)(a)).Q"),
        ("all (all y.P).Q", "all all y.P.Q"),
        ("all (a & b).Q", "all (a & b).Q"),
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
    with pytest.raises(ValueError, match="budget|too deep"):
        simplify("(\\x.x x x)(\\x.x x x)")


NESTED = r"^Formula nested too deeply \(more than 500 levels of nesting\)$"
TREE = (r"^Formula too deep \(more than 5000 levels; a chain such as a & b & c counts one level"
        r" per operand\)$")


@pytest.mark.parametrize(
    "text, message",
    [
        # Nesting in the text is bounded by the reader; the tree's depth by its own bound, which
        # a flat chain reaches too (it nests to the left), and the message says which.
        ("(" * 1_000_000 + "p" + ")" * 1_000_000, NESTED),
        ("x:" + "(e," * 1_000_000 + "e" + ")" * 1_000_000, NESTED),
        ("\\x." * 1_000_000 + "x", NESTED),
        ("P(" * 1_000_000 + "x" + ")" * 1_000_000, NESTED),
        ("-" * 1_000_000 + "p", r"^Formula nested too deeply \(more than 5000 levels\)$"),
        (" & ".join(["p"] * 1_000_000), TREE),
        ("P " + " ".join(["a"] * 1_000_000), TREE),
        (" & ".join(["p"] * 5001), TREE),
    ],
)
def test_a_million_levels_are_refused_cleanly(text, message):
    for fn in (fromstring, simplify):
        with pytest.raises(ValueError, match=message):
            fn(text)


def test_deep_but_allowed_trees_print_and_reduce():
    chain = " & ".join(["p"] * 5000)
    assert fromstring(chain).count("&") == 4999
    nested = "(" * 450 + "p" + ")" * 450
    assert simplify(nested) == "p"


# ---------------------------------------------------------------------------------------------
# Canonical text reads back: random formulas, written with every subformula in brackets, print
# as an independent model of the printing table says, and that text reads back to itself.

INFIX = {"and": " & ", "or": " | ", "imp": " -> ", "iff": " <-> ", "eq": " = "}
BINDER = {"all": "all ", "exists": "exists ", "lambda": "\\"}
NAMES = st.sampled_from(["x", "y", "P", "Q", "a", "x0", "é'"])


def _formulas():
    def extend(sub):
        return st.one_of(
            st.tuples(st.just("app"), sub, sub),
            st.tuples(st.just("not"), sub),
            st.tuples(st.sampled_from(sorted(INFIX)), sub, sub),
            st.tuples(st.sampled_from(sorted(BINDER)), NAMES.map(lambda n: ("var", n)), sub),
            # Rarely a bound part that is no variable.
            st.tuples(st.sampled_from(sorted(BINDER)), sub, sub),
        )

    return st.recursive(NAMES.map(lambda n: ("var", n)), extend, max_leaves=12)


def _explicit(f):
    """Text with every compound in brackets: it can only read as f."""
    kind = f[0]
    if kind == "var":
        return f[1]
    if kind == "app":
        return f"({_explicit(f[1])})({_explicit(f[2])})"
    if kind == "not":
        return f"(-{_explicit(f[1])})"
    if kind in INFIX:
        return f"({_explicit(f[1])}{INFIX[kind]}{_explicit(f[2])})"
    bound = f[1][1] if f[1][0] == "var" else f"({_explicit(f[1])})"
    return f"({BINDER[kind]}{bound}.{_explicit(f[2])})"


def _canonical(f, open_right=False):
    """The printing table, with a binder bracketed where its body would take in what follows
    and a bound part that is no atom bracketed."""
    kind = f[0]
    if kind == "var":
        return f[1]
    if kind == "app":
        if f[1][0] == "var":
            return f"{f[1][1]}({_canonical(f[2])})"
        return f"({_canonical(f[1])})({_canonical(f[2])})"
    if kind == "not":
        return "-" + _canonical(f[1], open_right)
    if kind in INFIX:
        return f"({_canonical(f[1], True)}{INFIX[kind]}{_canonical(f[2])})"
    v = _canonical(f[1])
    if f[1][0] in ("app", "not"):
        v = f"({v})"
    text = f"{BINDER[kind]}{v}.{_canonical(f[2])}"
    return f"({text})" if open_right else text


@given(_formulas())
@settings(max_examples=500, deadline=None)
def test_canonical_text_reads_back_to_the_same_formula(f):
    printed = fromstring(_explicit(f))
    assert printed == _canonical(f)
    assert fromstring(printed) == printed
    reduced = simplify(printed)
    assert fromstring(reduced) == reduced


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


def test_evaluation_stops_on_ctrl_c():
    # A call that runs to its step budget (about a second: long individuals are slow to look
    # up): Ctrl-C ends it inside the call, with KeyboardInterrupt.
    code = """
        import json
        from morvane import evaluate_formula
        names = [f"{i:04d}" * 500 for i in range(200)]
        domain = json.dumps(names)
        valuation = json.dumps({"P": [[n] for n in names[::2]]})
        print("ready", flush=True)
        try:
            evaluate_formula("all x.all y.all z.(P(z) | -P(z))", valuation, domain)
        except KeyboardInterrupt:
            print("interrupted")
        except ValueError as e:
            print("finished:", e)
    """
    _, out, err, _ = run_interrupted(code, delay=0.1)
    assert "interrupted" in out, (out, err)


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
