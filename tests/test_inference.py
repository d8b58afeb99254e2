"""Resolution and tableau provers over the prover notation, and their shared result."""

import pytest

from _isolated import run_interrupted, run_isolated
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
@pytest.mark.filterwarnings("ignore:.*parentheses do not group:RuntimeWarning")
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
@pytest.mark.filterwarnings("ignore:.*parentheses do not group:RuntimeWarning")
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


PLACEHOLDER = ("Cannot use the reserved name __CMP__ (the placeholder literal for subformulas"
               " that are not literals): ")
TABLEAU = "(the tableau's own constants are _c0, _c1, ... and _sk0, _sk1, ...): "


@pytest.mark.parametrize(
    "goal, assumptions, culprit",
    [
        # Clause extraction writes every subformula that is no literal as the atom __CMP__: a
        # user atom of that name resolved against it and "proved" q from unrelated assumptions.
        ("q", ["-__CMP__", "all x.p(x)"], "-__CMP__"),
        ("all x.p(x)", ["-__CMP__"], "-__CMP__"),
        ("__CMP__", [], "__CMP__"),
        ("q", ["p", "a | __CMP__(x)"], "a | __CMP__(x)"),
        ("q", ["p", " __CMP__ "], " __CMP__ "),
    ],
)
def test_the_placeholder_name_is_reserved(goal, assumptions, culprit):
    for prover in (ResolutionProver(), TableauProver()):
        with pytest.raises(ValueError) as e:
            prover.prove(goal, assumptions)
        assert str(e.value) == PLACEHOLDER + culprit
    # Arguments of that name and assumptions that do not parse are no use of it.
    assert ResolutionProver().prove("p(__CMP__)", ["p(__CMP__)", "__CMP__1"]).success
    # A quantified goal still gets the placeholder, which meets nothing.
    assert not ResolutionProver().prove("all x.p(x)", ["all x.p(x)"]).success


@pytest.mark.parametrize(
    "goal, assumptions, culprit, name",
    [
        # The Skolem constant of exists x.p(x) is _sk0: a user formula that names it made the
        # tableau "prove" p(_sk0) from exists x.p(x).
        ("p(_sk0)", ["exists x.p(x)"], "p(_sk0)", "_sk0"),
        ("exists x.p(x)", ["p(_sk0)"], "p(_sk0)", "_sk0"),
        ("q", ["r(a, _c12)"], "r(a, _c12)", "_c12"),
        ("q", ["all _sk3. p(_sk3)"], "all _sk3. p(_sk3)", "_sk3"),
        ("exists _c0. q(_c0)", [], "exists _c0. q(_c0)", "_c0"),
    ],
)
def test_tableau_constants_are_reserved(goal, assumptions, culprit, name):
    with pytest.raises(ValueError) as e:
        TableauProver().prove(goal, assumptions)
    assert str(e.value) == f"Cannot use the reserved name {name} {TABLEAU}{culprit}"
    ResolutionProver().prove(goal, assumptions)  # resolution makes no constants of its own


def test_names_like_tableau_constants_are_free():
    for name in ("_sk", "_c", "_sk01", "_ck1", "sk0", "_sk0x", "_c" + "1" * 21):
        assert TableauProver().prove(f"p({name})", [f"p({name})"]).success
    assert not TableauProver().prove("p(_sk00)", ["exists x.p(x)"]).success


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
    # A flat chain is long, not nested; negations and quantifiers nest; both together make a
    # deep tree (a chain nests to the right). Each message names its bound.
    long = rf"^Formula too long \(a chain of more than 2000 operands joined by '{op.strip()}'\)$"
    for prover in (ResolutionProver(), TableauProver()):
        with pytest.raises(ValueError, match=long):
            prover.prove(op.join(["p"] * 1_000_000))
        with pytest.raises(ValueError, match=long):
            prover.prove(op.join(["p"] * 2001))
        nested = r"^Formula nested too deeply \(more than 2000 levels\)$"
        with pytest.raises(ValueError, match=nested):
            prover.prove("-" * 1_000_000 + "p")
        with pytest.raises(ValueError, match=nested):
            prover.prove("all x. " * 1_000_000 + "p(x)")
        with pytest.raises(ValueError, match=r"^Formula too deep \(more than 2000 levels; a chain"):
            prover.prove(op.join(["p"] * 1500) + op + "-" * 600 + "p")
    # A chain just inside the bound is read and proved.
    assert TableauProver(max_depth=10**6).prove(op.join(["p"] * 1999), ["p"]).success
    # Parentheses do not group in this notation: a million of them is one atom.
    with pytest.warns(RuntimeWarning, match=r"^goal '\(\(\(.{190,}\.\.\. contains an atom"):
        assert not ResolutionProver().prove("(" * 1_000_000 + "p" + ")" * 1_000_000).success


