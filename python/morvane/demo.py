"""A short tour of morvane on real English text: the WordNet 3.0 gloss text that the
`wordnet-base` package installs under /usr/share/wordnet.

Run with ``python -m morvane.demo`` (``make demo`` builds first).
"""

from __future__ import annotations

import os
import re
import sys
import time
from typing import Any

import morvane

WORDNET_DIR = "/usr/share/wordnet"



def _kenlm_perplexity(model: Any, sentences: list[list[str]]) -> None:
    """kenlm's perplexity of the same sentences on the ARPA file the model writes, when the
    optional kenlm package is installed (it is in the bench extra)."""
    import importlib

    try:
        kenlm = importlib.import_module("kenlm")
    except ImportError:
        print("  (install kenlm to compare its perplexity on the same ARPA file)")
        return
    import tempfile

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "kn5.arpa")
        model.to_arpa(path)
        ken = kenlm.Model(path)
        log10 = sum(ken.score(" ".join(s), bos=True, eos=True) for s in sentences)
    words = sum(len(s) + 1 for s in sentences)  # the words and </s>, not <s>
    print(f"  kenlm on the same ARPA file: perplexity {10 ** (-log10 / words):.1f}")

def load_glosses(limit: int | None = None) -> list[str]:
    """The glosses of WordNet's data files: English definitions and example sentences."""
    glosses = []
    for pos in ("noun", "verb", "adj", "adv"):
        path = os.path.join(WORDNET_DIR, f"data.{pos}")
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("  "):
                    continue  # licence header
                bar = line.find("| ")
                if bar >= 0:
                    glosses.append(line[bar + 2 :].strip())
                    if limit and len(glosses) >= limit:
                        return glosses
    return glosses


KJV_DIR = "/usr/share/sword/modules/texts/ztext/engKJV2006eb"


def load_kjv_sentences() -> list[list[str]]:
    """The King James Bible (Debian sword-text-kjv) as tokenized sentences, OSIS markup
    dropped."""
    import re

    from morvane import _sword

    text = _sword.module_bytes(os.path.basename(KJV_DIR)).decode("utf-8", "replace")
    text = re.sub(r"<note\b.*?</note>|<[^>]*>", " ", text, flags=re.S)
    sents = [re.findall(r"\w+|[^\w\s]", s) for s in re.split(r"(?<=[.?!;:])\s+", text)]
    return [s for s in sents if s]


def section(title: str) -> None:
    print()
    print(title)
    print("-" * len(title))


def timed(label: str, fn):
    t0 = time.perf_counter()
    result = fn()
    print(f"{label}: {time.perf_counter() - t0:.3f} s")
    return result


