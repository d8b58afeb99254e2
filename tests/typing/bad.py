# Typical mistakes: mypy --strict must report every line marked "error".
import morvane

morvane.FreqDist("abc")  # error: a str is not a list of samples
morvane.TreebankWordDetokenizer().detokenize("a b")  # error: a str is not a list of tokens
morvane.SnowballStemmer().stem_many("word")  # error: a str is not a list of words
morvane.WhitespaceTokenizer().tokenize(5)  # error: not a str
morvane.SnowballStemmer(language=None)  # error: None is not a language
x: int = morvane.PorterStemmer().stem("a")  # error: a stem is a str
morvane.FreqDist(["a"]).inc("a")  # error: count is required
y: str = morvane.FreqDist(["a"]).max()  # error: max may be None
morvane.word_tokenize("a", preserve_line=1)  # error: not a bool
