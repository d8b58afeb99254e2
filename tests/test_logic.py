"""Formula language (reader, printer, reduction) and model evaluation."""

import json

import pytest

from morvane import fromstring, simplify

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
    chain = " & ".join(["p"] * 9000)
    assert fromstring(chain).count("&") == 8999
    nested = "(" * 900 + "p" + ")" * 900
    assert simplify(nested) == "p"