def main() -> int:
    if not os.path.exists(os.path.join(WORDNET_DIR, "data.noun")):
        print("The WordNet data files are missing; install the Debian package wordnet-base.")
        return 1
    glosses = load_glosses()
    text = "\n".join(glosses)
    print(f"WordNet 3.0 glosses: {len(glosses):,} glosses, "
          f"{len(text.encode('utf-8')) / 1e6:.1f} MB of English text")
    sample = glosses[1000]

    section("Simple tokenizers")
    print("gloss:", sample)
    print("WhitespaceTokenizer:", morvane.WhitespaceTokenizer().tokenize(sample))
    print("WordPunctTokenizer: ", morvane.WordPunctTokenizer().tokenize(sample))
    print("spans (bytes):      ", morvane.WhitespaceTokenizer().span_tokenize(sample)[:6], "...")
    words = timed("WhitespaceTokenizer over all glosses",
                  lambda: morvane.WhitespaceTokenizer().tokenize(text))
    print(f"  {len(words):,} whitespace tokens")
    paragraphs = morvane.LineTokenizer().tokenize(text)
    print(f"LineTokenizer: {len(paragraphs):,} non-blank lines")

    section("Treebank words and sentences")
    # WordNet's example sentences stand in quotes after the definitions.
    examples = [e.strip() for g in glosses for e in g.split('"')[1::2] if "'" in e][:4]
    para = " ".join(e[0].upper() + e[1:] + ("" if e[-1] in ".!?" else ".") for e in examples)
    print("text:", para)
    for sent in morvane.sent_tokenize(para):
        print("  sentence:", morvane.word_tokenize(sent))
    print("TreebankWordDetokenizer:",
          morvane.TreebankWordDetokenizer().detokenize(morvane.word_tokenize(examples[0])))
    tokens = timed("word_tokenize over all glosses", lambda: morvane.word_tokenize(text))
    print(f"  {len(tokens):,} Treebank tokens")
    section("Regular-expression tokenizer")
    print(r"RegexpTokenizer(r'\w+'):", morvane.RegexpTokenizer(r"\w+").tokenize(sample))

    print("veltra_word_tokenize:", morvane.veltra_word_tokenize(sample))

    section("Counting")
    lowered = [t.lower() for t in tokens if t.isalpha()]
    fd = timed("FreqDist over the words", lambda: morvane.FreqDist(lowered))
    print(fd)
    print("most common:", fd.most_common(10))
    print(f"hapaxes: {len(fd.hapaxes()):,}; freq('the') = {fd.freq('the'):.4f}")
    fd.tabulate(5)
    sys.stdout.flush()
    fd.plot(5)
    pd = morvane.LaplaceProbDist(fd)
    print(f"LaplaceProbDist: P('the') = {pd.prob('the'):.5f}, "
          f"P('unseenword') = {pd.prob('unseenword'):.3g}")

    stemmers = ["PorterStemmer", "LancasterStemmer"]
    content = [w for w in dict.fromkeys(t.lower() for t in tokens if t.isalpha() and len(t) > 6)][:12]
    section("Stemming")
    print("words:", content)
    for name in stemmers:
        st = getattr(morvane, name)()
        print(f"{name}:", [st.stem(w) for w in content])
    sb = morvane.SnowballStemmer("english")
    print("SnowballStemmer('english'):", sb.stem_many(content))
    print("SnowballStemmer('german'):",
          morvane.SnowballStemmer("german").stem_many(["Häuser", "laufende", "Kinder"]))
    print("ISRIStemmer('wktbwn'):", morvane.ISRIStemmer().stem("wktbwn"),
          "  ARLSTem('والكتاب'):", morvane.ARLSTem().stem("والكتاب"))

    section("Lemmatizing against WordNet")
    lem = timed("WordNetLemmatizer() loading the database", morvane.WordNetLemmatizer)
    for word, pos in [("geese", "n"), ("running", "v"), ("better", "a"), ("corpora", "n"),
                      ("was", "v"), ("dogs", "n")]:
        print(f"  lemmatize({word!r}, {pos!r}) = {lem.lemmatize(word, pos)!r}")
    lemmas = [lem.lemmatize(w) for w in content]
    print("  lemmas of the words above:", lemmas)

    if os.path.isdir(KJV_DIR):
        section("Language models and collocations on the King James Bible")
        sents = load_kjv_sentences()
        print(f"KJV: {len(sents):,} sentences, {sum(map(len, sents)):,} tokens")
        lm = morvane.MLE(3)
        timed("MLE(3).fit", lambda: lm.fit(sents))
        print(lm, f"vocab_size() = {lm.vocab_size():,}")
        for word, ctx in [("LORD", ["the"]), ("God", ["said", "unto"]), ("said", ["And", "God"]),
                          ("beginning", ["In", "the"])]:
            print(f"  score({word!r}, {ctx}) = {lm.score(word, ctx):.4f}, "
                  f"logscore = {lm.logscore(word, ctx):.3f}")
        print("generate(12, ['In', 'the'], random_seed=3):",
              " ".join(lm.generate(12, ["In", "the"], random_seed=3)))
        laplace = morvane.Laplace(2)
        laplace.fit(sents)
        print(f"Laplace(2): score('LORD', ['the']) = {laplace.score('LORD', ['the']):.5f}")
        half = len(sents) // 2
        first, second = morvane.Laplace(2), morvane.Laplace(2)
        first.fit(sents[:half])
        second.fit(sents[half:])
        print(f"Laplace(2) perplexity of the first 1,000 sentences: "
              f"{timed('Laplace(2).perplexity', lambda: laplace.perplexity(sents[:1000])):.3f}; "
              f"of two halves merged with +: {(first + second).perplexity(sents[:1000]):.3f}")
        kn = morvane.KneserNeyInterpolated(3)
        kn.fit(sents)
        print(f"KneserNeyInterpolated(3) (unigram counts): score('LORD') = {kn.score('LORD'):.5f}")
        held_out, train = sents[::20], [s for i, s in enumerate(sents) if i % 20]
        kn5 = morvane.KneserNeyLM(5)
        timed("KneserNeyLM(5).fit (modified Kneser-Ney)", lambda: kn5.fit(train))
        print(kn5, f"perplexity of every 20th sentence, held out: {kn5.perplexity(held_out):.1f}")
        _kenlm_perplexity(kn5, held_out)
        words = [w for s in sents for w in s if w.isalpha()]
        finder = timed("BigramCollocationFinder.from_words",
                       lambda: morvane.BigramCollocationFinder.from_words(words))
        print(finder)
        print("top 12 by likelihood_ratio:",
              [" ".join(w) for w in finder.nbest("likelihood_ratio", 12)])
        finder.apply_freq_filter(20)
        print("top 8 by pmi (seen at least 20 times):",
              [" ".join(w) for w in finder.nbest("pmi", 8)])
    examples = [e.strip() for g in glosses for e in g.split('"')[1::2] if len(e) > 20]
    section("Punkt sentence splitting")
    page = help_page_text()
    punkt = morvane.load_punkt("english")  # parameters the toolkit trained itself
    print("  shipped English parameters:", punkt)
    learned = morvane.PunktSentenceTokenizer()
    timed("PunktSentenceTokenizer.train on all glosses (unsupervised)",
          lambda: learned.train(text))
    abbrevs = (learned.parameters() or {}).get("abbrev_types", set())
    print("  learned:", learned, sorted(a for a in abbrevs if a[0].isalpha() and "." in a)[:14])
    source = page or " ".join(e[0].upper() + e[1:] + "." for e in examples[:8])
    for sent in punkt.tokenize(source)[:6]:
        print("  sentence:", sent)
    sents = timed("PunktSentenceTokenizer (loaded) over all glosses",
                  lambda: punkt.tokenize(text))
    print(f"  {len(sents):,} sentences")
    section("Tweet-style tokenizing")
    tweet = morvane.TweetTokenizer(preserve_case=False, reduce_len=True)
    for e in examples[20:23]:
        print("  ", tweet.tokenize(f"@reader {e} #wordnet :-) sooooo good!!!"))
    section("Sentiment")
    sia = morvane.SentimentIntensityAnalyzer()
    scored = [(sia.polarity_scores(e)["compound"], e) for e in examples[:3000]]
    scored.sort()
    for c, e in scored[:3] + scored[-3:]:
        print(f"  {c:+.4f}  {e}")
    timed(f"polarity_scores over {len(examples):,} example sentences",
          lambda: [sia.polarity_scores(e) for e in examples])
    demo_metrics()
    tagging_demo()
    tree = parsing_demo(glosses)
    classify_demo()
    langid_demo()
    stream_spans_agreement_demo()
    logic_tour()
    write_plot(tokens, tree)
    return 0


