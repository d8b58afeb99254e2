"""Discourse representation structures: bracket notation, translation and threads."""

import copy
import json
import pickle

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from _isolated import run_isolated
from morvane import DiscourseThread, drs_to_fol, fromstring, parse_drs


@pytest.mark.parametrize(
    "text, canonical",
    [
        ("( [x, y] , [man(x), walks(y)] )", "([x,y],[man(x),walks(y)])"),
        ("([],[])", "([],[])"),
        ("([x],[([],[a(x)]) -> ([],[b(x)])])", "([x],[([],[a(x)]) => ([],[b(x)])])"),
        ("([x],[([],[a(x)]) | ([],[b(x)])])", "([x],[([],[a(x)]) | ([],[b(x)])])"),
        # The canonical "=>" reads back as well as "->".
        ("([x],[([],[a(x)]) => ([],[b(x)])])", "([x],[([],[a(x)]) => ([],[b(x)])])"),
        ("([x],[- ([],[a(x)])])", "([x],[-([],[a(x)])])"),
        ("([x],[([],[a(x)])])", "([x],[([],[a(x)])])"),
        ("([x, y],[x = y])", "([x,y],[x = y])"),
        ("([x'],[p(x')])", "([x'],[p(x')])"),
        ("([x],[man(x])", "([x],[man(x)])"),  # the closing ")" of a predicate is optional
        ("([x],[man()])", "([x],[man()])"),
        ("([x,,y],[])", "([x,y],[])"),
        ("\u3000([ñ],[été(ñ)]) trailing )", "([ñ],[été(ñ)])"),
        ("([x],[([],[a(é)]) -> ([],[b(x)]), c(x)])", "([x],[([],[a(é)]) => ([],[b(x)]),c(x)])"),
    ],
)
def test_canonical_text(text, canonical):
    assert parse_drs(text) == canonical
    assert parse_drs(canonical) == canonical


@pytest.mark.parametrize(
    "text, message",
    [
        ("([x],[loves(x,y)])", "Unexpected after predicate name at position 15"),
        ("[x],[]", "DRS must be wrapped in (...): [x],[]"),
        ("([x]", "DRS must be wrapped in (...): ([x]"),
        ("  ", "DRS must be wrapped in (...): "),
        ("(x)", "Expected '[' at position 1"),
        ("([x] [])", "Expected ',' after universe at position 5"),
        ("([x], x)", "Expected '[' at position 6"),
        ("([x],[]x)", "Expected ')' at position 7"),
        ("([x],[])x)", None),  # text after the closing parenthesis is ignored
        ("([x, y)", "Unexpected character ')' in universe at position 6"),
        ("([x],[a(x)", "Unexpected end in conditions"),
        ("([x],[a(x)  )", "Unexpected after predicate name at position 12"),
        ("([#],[])", "Unexpected character '#' in universe at position 2"),
        ("([x],[#])", "Unexpected after predicate name at position 6"),
        ("([x],[-x])", "Expected '(' at position 7"),
        ("([x],[([],[]) -> x])", "Expected '(' at position 17"),
    ],
)
def test_reader_messages(text, message):
    if message is None:
        assert parse_drs(text) == "([x],[])"
        return
    for fn in (parse_drs, drs_to_fol):
        with pytest.raises(ValueError) as e:
            fn(text)
        assert str(e.value) == message


@pytest.mark.parametrize(
    "text, formula",
    [
        ("([x],[man(x),walks(x)])", "exists x.(man(x) & walks(x))"),
        ("([x],[])", "exists x.true"),
        ("([],[])", "true"),
        ("([x,y],[a(x),b(y),c(x)])", "exists x.exists y.((a(x) & b(y)) & c(x))"),
        # The antecedent's referents scope over the antecedent only: the text says so.
        ("([],[([x],[a(x)]) -> ([],[b(x)])])", "((exists x.a(x)) -> b(x))"),
        ("([],[([x],[p(x)]), q(x)])", "((exists x.p(x)) & q(x))"),
        ("([],[([],[-([x],[p(x)])]) | ([],[q(x)])])", "(-(exists x.p(x)) | q(x))"),
        ("([],[([],[a(x)]) | ([y],[b(y)])])", "(a(x) | exists y.b(y))"),
        ("([],[-([],[a(x)]), x = y])", "(-a(x) & (x = y))"),
        ("([],[([],[a(x)]) | ([],[])])", "(a(x) | true)"),
    ],
)
def test_translation(text, formula):
    assert drs_to_fol(text) == formula
    assert fromstring(formula) == formula  # the formula text reads back as it is


