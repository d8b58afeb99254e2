# Correct use of every class: mypy --strict must accept this file.
import morvane
from morvane import FreqDist

tokens: list[str] = morvane.WhitespaceTokenizer().tokenize("a b")
spans: list[tuple[int, int]] = morvane.SpaceTokenizer().span_tokenize("a b")
for tok in (morvane.TabTokenizer(), morvane.LineTokenizer(), morvane.CharTokenizer(),
            morvane.WordPunctTokenizer(), morvane.TreebankWordTokenizer()):
    tokens = tok.tokenize("x")
    spans = tok.span_tokenize("x")
tokens = morvane.BlanklineTokenizer().tokenize("a\n\nb")
tokens = morvane.RegexpTokenizer(r"\w+", gaps=False, flags=0).tokenize("a b")
spans = morvane.RegexpTokenizer(r"\w+").span_tokenize("a b")
text: str = morvane.TreebankWordDetokenizer().detokenize(["a", "b"])
text = morvane.TreebankWordDetokenizer().detokenize(("a", "b"))
tokens = morvane.word_tokenize("Don't.", "english", preserve_line=True)
tokens = morvane.sent_tokenize("A. B.", language="english")
tokens = morvane.veltra_word_tokenize("a b")

stem: str = morvane.SnowballStemmer("english").stem("running")
tokens = morvane.SnowballStemmer().stem_many(["a", "b"])
for stemmer in (morvane.PorterStemmer(), morvane.LancasterStemmer(), morvane.ISRIStemmer(),
                morvane.Cistem(), morvane.RSLPStemmer(), morvane.ARLSTem(), morvane.ARLSTem2(),
                morvane.RegexpStemmer(3)):
    stem = stemmer.stem("x")
stem = morvane.WordNetLemmatizer().lemmatize("geese", pos="n")
path: str = morvane.find("corpora/wordnet")

fd = FreqDist(["a", "b"])
fd.update(("c",))
fd.inc("a", 2)
n: int = fd.N() + fd.B() + fd["a"] + len(fd)
present: bool = "a" in fd
top: str | None = fd.max()
rows: list[tuple[str, int]] = fd.most_common(2)
total: FreqDist = (fd + fd.copy()) - fd
f: float = fd.freq("a")
cfd = morvane.ConditionalFreqDist()
cfd.inc("c", "w")
one: FreqDist | None = cfd["c"]
conditions: list[str] = cfd.conditions()
p: float = morvane.MLEProbDist(fd).prob("a") + morvane.LaplaceProbDist(fd, bins=3).prob("b")

reader = morvane.PlaintextCorpusReader("/tmp", ["a.txt"])
names: list[str] = reader.fileids()

d: float = morvane.edit_distance("ab", "ba", transpositions=True) + morvane.jaro_winkler_similarity("a", "b")
d += morvane.masi_distance(["a"], ("a", "b")) + morvane.f_measure(["a"], ["b"], alpha=0.25)
d += morvane.spearman([1.0, 2.0], (2, 1)) + morvane.alpha([[1.0, 2.0], (3.0, 4.0)])
d += morvane.pk("0100", "0010") + morvane.windowdiff("0100", "0010", 2, boundary="1")
d += morvane.corpus_bleu([["the", "cat"]], (["the", "cat"],), max_n=2) + morvane.bleu_score(["a"], ["a"])