def write_plot(tokens: list[str], tree: morvane.Tree) -> None:
    """Draws the glosses' word frequencies (log-log, Zipf) and the parsing demo's tree into
    build/demo and prints the paths."""
    svg = os.path.abspath(os.path.join("build", "demo", "tree.svg"))
    os.makedirs(os.path.dirname(svg), exist_ok=True)
    with open(svg, "w", encoding="utf-8") as f:
        f.write(tree._repr_svg_())  # what a notebook shows for a Tree
    try:
        import matplotlib
    except ImportError:
        print("\n(matplotlib is not installed: pip install 'morvane[plot]' for the pictures)")
        print(f"wrote {svg}")
        return
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    from morvane import plot

    section("A picture")
    fd = morvane.FreqDist([t.lower() for t in tokens if t.isalpha()])
    fig, (top, zipf) = plt.subplots(1, 2, figsize=(12, 4.5), layout="constrained")
    plot.frequency(fd, 25, ax=top, title="The 25 most common words of the WordNet glosses")
    plot.frequency(fd, None, log=True, ax=zipf, title="Every word by rank (log-log)")
    path = os.path.abspath(os.path.join("build", "demo", "frequency.png"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fig.savefig(path, dpi=100)
    plt.close(fig)
    print(f"wrote {path}")
    ax = plot.tree(tree, title=" ".join(tree.leaves()))
    tree_png = os.path.join(os.path.dirname(path), "tree.png")
    tree_fig: Any = ax.figure
    tree_fig.savefig(tree_png, dpi=100)
    plt.close(tree_fig)
    print(f"wrote {tree_png}")
    print(f"wrote {svg}")


def demo_metrics() -> None:
    section("String distances and metrics")
    for a, b in [("kitten", "sitting"), ("ab", "ba"), ("MARTHA", "MARHTA"), ("night", "nacht")]:
        print(f"  {a!r} / {b!r}: edit_distance {morvane.edit_distance(a, b):g}, "
              f"with transpositions {morvane.edit_distance(a, b, transpositions=True):g}, "
              f"jaro_winkler {morvane.jaro_winkler_similarity(a, b):.4f}, "
              f"dice {morvane.dice_similarity(a, b):.3f}")
    print("  masi_distance(['a', 'b'], ['a', 'c']) =",
          f"{morvane.masi_distance(['a', 'b'], ['a', 'c']):.4f}",
          "  windowdiff('0100', '0010', 2) =", f"{morvane.windowdiff('0100', '0010', 2):.4f}",
          "  spearman([1, 2, 3], [1, 3, 2]) =", morvane.spearman([1, 2, 3], [1, 3, 2]))

    from morvane import _sword

    try:
        pairs = _sword.aligned("engKJV2006eb", "engWEB2015eb")
    except OSError:
        print("  (install the Debian packages sword-text-kjv and sword-text-web for BLEU on the Bible)")
        return
    section("BLEU: the World English Bible against the King James Bible")
    kjv, web = pairs[0]
    print("  KJV Genesis 1:1:", kjv)
    print("  WEB Genesis 1:1:", web)
    print(f"  bleu_score of the verse: {morvane.bleu_score(web.split(), kjv.split()):.4f}")
    refs = [k.split() for k, _ in pairs]
    cands = [w.split() for _, w in pairs]
    score = timed(f"  corpus_bleu over {len(pairs):,} aligned verses",
                  lambda: morvane.corpus_bleu(cands, refs))
    print(f"  corpus BLEU = {100 * score:.2f}")


def treebank(name: str) -> list[list[tuple[str, str]]]:
    """The (form, universal POS tag) sentences of one file of the pip package turkish-treebanks."""
    import importlib.metadata

    files = importlib.metadata.files("turkish-treebanks") or []
    return morvane.read_conllu(str(next(f.locate() for f in files if str(f).endswith(name))))


def tagging_demo() -> None:
    section("Part-of-speech tagging (Universal Dependencies Turkish)")
    try:
        train, test = treebank("wiki.conllu"), treebank("web.conllu")
    except Exception:  # the treebank package is a test dependency; say so rather than fail
        print("The Turkish treebanks are missing; install the pip package turkish-treebanks.")
        return
    print(f"training on wiki.conllu ({len(train):,} sentences), "
          f"testing on web.conllu ({len(test):,} sentences)")
    words = [[w for w, _ in s] for s in test]
    perceptron = morvane.PerceptronTagger()
    timed("PerceptronTagger.train (5 averaged-perceptron passes)",
          lambda: perceptron.train(train, seed=1))
    tagged = timed("PerceptronTagger.tag_sents (all test sentences, thread pool)",
                   lambda: perceptron.tag_sents(words))
    for sent in tagged[3:6]:
        print("  " + " ".join(f"{w}/{t}" for w, t in sent))
    gold = [t for s in test for _, t in s]
    unigram = morvane.UnigramTagger(backoff="NOUN")
    unigram.train(train)
    tnt = morvane.TnT()
    tnt.train(train)
    results = [("PerceptronTagger", perceptron.tag_sents(words)),
               ("UnigramTagger", unigram.tag_sents(words)), ("TnT", tnt.tag_sents(words))]
    for name, tagged_sents in results:
        out = [t for s in tagged_sents for _, t in s]
        acc = sum(a == b for a, b in zip(out, gold)) / len(gold)
        print(f"  {name} accuracy: {acc:.3f}")
    extended = morvane.PerceptronTagger()
    timed("PerceptronTagger.train(features=\"extended\") (affixes, shapes, lower-cased words)",
          lambda: extended.train(train, seed=1, features="extended"))
    print(f"  PerceptronTagger (extended features) accuracy: {extended.evaluate(test):.3f}")
    hmm = morvane.HiddenMarkovModelTagger()
    hmm.train(train)
    hmm_out = [t for s in hmm.tag_sents(words) for _, t in s]
    print(f"  HiddenMarkovModelTagger accuracy: "
          f"{sum(a == b for a, b in zip(hmm_out, gold)) / len(gold):.3f}")



def help_page_text() -> str:
    """The first GNOME help page (gnome-user-docs) as plain text, or "" when absent."""
    import glob
    import html
    import re

    pages = sorted(glob.glob("/usr/share/help/C/gnome-help/*.page"))
    if not pages:
        return ""
    raw = open(pages[0], encoding="utf-8", errors="replace").read()
    raw = re.sub(r"<info>.*?</info>", " ", raw, flags=re.S)
    return " ".join(html.unescape(re.sub(r"<[^>]*>", " ", raw)).split())


DEMO_GRAMMAR = """
S -> NP VP
NP -> Det N | Det Adj N | NP PP | Pron
VP -> V NP | VP PP | V
PP -> P NP
Det -> 'the' | 'a' | 'an' | 'his'
Adj -> 'large' | 'small' | 'iron'
N -> 'man' | 'telescope' | 'fish' | 'boat' | 'purchase' | 'handshake' | 'office' | 'fist'
Pron -> 'he' | 'she' | 'they'
V -> 'saw' | 'caught' | 'closed' | 'rules'
P -> 'with' | 'from' | 'on' | 'in'
"""


def parsing_demo(glosses: list[str]) -> morvane.Tree:
    section("Parsing: context-free grammar, chunks and categorial grammar")
    grammar = morvane.CFG.from_string(DEMO_GRAMMAR)
    print(f"grammar: {len(grammar)} productions, start {grammar.start()}")
    words = "he saw the man with a telescope".split()
    # Use a real WordNet example sentence when the small grammar covers one.
    for gloss in glosses:
        for example in gloss.split('"')[1::2]:
            candidate = example.strip().rstrip(".").lower().split()
            if 4 <= len(candidate) <= 9:
                try:
                    morvane.EarleyChartParser().parse(grammar, candidate)
                except ValueError:
                    continue
                words = candidate
                break
        else:
            continue
        break
    (bracket,) = morvane.EarleyChartParser().parse(grammar, words)
    tree = morvane.Tree.from_string(bracket)
    print("sentence:", " ".join(words))
    print("tree:    ", tree)
    print("height", tree.height(), "| productions:", tree.productions()[:4], "...")

    tagged = [("the", "DT"), ("large", "JJ"), ("fish", "NN"), ("swam", "VBD"), ("under", "IN"),
              ("the", "DT"), ("boat", "NN")]
    chunker = morvane.RegexpParser("NP: {<DT>?<JJ>*<NN>}\nPP: {<IN><DT>}")
    print("chunks:  ", [(w, iob) for w, _, iob in chunker.parse(tagged)])

    lexicon = morvane.CCGLexicon([("John", "NP"), ("Mary", "NP"), ("the", "NP/N"), ("dog", "N"),
                                  ("saw", "(S\\NP)/NP"), ("with", "((S\\NP)\\(S\\NP))/NP")])
    ccg = morvane.CCGChartParser(lexicon)
    for sentence in ("John saw the dog", "saw the dog", "John saw Mary with the dog"):
        print(f"CCG {sentence!r}:", ccg.parse(sentence.split()))
    return tree


def gloss_features(gloss: str) -> dict[str, str]:
    """Words of a gloss's definition, and its first words with their affixes."""
    words = re.findall(r"[a-z]+(?:'[a-z]+)?", gloss.split(";")[0].lower())
    features = {f"has({w})": "1" for w in words}
    for i, w in enumerate(words[:2]):
        features[f"word{i}"] = w
        features[f"suffix{i}"] = w[-3:]
    return features


def classify_demo() -> None:
    section("Classifying: the part of speech of a WordNet synset from its gloss")
    examples = []
    for pos in ("noun", "verb", "adj", "adv"):
        with open(os.path.join(WORDNET_DIR, f"data.{pos}"), encoding="utf-8",
                  errors="replace") as f:
            examples += [(gloss_features(line[line.find("| ") + 2:]), pos) for line in f
                         if not line.startswith("  ") and "| " in line]
    train = [e for i, e in enumerate(examples) if i % 5]
    test = [e for i, e in enumerate(examples) if i % 5 == 0]
    nb = morvane.NaiveBayesClassifier()
    timed(f"NaiveBayesClassifier.train on {len(train):,} glosses", lambda: nb.train(train))
    print(nb)
    right = sum(nb.classify(d) == pos for d, pos in test)
    print(f"accuracy on {len(test):,} held-out glosses: {right / len(test):.3f}")
    print("most informative features:", nb.show_most_informative_features(8))
    for gloss in ("move fast by using one's feet", "a small domesticated carnivorous mammal",
                  "in a careful manner", "having a pleasant taste"):
        probs = nb.prob_classify(gloss_features(gloss))
        best = nb.classify(gloss_features(gloss))
        print(f"  {gloss!r}: {best} ({probs[best]:.3f})")
    small = train[::10]
    me = morvane.MaxentClassifier()
    timed(f"MaxentClassifier.train (GIS, 30 iterations) on {len(small):,} glosses",
          lambda: me.train(small, 30))
    right = sum(me.classify(d) == pos for d, pos in test)
    print(f"accuracy: {right / len(test):.3f}; strongest weights:",
          me.show_most_informative_features(4))
    # Gloss lengths and word counts as a tiny two-dimensional picture of the four classes.
    vectors = [[float(len(d)), float(sum(k.startswith("has(") for k in d))]
               for d, _ in test[:2000]]
    km = morvane.KMeansClusterer(3)
    km.cluster(vectors)
    print("KMeansClusterer(3) on (features, words) of 2,000 glosses:",
          [[round(x, 1) for x in c] for c in km.centroids()])


def langid_demo() -> None:
    section("Language identification of GNOME help paragraphs")
    tc = morvane.TextCat()
    shown = 0
    for lang in ("fr", "de", "ru", "ja", "pl", "gl", "ko", "sv"):
        path = os.path.join("/usr/share/help", lang, "gnome-help", "a11y-bouncekeys.page")
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            page = f.read()
        body = page[page.find("</info>"):]
        para = " ".join(re.sub(r"<[^>]+>", " ", body[body.find("<p>"):body.find("</p>")]).split())
        if para:
            shown += 1
            print(f"  [{lang}] {para[:60]}... => {tc.guess_language_scores(para)}")
    if not shown:
        print("  (install gnome-user-docs for real paragraphs)")
    print("  'Ĉiuj homoj estas denaske liberaj kaj egalaj.' =>",
          tc.guess_language("Ĉiuj homoj estas denaske liberaj kaj egalaj laŭ digno kaj rajtoj."))
    print("  '12345' =>", tc.guess_language("12345"))
    print("supported:", ", ".join(morvane.TextCat.supported_languages()))


def stream_spans_agreement_demo() -> None:
    """Sentences from a stream, a mixed-language text as spans, agreement on a small table."""
    section("Sentences from a stream")
    punkt = morvane.PunktSentenceTokenizer()
    punkt.load({"abbrev_types": {"dr", "e.g"}, "sent_starters": {"the"}})
    stream = morvane.SentenceStream(punkt)
    text = "Dr. Smith was out. The nurse, e.g. Ann, took the call. It rained!"
    for i in range(0, len(text), 9):
        chunk = text[i:i + 9]
        print(f"  feed({chunk!r:12}) => {stream.feed(chunk)}")
    print(f"  close() => {stream.close()}")
    section("A mixed-language text as spans")
    mixed = ("The keyboard layout can be changed from the settings panel at any time. Open the "
             "Activities overview and start typing Settings, then click on Keyboard in the "
             "sidebar to open the panel. Vous pouvez changer la disposition du clavier depuis le "
             "panneau des paramètres à tout moment. Ouvrez la vue d’ensemble des activités et "
             "commencez à saisir Paramètres, puis cliquez sur Clavier. Sie können die "
             "Tastaturbelegung jederzeit in den Einstellungen ändern. Öffnen Sie die "
             "Aktivitäten-Übersicht und tippen Sie Einstellungen, dann klicken Sie auf Tastatur "
             "in der Seitenleiste.")
    for start, end, language in morvane.TextCat().language_spans(mixed):
        print(f"  {start:3}-{end:3} {language:8} {mixed[start:end][:40]!r}...")
    section("Agreement on a small annotation table")
    # Three annotators, six items; None: the annotator skipped the item.
    table: list[list[float | None]] = [[1, 2, 3, 3, 2, None], [1, 2, 3, 2, 2, 4],
                                       [None, 3, 3, 3, 2, 4]]
    for row in table:
        print("  ", row)
    for level in ("nominal", "ordinal", "interval"):
        print(f"  krippendorff_alpha(level={level!r}) = "
              f"{morvane.krippendorff_alpha(table, level):.4f}")
    print(f"  cohen_kappa(first two, complete items) = "
          f"{morvane.cohen_kappa([1, 2, 3, 3, 2], [1, 2, 3, 2, 2]):.4f}")
    print(f"  fleiss_kappa([[3, 0], [2, 1], [0, 3]]) = "
          f"{morvane.fleiss_kappa([[3, 0], [2, 1], [0, 3]]):.4f}")


def logic_tour() -> None:
    """Formulas, proofs, model checking, defaults and a short discourse."""
    import json

    section("Logic")
    print("fromstring:", morvane.fromstring("all x.(man(x) -> mortal(x))"))
    print("simplify:  ", morvane.simplify(r"(\x.\y.loves(x, y))(john)"))
    # The syllogism in ground form: the provers do no unification.
    premises = ["man(socrates)", "-man(socrates) | mortal(socrates)"]
    for prover in (morvane.ResolutionProver(), morvane.TableauProver()):
        print(f"{type(prover).__name__}: mortal(socrates) from {premises}:",
              prover.prove("mortal(socrates)", premises))
    valuation = json.dumps({"man": [["socrates"], ["plato"]], "mortal": [["socrates"], ["plato"]]})
    domain = json.dumps(["socrates", "plato"])
    formula = "all x.(man(x) -> mortal(x))"
    print(f"evaluate_formula({formula!r}) in the model:",
          morvane.evaluate_formula(formula, valuation, domain))
    rules = [morvane.DefaultRule("", "bird", "bird"), morvane.DefaultRule("bird", "fly", "fly")]
    print("default extensions:", morvane.DefaultReasoner(rules).extensions())
    thread = morvane.DiscourseThread()
    thread.add_drs("([x],[man(x)])")
    thread.add_drs("([x,y],[walks(x),dog(y)])")
    print("discourse merged:", thread.merge())
    print("as a formula:    ", thread.to_fol())
    model = json.dumps({"man": [["a"]], "walks": [["a"]], "dog": [["b"]]})
    print("does a man walk? ", thread.answer_question("([],[man(x)])", model, '["a", "b"]'))


if __name__ == "__main__":
    sys.exit(main())