TOO_LARGE = ("DRS too large to translate: its formula would be {} levels deep (max 5000; each"
             " condition and referent adds a level)")


def test_depth_and_size_are_bounded_apart():
    nested = "DRS nested too deeply (more than 500 levels)"
    deep = "([],[" * 1_000_000 + "])" * 1_000_000
    for fn in (parse_drs, drs_to_fol):
        with pytest.raises(ValueError) as e:
            fn(deep)
        assert str(e.value) == nested
    with pytest.raises(ValueError) as e:
        DiscourseThread().add("([],[" + "-([],[" * 1_000_000 + "])" * 1_000_000 + "])")
    assert str(e.value) == nested
    # A flat DRS is not deep: many conditions or referents hit the size bound, and say so.
    for conditions, referents, depth in [(20000, 1, 20002), (5000, 0, 5001), (1, 6000, 6002)]:
        text = ("([" + ",".join(f"x{i}" for i in range(referents)) + "],["
                + ",".join(["p(x)"] * conditions) + "])")
        assert parse_drs(text) == text
        with pytest.raises(ValueError) as e:
            drs_to_fol(text)
        assert str(e.value) == TOO_LARGE.format(depth)
    wide = "([x],[" + ",".join(["p(x)"] * 4998) + "])"
    assert drs_to_fol(wide).count("&") == 4997
    # A thread merges into one DRS: it reads and merges any number, and refuses to translate
    # one that is too large.
    t = DiscourseThread()
    for _ in range(3):
        t.add("([x],[" + ",".join(["p(x)"] * 2000) + "])")
    assert t.merge().count("p(x)") == 6000
    with pytest.raises(ValueError) as e:
        t.to_fol()
    assert str(e.value) == TOO_LARGE.format(6002)
    with pytest.raises(ValueError) as e:
        t.answer_question("([],[])", VAL, DOM)
    assert str(e.value) == TOO_LARGE.format(6002)


def test_lookups_through_many_referents_are_charged():
    # 4,900 referents nest 4,900 quantifiers; every name looked up scans the open ones. Those
    # scans count against the evaluation budget, so a search that cannot succeed ends as
    # "unknown" at once instead of after billions of uncharged comparisons.
    code = """
        from morvane import DiscourseThread
        refs = ",".join(f"v{i}" for i in range(4900))
        t = DiscourseThread()
        t.add("([" + refs + "],[P(zz)])")
        print(t.answer_question("([],[])", '{"P": [["a"]]}', '["a", "b"]'))
        print(t.answer_question("([],[])", '{"P": [[""]]}', '["a", "b"]'))
    """
    r = run_isolated(code, timeout=10, memory_mb=1024)
    assert r.stdout.split() == ["unknown", "true"], r.stderr


def _state(thread):
    return pickle.dumps(thread.__reduce__())


def test_failed_calls_leave_the_thread_unchanged():
    t = make_thread()
    before = _state(t)
    bad_texts = ["([x)", "([],[" * 1000 + "])" * 1000, "([x],[loves(x,y)])", "nope"]
    for bad in bad_texts:
        for method in (t.add, t.add_drs):
            with pytest.raises(ValueError):
                method(bad)
            assert _state(t) == before
    for state in [(1, ["([x],[a(x)])", "([x)"]), (1, "([x],[])"), (2, []), (1, [1]), None]:
        with pytest.raises((ValueError, TypeError)):
            t.__setstate__(state)
        assert _state(t) == before
    with pytest.raises(ValueError):
        t.answer_question("([],[])", "{", DOM)
    assert _state(t) == before


# Random DRSs, with some names that are no formula identifiers (a digit first, a keyword, a
# quote first, an empty argument): the canonical text reads back to itself, and the formula
# text either reads back to itself or is refused by the formula reader; it never reads as
# another formula.
_NAMES = st.sampled_from(["x", "y", "dog", "x'", "é", "1", "all", "E", "lambda", "true"])


def _drs():
    def box(conditions):
        return st.tuples(st.lists(_NAMES, max_size=2), st.lists(conditions, max_size=3))

    def condition(sub):
        return st.one_of(
            st.tuples(st.just("pred"), _NAMES, st.one_of(_NAMES, st.just(""))),
            st.tuples(st.just("eq"), _NAMES, _NAMES),
            st.tuples(st.just("not"), box(sub)),
            st.tuples(st.just("imp"), box(sub), box(sub)),
            st.tuples(st.just("or"), box(sub), box(sub)),
            st.tuples(st.just("nest"), box(sub)),
        )

    leaf = st.tuples(st.just("pred"), _NAMES.filter(lambda n: "'" not in n), _NAMES)
    return box(st.recursive(leaf, condition, max_leaves=8))


