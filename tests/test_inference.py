"""Resolution and tableau provers over the prover notation, and their shared result."""

import pytest

from morvane import ProverResult, ResolutionProver, TableauProver

# ---------------------------------------------------------------------------------------------
# Resolution


@pytest.mark.parametrize(
    "goal, assumptions, proof",
    [
        ("q", ["p", "-p | q"], "Resolution proof found (4 iterations)"),
        ("man(socrates)", ["man(socrates)"], "Resolution proof found (2 iterations)"),
        ("q", ["p", "p -> q"], "Resolution proof found (4 iterations)"),
        ("p | -p", [], "Resolution proof found (2 iterations)"),
        ("mortal(s)", ["man(s)", "-man(s) | mortal(s)"], "Resolution proof found (4 iterations)"),
        ("q", ["~~q"], "Resolution proof found (2 iterations)"),  # a Not assumption is normalised
        ("q", ["-(-q)"], None),  # "(-q)" is an atom with an empty name
        ("man(plato)", ["man(socrates)"], None),
        ("q", ["p"], None),
        ("q", ["p1", "q"], "Resolution proof found (2 iterations)"),  # p1 is skipped
        ("q", ["p | ", "q"], "Resolution proof found (2 iterations)"),
        ("all x.(man(x) -> mortal(x))", ["all x.(man(x) -> mortal(x))"], None),
    ],
)
def test_resolution(goal, assumptions, proof):
    r = ResolutionProver().prove(goal, assumptions)
    assert isinstance(r, ProverResult)
    if proof is None:
        assert (r.success, r.proof, str(r)) == (False, "Resolution exhausted",
                                                "Unknown: Resolution exhausted")
    else:
        assert (r.success, r.proof, str(r)) == (True, proof, f"True (proof: {proof})")


@pytest.mark.parametrize(
    "goal, assumptions",
    [
        # Nested disjunctions and conjunctions are flattened into clauses.
        ("p & q & r", ["p", "q", "r"]),
        ("c", ["a | b | c", "-a", "-b"]),
        ("a | b | c", ["b"]),
        ("p & q & r & s", ["s & r & q & p"]),
        ("r", ["p -> q", "q -> r", "p"]),
        ("(p) | q", ["q"]),
    ],
)
def test_nested_connectives_are_flattened(goal, assumptions):
    assert ResolutionProver().prove(goal, assumptions).success


def test_resolution_budget_and_argument_errors():
    assert not ResolutionProver(max_iterations=0).prove("p | -p").success
    assert ResolutionProver(max_iterations=2).prove("p | -p").success
    assert not ResolutionProver(max_iterations=3).prove("q", ["p", "-p | q"]).success
    for prover in (ResolutionProver(), TableauProver()):
        for bad in ("p1", "", "   ", "a&b", "p(x", ")x(", "all x", "all .p"):
            with pytest.raises(ValueError) as e:
                prover.prove(bad)
            assert str(e.value) == f"Cannot parse: {bad}"
        with pytest.raises(TypeError):
            prover.prove("p", "p")  # a str is not split into assumptions
        with pytest.raises(TypeError):
            prover.prove("p", [1])
    with pytest.raises(OverflowError):
        ResolutionProver(max_iterations=-1)


def test_atom_text_after_the_last_parenthesis_is_ignored():
    assert ResolutionProver().prove("p(x)) (y", ["p(x))"]).success  # args are "x)"
    assert ResolutionProver().prove("p(x) tail", ["p(x)"]).success


def test_quantified_goal_gets_placeholder_literal():
    # all x.(...) becomes the literal __CMP__; a user atom of that name meets it.
    assert ResolutionProver().prove("all x.p(x)", ["-__CMP__"]).success


# ---------------------------------------------------------------------------------------------
# Tableau


@pytest.mark.parametrize(
    "goal, assumptions, max_depth, success",
    [
        ("q", ["p", "p -> q"], 200, True),
        ("q", ["p"], 200, False),
        ("man(socrates)", ["all x.man(x)"], 200, False),
        ("p", ["p"], 0, True),
        ("q", ["p", "p -> q"], 0, False),
        ("q", ["p", "p -> q"], 2, True),
        ("q", ["p", "p -> q"], 1, False),
        ("q", ["p1", "p", "p -> q"], 200, True),
        ("c", ["a | b", "a -> c", "b -> c"], 200, True),
        ("p & q", ["q & p"], 200, True),
        ("exists x.p(x)", ["p(_sk0)"], 200, False),
    ],
)
def test_tableau(goal, assumptions, max_depth, success):
    r = TableauProver(max_depth=max_depth).prove(goal, assumptions)
    assert r.success is success
    assert r.proof == ("Tableau proof found" if success else "Tableau exhausted")


def test_tableau_expansion_budget():
    # A huge step bound on a branch that keeps growing is stopped by the copy budget.
    with pytest.raises(ValueError, match="budget of 50000000 formula copies"):
        TableauProver(max_depth=10**12).prove("q", ["all x.p(x)"])


@pytest.mark.parametrize("op", [" & ", " | ", " -> "])
def test_deep_prover_formulas(op):
    for prover in (ResolutionProver(), TableauProver()):
        with pytest.raises(ValueError, match="nested too deeply"):
            prover.prove(op.join(["p"] * 1_000_000))
        with pytest.raises(ValueError, match="nested too deeply"):
            prover.prove("-" * 1_000_000 + "p")
        with pytest.raises(ValueError, match="nested too deeply"):
            prover.prove("all x. " * 1_000_000 + "p(x)")
    # Parentheses do not group in this notation: a million of them is one atom.
    assert not ResolutionProver().prove("(" * 1_000_000 + "p" + ")" * 1_000_000).success


def test_reprs_and_str():
    assert repr(ResolutionProver()) == "ResolutionProver(max_iterations=1000)"
    assert repr(TableauProver(max_depth=5)) == "TableauProver(max_depth=5)"
    r = TableauProver().prove("q", ["q"])
    assert repr(r) == "ProverResult(success=True, proof='Tableau proof found')"
    with pytest.raises(TypeError):
        ProverResult()


@pytest.mark.parametrize(
    "make",
    [
        lambda: ResolutionProver(max_iterations=7),
        lambda: TableauProver(max_depth=3),
        lambda: ResolutionProver().prove("q", ["p", "-p | q"]),
        lambda: TableauProver().prove("q", ["p"]),
    ],
)
def test_pickle_and_copy(make):
    import copy
    import pickle

    obj = make()
    for other in (pickle.loads(pickle.dumps(obj)), copy.copy(obj), copy.deepcopy(obj)):
        assert type(other) is type(obj) and other is not obj
        assert repr(other) == repr(obj) and str(other) == str(obj)
    if isinstance(obj, ProverResult):
        back = pickle.loads(pickle.dumps(obj))
        assert (back.success, back.proof) == (obj.success, obj.proof)
    else:
        assert pickle.loads(pickle.dumps(obj)).prove("q", ["q"]).success
