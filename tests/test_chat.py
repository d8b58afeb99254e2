"""Chat: pattern-matched responses."""

import collections
import copy
import pickle

import pytest
from _isolated import run_isolated


@pytest.mark.parametrize(
    "pairs, text, expected",
    [
        ([("hello", ["Hi!"])], "well hello there", ("Hi!", 0)),
        ([("Hello", ["Hi!"])], "hello", ("I don't understand.", -1)),
        ([("(?i)hello", ["Hi!"])], "HELLO", ("Hi!", 0)),
        ([("a", ["x"]), ("b", ["y"])], "ab", ("x", 0)),
        ([("a", ["x"]), ("b", ["y"])], "b", ("y", 1)),
        ([("a", ["x"]), ("b", ["y"])], "c", ("I don't understand.", -1)),
        ([], "anything", ("I don't understand.", -1)),
        ([(r"\bcafé\b", ["ok"])], "un café noir", ("ok", 0)),
        ([(r"^$", ["empty"])], "", ("empty", 0)),
        ([("I need (.*)", ["Why do you need %1?"])], "I need tea", ("Why do you need %1?", 0)),
    ],
)
def test_converse_and_respond(velkor, pairs, text, expected):
    chat = velkor.Chat(pairs)
    assert chat.converse(text) == expected
    assert chat.respond(text) == expected[0]


def test_responses_are_uniform(velkor):
    chat = velkor.Chat([("x", ["a", "b", "c"])])
    counts = collections.Counter(chat.respond("x") for _ in range(6000))
    assert set(counts) == {"a", "b", "c"}
    assert all(1600 < n < 2400 for n in counts.values())


@pytest.mark.parametrize("pattern", ["(", r"(a)\1", "(?=a)", "[z-a]"])
def test_invalid_pattern(velkor, pattern):
    with pytest.raises(ValueError) as e:
        velkor.Chat([("ok", ["fine"]), (pattern, ["x"])])
    assert str(e.value).startswith("Invalid regex: ")


def test_empty_responses_raise_clearly(velkor):
    chat = velkor.Chat([("x", [])])
    assert chat.respond("y") == "I don't understand."
    with pytest.raises(ValueError, match="matched but has no responses"):
        chat.respond("x")


@pytest.mark.parametrize(
    "pairs, exc",
    [
        ([("a", "xyz")], TypeError),  # a bare str for the responses
        ([["a", ["x"]]], TypeError),  # a pair must be a tuple
        ([("a", ["x"], 1)], TypeError),
        ("ab", TypeError),
    ],
)
def test_pair_conversion(velkor, pairs, exc):
    with pytest.raises(exc):
        velkor.Chat(pairs)


def test_hostile_pattern_ends_with_value_error(velkor):
    chat = velkor.Chat([(r"(a+)+$", ["x"])])
    with pytest.raises(ValueError):
        chat.respond("a" * 40 + "b")


def test_all_pairs_share_one_budget():
    # Each search backtracks for about a million steps, well inside the budget of one; a
    # hundred of them in one call are not.
    out = run_isolated(
        """
        from morvane import Chat
        text = "a" * 24 + "b"
        assert Chat([(r"(a|aa)+$", ["x"])]).respond(text) == "I don't understand."
        try:
            print(Chat([(r"(a|aa)+$", ["x"])] * 100).respond(text))
        except ValueError as e:
            print(e)
        """,
        timeout=20,
        memory_mb=1024,
    )
    assert out.stdout.startswith("regex match limit exceeded: pattern '(a|aa)+$'"), out


def test_pickle_copy_repr(velkor):
    chat = velkor.Chat([("hello", ["Hi!"]), ("(?i)bye", ["Bye."])])
    assert repr(chat) == "Chat(<2 pairs>)"
    for clone in (pickle.loads(pickle.dumps(chat)), copy.copy(chat), copy.deepcopy(chat)):
        assert repr(clone) == repr(chat)
        assert clone.converse("BYE now") == ("Bye.", 1)
