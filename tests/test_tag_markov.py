"""HiddenMarkovModelTagger and TnT."""

import pytest

from morvane import _velkor as v

AB = [[("a", "X"), ("b", "Y")]]


def hmm(data):
    t = v.HiddenMarkovModelTagger()
    t.train(data)
    return t


def tnt(data):
    t = v.TnT()
    t.train(data)
    return t


def test_hmm_viterbi_and_impossible_words():
    t = hmm(AB)
    assert t.tag(["a", "b"]) == [("a", "X"), ("b", "Y")]
    # b is impossible under X and a under Y: from the first word on every path is -inf, and
    # index 0 (the first tag by bytes) is chosen.
    assert t.tag(["b", "a"]) == [("b", "X"), ("a", "X")]
    assert t.tag(["a", "zz", "b"]) == [("a", "X"), ("zz", "X"), ("b", "X")]
    # ("<s>", Y) was never observed: a lone b cannot start as Y.
    assert t.tag_sents([["a", "b"], [], ["b"]]) == [[("a", "X"), ("b", "Y")], [], [("b", "X")]]


def test_hmm_ties_go_to_the_first_tag_by_bytes():
    t = hmm([[("a", "b2")], [("a", "B1")], [("a", "é")]])
    assert t.tag(["a", "a"]) == [("a", "B1"), ("a", "B1")]


def test_hmm_context_decides():
    data = [[("I", "PRP"), ("can", "MD"), ("go", "VB")]] * 3 + [
        [("a", "DT"), ("can", "NN"), ("rusts", "VBZ")]
    ] * 2
    t = hmm(data)
    assert t.tag(["a", "can", "rusts"])[1] == ("can", "NN")
    assert t.tag(["I", "can", "go"])[1] == ("can", "MD")


def test_hmm_errors_and_retraining():
    t = v.HiddenMarkovModelTagger()
    for words in ([], ["a"]):
        with pytest.raises(ValueError, match="^Model not trained$"):
            t.tag(words)
    with pytest.raises(ValueError, match="^Model not trained$"):
        t.tag_sents([["a"]])
    with pytest.raises(ValueError, match="^No training data$"):
        t.train([])
    t.train([[]])
    assert t.tag([]) == []
    with pytest.raises(ValueError, match="^No tags in model$"):
        t.tag(["a"])
    with pytest.raises(ValueError, match="^No tags in model$"):
        t.tag_sents([[], ["a"]])  # the first error; no partial result
    t.train(AB)
    t.train([[("c", "Z")]])  # tags are replaced; estimates of earlier pairs stay
    assert t.tag(["c"]) == [("c", "Z")]
    with pytest.raises(TypeError) as e:
        t.train([[("a", "X", "extra")]])
    assert e.value.__notes__ == ["while processing 'sentences'"]


def test_tnt_spec_model():
    t = v.TnT()
    assert t.tag(["a", "b"]) == [("a", "NN"), ("b", "NN")] and t.tag([]) == []
    t.train(AB)
    assert t.tag(["a", "b"]) == [("a", "X"), ("b", "Y")]
    assert t.tag(["b", "a"]) == [("b", "Y"), ("a", "X")]
    t.train([[("a", "Y"), ("a", "Y"), ("b", "Y")]])
    assert t.tag(["a", "zz"]) == [("a", "Y"), ("zz", "<E>")]  # the end symbol is a candidate
    for empty in ([], [[]]):
        t.train(empty)
        assert t.tag(["a", "b"]) == [("a", "NN"), ("b", "NN")]
    assert t.tag_sents([["a"], []]) == [[("a", "NN")], []]


def test_tnt_uses_trigram_context():
    data = [[("x", "A"), ("y", "B"), ("w", "C")]] * 3 + [[("z", "D"), ("y", "B"), ("w", "E")]] * 3
    t = tnt(data)
    assert t.tag(["x", "y", "w"])[2] == ("w", "C")
    assert t.tag(["z", "y", "w"])[2] == ("w", "E")


def test_tnt_many_tags_are_stored_sparsely():
    # 1,002 tags: dense trigram counts would take 8 GB.
    data = [[(f"w{i}", f"T{i}"), ("the", "DT")] for i in range(1000)]
    t = tnt(data)
    assert t.tag(["w7", "the"]) == [("w7", "T7"), ("the", "DT")]


def test_tnt_more_tags_than_16_bits_is_an_error_and_changes_nothing():
    t = tnt(AB)
    with pytest.raises(ValueError, match="16-bit"):
        t.train([[(f"w{i}", f"T{i}") for i in range(70_000)]])
    assert t.tag(["a", "b"]) == [("a", "X"), ("b", "Y")]


@pytest.mark.parametrize("make", [lambda: hmm([AB[0] * 2]), lambda: tnt(AB)])
def test_huge_sentence(make):
    out = make().tag(["a", "b"] * 500_000)
    assert len(out) == 1_000_000 and out[-1] == ("b", "Y")


def test_a_lattice_too_large_is_refused():
    t = hmm([[(f"w{i}", f"T{i}") for i in range(300)]])
    with pytest.raises(ValueError, match="sentence too long for this model"):
        t.tag(["w1"] * 1_000_000)


@pytest.mark.parametrize("cls", [v.HiddenMarkovModelTagger, v.TnT])
def test_conversion_errors_name_the_argument(cls):
    t = cls()
    name = "words" if cls is v.TnT else "tokens"
    with pytest.raises(TypeError) as e:
        t.tag("ab")
    assert e.value.__notes__ == [f"while processing '{name}'"]
    with pytest.raises(TypeError) as e:
        t.train([["a"]])
    assert e.value.__notes__ == ["while processing 'sentences'"]
