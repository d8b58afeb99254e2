"""Discourse representation structures: bracket notation, translation and threads."""

import copy
import json
import pickle

import pytest

from morvane import DiscourseThread, drs_to_fol, parse_drs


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
        ("([],[([x],[a(x)]) -> ([],[b(x)])])", "(exists x.a(x) -> b(x))"),
        ("([],[-([],[a(x)]), x = y])", "(-a(x) & (x = y))"),
        ("([],[([],[a(x)]) | ([],[])])", "(a(x) | true)"),
    ],
)
def test_translation(text, formula):
    assert drs_to_fol(text) == formula


def test_deep_nesting_is_refused():
    deep = "([],[" * 1_000_000 + "])" * 1_000_000
    for fn in (parse_drs, drs_to_fol):
        with pytest.raises(ValueError, match="nested too deeply"):
            fn(deep)
    with pytest.raises(ValueError, match="nested too deeply"):
        DiscourseThread().add("([],[" + "-([],[" * 1_000_000 + "])" * 1_000_000 + "])")
    # Many conditions are a wide DRS, not a deep one, until the formula's own depth bound.
    wide = "([x],[" + ",".join(["p(x)"] * 4000) + "])"
    assert drs_to_fol(wide).count("&") == 3999
    with pytest.raises(ValueError, match="nested too deeply"):
        drs_to_fol("([x],[" + ",".join(["p(x)"] * 20000) + "])")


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
