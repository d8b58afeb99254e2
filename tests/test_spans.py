"""char_spans: UTF-8 byte spans to str indices."""

import pytest
from hypothesis import given
from hypothesis import strategies as st

import morvane
from morvane import char_spans


def test_tokenizer_spans_slice_the_str():
    text = "日本 語 café\tnaïve 🎉x"
    spans = morvane.WhitespaceTokenizer().span_tokenize(text)
    chars = char_spans(text, spans)
    assert [text[s:e] for s, e in chars] == text.split()


@given(st.text(min_size=0, max_size=40))
def test_every_boundary_maps_to_its_index(text):
    data = text.encode("utf-8", "surrogatepass")
    boundaries = [len(text[:i].encode("utf-8", "surrogatepass")) for i in range(len(text) + 1)]
    ends = list(reversed(boundaries))
    spans = [(min(a, b), max(a, b)) for a, b in zip(boundaries, ends)]  # in no order
    indices = range(len(text) + 1)
    assert char_spans(text, spans) == [(min(a, b), max(a, b))
                                       for a, b in zip(indices, reversed(indices))]
    assert len(data) == boundaries[-1]


def test_ascii_unchanged_and_empty():
    assert char_spans("abc def", [(0, 3), (4, 7)]) == [(0, 3), (4, 7)]
    assert char_spans("", []) == [] and char_spans("é", []) == []


@pytest.mark.parametrize("text, spans, error, match", [
    ("é", [(1, 2)], ValueError, "inside a character"),
    ("éa", [(0, 4)], ValueError, "outside the text"),
    ("abc", [(-1, 2)], ValueError, "outside the text"),
    ("abc", [(0, 4)], ValueError, "outside the text"),
    ("日本", [(0, 10**30)], ValueError, "outside the text"),
    # A reversed span, also where both offsets lie in the text.
    ("abc", [(0, 1), (2, 1)], ValueError, r"span \(2, 1\) ends before it starts"),
    ("日本", [(3, 0)], ValueError, r"span \(3, 0\) ends before it starts"),
    ("é", [(0,)], TypeError, "pair"),
    ("é", [(0, 1.0)], TypeError, "ints"),
    (b"x", [(0, 1)], TypeError, "str"),
])
def test_bad_spans(text, spans, error, match):
    with pytest.raises(error, match=match):
        char_spans(text, spans)


@given(st.text(alphabet=st.sampled_from("ab é日🎉"), max_size=30),
       st.lists(st.tuples(st.integers(-2, 40), st.integers(-2, 40)), max_size=6))
def test_list_fast_path_agrees_with_general_path(text, spans):
    # A list of int pairs takes one C++ pass; an iterator takes the general path. Both must
    # give the same spans, or the same error.
    def outcome(arg):
        try:
            return char_spans(text, arg)
        except ValueError as e:
            return str(e)

    assert outcome(spans) == outcome(iter(spans)) == outcome(tuple(spans))


@pytest.mark.parametrize("spans", [[(True, 1)], [[0, 1]], [(0, 2**70)]])
def test_fast_path_leaves_odd_spans_to_the_general_path(spans):
    with pytest.raises((TypeError, ValueError)) as fast:
        char_spans("é", spans)
    with pytest.raises(type(fast.value)) as general:
        char_spans("é", iter(spans))
    assert str(fast.value) == str(general.value)