@pytest.mark.parametrize("prover", [ResolutionProver(), TableauProver()])
@pytest.mark.parametrize("goal, assumptions, culprit", [
    ("(p & q) -> p", [], "goal '(p & q) -> p'"),
    ("q", ["p", "(p -> q)"], "assumption '(p -> q)'"),
    ("all x.(man(x) -> mortal(x))", [], "goal 'all x.(man(x) -> mortal(x))'"),
    ("q", ["-(-q)"], "assumption '-(-q)'"),
])
def test_an_atom_with_an_empty_name_is_proved_as_read_with_a_warning(prover, goal, assumptions,
                                                                      culprit):
    expected = ("^" + culprit.replace("(", r"\(").replace(")", r"\)").replace(".", r"\.")
                + " contains an atom with an empty name: parentheses do not group subformulas")
    with pytest.warns(RuntimeWarning, match=expected) as record:
        result = prover.prove(goal, assumptions)
    assert len(record) == 1 and not result.success
    # Turned into an error by the warnings filter, it stops the call before any proof.
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning, match=expected):
            prover.prove(goal, assumptions)


@pytest.mark.parametrize("goal, assumptions", [
    ("p & q -> p", ["man(socrates)", "f(a, b) | -g()"]),
    ("q", ["p1 (x)", "(", ""]),  # texts that do not read are skipped, without a warning
])
def test_no_warning_without_an_empty_atom(goal, assumptions):
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ResolutionProver().prove(goal, assumptions)
        TableauProver().prove(goal, assumptions)


# Saturation that never ends with a large max_iterations: 12 atoms in 19 short clauses, no
# refutation. Each iteration looks at the whole queue, which grows with every iteration.
SATURATING = """
atoms = [chr(97 + i) + "x" for i in range(12)]
assumptions = ([f"{a} | {b} | {c}" for a, b, c in zip(atoms, atoms[1:], atoms[2:])]
               + [f"-{a} | -{b}" for a, b in zip(atoms, atoms[3:])])
"""


def test_resolution_work_is_bounded():
    code = SATURATING + """
from morvane import ResolutionProver
print(ResolutionProver().prove("q", assumptions))
try:
    ResolutionProver(max_iterations=10**15).prove("q", assumptions)
except ValueError as e:
    print(e)
"""
    r = run_isolated(code, timeout=180, memory_mb=1024)
    assert r.stdout.splitlines() == [
        "Unknown: Resolution exhausted",
        "Resolution exceeds its budget of 10000000000 steps (lower max_iterations, or give fewer"
        " or shorter clauses)",
    ], r.stderr


def test_resolution_stops_on_ctrl_c():
    code = SATURATING + """
from morvane import ResolutionProver
prover = ResolutionProver(max_iterations=10**15)
print("ready", flush=True)
try:
    prover.prove("q", assumptions)
except KeyboardInterrupt:
    print("interrupted", repr(prover))
except ValueError as e:
    print("finished:", e)
"""
    _, out, err, _ = run_interrupted(code, delay=0.3, timeout=180)
    assert "interrupted ResolutionProver(max_iterations=1000000000000000)" in out, (out, err)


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