def _drs_text(d):
    refs, conds = d

    def cond(c):
        if c[0] == "pred":
            return f"{c[1]}({c[2]})"
        if c[0] == "eq":
            return f"{c[1]} = {c[2]}"
        if c[0] == "not":
            return "-" + _drs_text(c[1])
        if c[0] == "nest":
            return _drs_text(c[1])
        return _drs_text(c[1]) + (" => " if c[0] == "imp" else " | ") + _drs_text(c[2])

    return "([" + ",".join(refs) + "],[" + ",".join(cond(c) for c in conds) + "])"


def _names_ok(d):
    # Predicate and equality names may hold no quote in the notation.
    refs, conds = d
    for c in conds:
        if c[0] in ("pred", "eq") and ("'" in c[1] or (c[0] == "eq" and "'" in c[2])):
            return False
        if c[0] in ("not", "nest") and not _names_ok(c[1]):
            return False
        if c[0] in ("imp", "or") and not (_names_ok(c[1]) and _names_ok(c[2])):
            return False
    return True


@given(_drs().filter(_names_ok))
@settings(max_examples=400, deadline=None)
def test_drs_texts_read_back(d):
    text = _drs_text(d)
    assert parse_drs(text) == text
    formula = drs_to_fol(text)
    try:
        again = fromstring(formula)
    except ValueError:
        return
    assert again == formula


VAL = json.dumps({"man": [["a"]], "walks": [["a"]], "dog": [["b"]]})
DOM = json.dumps(["a", "b"])


def make_thread():
    t = DiscourseThread()
    t.add_drs("([x],[man(x)])")
    t.add("([x,y],[walks(x),dog(y)])")
    return t


def test_thread():
    t = make_thread()
    assert t.get_drss() == ["([x],[man(x)])", "([x,y],[walks(x),dog(y)])"]
    assert t.merge() == "([x,y],[man(x),walks(x),dog(y)])"
    assert t.to_fol() == "exists x.exists y.((man(x) & walks(x)) & dog(y))"
    assert DiscourseThread().merge() == "([],[])"
    assert DiscourseThread().to_fol() == "true"
    with pytest.raises(ValueError, match="Unexpected character"):
        t.add_drs("([x)")
    assert len(t.get_drss()) == 2  # a failed add leaves the thread unchanged


@pytest.mark.parametrize(
    "question, valuation, answer",
    [
        ("([],[man(x)])", VAL, "true"),
        ("([],[man(x)])", json.dumps({"man": [["a"]], "walks": [["a"]]}), "false"),
        ("([z],[dog(z)])", VAL, "true"),
        ("([],[cat(y)])", VAL, "false"),
        ("([],[([],[dog(x)]) => ([],[cat(x)])])", VAL, "true"),
        ("([],[([],[man(x)]) => ([],[cat(x)])])", VAL, "false"),
        ("([],[-([],[man(x)])])", VAL, "false"),
        ("([w],[w = x, man(w)])", VAL, "true"),
    ],
)
def test_answer_question(question, valuation, answer):
    t = make_thread()
    assert t.answer_question(question, valuation, DOM) == answer


def test_answer_question_errors():
    t = make_thread()
    with pytest.raises(ValueError, match="^Invalid valuation JSON: "):
        t.answer_question("([],[])", "{", DOM)
    with pytest.raises(ValueError, match="^Invalid domain JSON: "):
        t.answer_question("([],[])", VAL, '{"a": 1}')
    with pytest.raises(ValueError, match="DRS must be wrapped"):
        t.answer_question("x", VAL, DOM)
    # A lambda can never come from the bracket notation; an unassigned predicate argument
    # denotes nothing and just makes the answer false.
    assert t.answer_question("([],[man(q)])", VAL, DOM) == "false"


def test_thread_pickle_copy_repr():
    t = make_thread()
    for other in (pickle.loads(pickle.dumps(t)), copy.copy(t), copy.deepcopy(t)):
        assert other.get_drss() == t.get_drss() and other.merge() == t.merge()
        assert repr(other) == repr(t)
    c = copy.deepcopy(t)
    c.add("([z],[cat(z)])")
    assert len(t.get_drss()) == 2
    assert repr(DiscourseThread()) == "DiscourseThread([])"
    t.add("([],[([],[a(x)]) -> ([],[b(x)])])")
    assert pickle.loads(pickle.dumps(t)).get_drss() == t.get_drss()
    with pytest.raises(ValueError, match="invalid state for DiscourseThread"):
        DiscourseThread().__setstate__((1, ["not a drs"]))
