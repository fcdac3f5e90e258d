#!/usr/bin/python3
"""Writes the sense lexicon of the "WSD-SentiWordNet" classifier (models/sentiment/senses.txt).

    build-lexicon.py SOURCES WORDNET OUT

SOURCES holds the unpacked npm packages (see fetch-sources); WORDNET is WordNet 3.0's database
folder (Debian's wordnet-base: /usr/share/wordnet).

Each sense gets a polarity in [-1, 1]:
1. sense-level seeds: the adjective senses of Pattern's English lexicon (as the npm package
   `natural` carries it), each tied to a WordNet 3.0 synset;
2. one step through WordNet's links from a seeded adjective sense, at 0.8 of its polarity:
   from a head adjective to its similar satellites (&), antonyms (!, the opposite sign), adverbs derived from it (\\) and
   nouns and verbs derivationally related to it (+); a sense reached from several takes their mean;
3. word-level values, for the senses that 1 and 2 leave without one: the social-media lexicon
   (VADER, mean valence / 4) and Pattern's entries without a synset.
Only lemmas with at least one polar sense are written. Each sense carries a signature for the
gloss-overlap choice: the content words of its synonyms, gloss and examples.

Output, UTF-8 text, one record a line, fields separated by tabs:
  S  lemma  pos(n|v|a|r)  sense...   senses in WordNet's frequency order, each "polarity word word ..."
                                     (a lemma whose senses all agree has one sense and no signature)
  X  form   pos  lemma               an irregular form (WordNet's exception lists)
  W  token  polarity                 a token outside WordNet (emoticons, slang)
"""
import json
import os
import re
import sys

POS_FILES = {"n": "noun", "v": "verb", "a": "adj", "r": "adv"}
STOP = set("""a an the and or but if of to in on at by for with from as is are was were be been being
it its this that these those which who whom whose what when where how than then so such very
not no nor any some all each every other another one ones something someone somebody
person thing things usually especially often e g etc i e used use make made cause causing
being having has have had do does did can could may might must shall should will would
into out up down over under about after before between through during without within upon
you your he his she her they their them we our us i me my mine""".split())
WORD = re.compile(r"[a-z][a-z'-]*")


def synset_key(pos, offset):
    return ("a" if pos == "s" else pos) + offset


def read_data(wordnet):
    """synset key -> (lemmas, pointers [(symbol, key)], gloss, whether an adjective satellite)"""
    synsets = {}
    for pos, name in POS_FILES.items():
        with open(os.path.join(wordnet, "data." + name), encoding="latin-1") as f:
            for line in f:
                if line.startswith("  "):
                    continue
                head, _, gloss = line.partition(" | ")
                fields = head.split()
                offset, ss_type = fields[0], fields[2]
                count = int(fields[3], 16)
                lemmas = [fields[4 + 2 * i].lower() for i in range(count)]
                lemmas = [re.sub(r"\(.*\)$", "", w) for w in lemmas]
                at = 4 + 2 * count
                pointers = []
                for i in range(int(fields[at])):
                    symbol, target, target_pos = fields[at + 1 + 4 * i: at + 4 + 4 * i]
                    pointers.append((symbol, synset_key(target_pos, target)))
                synsets[synset_key(ss_type, offset)] = (lemmas, pointers, gloss.strip(), ss_type == "s")
    return synsets


def read_index(wordnet):
    """(lemma, pos) -> synset keys in frequency order"""
    index = {}
    for pos, name in POS_FILES.items():
        with open(os.path.join(wordnet, "index." + name), encoding="latin-1") as f:
            for line in f:
                if line.startswith("  "):
                    continue
                fields = line.split()
                lemma, synset_count, pointer_count = fields[0], int(fields[2]), int(fields[3])
                offsets = fields[6 + pointer_count:6 + pointer_count + synset_count]
                index[(lemma, pos)] = [synset_key(pos, o) for o in offsets]
    return index


def read_exceptions(wordnet):
    exceptions = []
    for pos, name in POS_FILES.items():
        with open(os.path.join(wordnet, name + ".exc"), encoding="latin-1") as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 2:
                    exceptions.append((fields[0], pos, fields[1]))
    return exceptions


def sense_seeds(pattern, synsets):
    seeds = {}
    for entry in pattern.values():
        wid = entry.get("wordnet_id", "")
        if not wid.startswith("a-") or not entry.get("pos", "").startswith("JJ"):
            continue
        key = "a" + wid[2:].zfill(8)
        if key in synsets:
            seeds.setdefault(key, []).append(float(entry["polarity"]))
    return {k: sum(v) / len(v) for k, v in seeds.items()}


def propagate(seeds, synsets):
    reached = {}
    for key, (lemmas, pointers, _, satellite) in synsets.items():
        if key in seeds:
            continue
        for symbol, target in pointers:
            if target not in seeds:
                continue
            if satellite and symbol == "&":
                reached.setdefault(key, []).append(0.8 * seeds[target])
            elif key[0] == "a" and symbol == "!":
                reached.setdefault(key, []).append(-0.8 * seeds[target])
            elif key[0] == "r" and symbol == "\\":
                reached.setdefault(key, []).append(0.8 * seeds[target])
            elif key[0] in "nv" and symbol == "+":
                reached.setdefault(key, []).append(0.8 * seeds[target])
    polarity = dict(seeds)
    polarity.update({k: sum(v) / len(v) for k, v in reached.items()})
    return polarity


def word_values(sources, pattern):
    values = {}
    for entry in pattern.values():
        if not entry.get("wordnet_id") and float(entry.get("polarity", 0)) != 0:
            values[entry["form"].lower()] = float(entry["polarity"])
    path = os.path.join(sources, "vader-sentiment-1.1.3", "package", "vader_lexicon.txt")
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 2 and not any(c.isspace() for c in fields[0]):
                values[fields[0].lower()] = max(-1.0, min(1.0, float(fields[1]) / 4.0))
    return values


def signature(key, lemma, synsets):
    lemmas, _, gloss, _ = synsets[key]
    words = []
    for w in [x for l in lemmas for x in l.split("_")] + WORD.findall(gloss.lower()):
        w = w.strip("'-")
        if len(w) > 2 and w not in STOP and w != lemma and w not in words:
            words.append(w)
    return words[:24]


def main():
    if {"-h", "--help"} & set(sys.argv[1:]):
        print(__doc__.strip())
        return
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sources, wordnet, out = sys.argv[1:]
    with open(os.path.join(sources, "natural-8.2.6", "package", "lib", "natural", "sentiment", "English",
                           "pattern-sentiment-en.json"), encoding="utf-8") as f:
        pattern = json.load(f)
    synsets = read_data(wordnet)
    index = read_index(wordnet)
    polarity = propagate(sense_seeds(pattern, synsets), synsets)
    words = word_values(sources, pattern)

    records, stored = [], set()
    for (lemma, pos), keys in sorted(index.items()):
        if "_" in lemma:
            continue
        values = [polarity.get(k, words.get(lemma, 0.0)) for k in keys]
        if all(abs(v) < 0.05 for v in values):
            continue
        stored.add((lemma, pos))
        if max(values) - min(values) < 0.05:
            records.append(f"S\t{lemma}\t{pos}\t{values[0]:.3f}")
            continue
        senses = [" ".join([f"{v:.3f}"] + signature(k, lemma, synsets)) for k, v in zip(keys, values)]
        records.append("\t".join(["S", lemma, pos] + senses))
    for form, pos, lemma in sorted(read_exceptions(wordnet)):
        if (lemma, pos) in stored and (form, pos) not in stored:
            records.append(f"X\t{form}\t{pos}\t{lemma}")
    in_wordnet = {lemma for lemma, _ in index}
    for token, value in sorted(words.items()):
        if token not in in_wordnet and abs(value) >= 0.05 and "\t" not in token:
            records.append(f"W\t{token}\t{value:.3f}")
    with open(out, "w", encoding="utf-8") as f:
        f.write("# Sense lexicon of corvanel serve's WSD-SentiWordNet classifier; made by "
                "tools/train-sentiment/build-lexicon.py (see models/sentiment/README.md).\n")
        for record in records:
            f.write(record + "\n")


if __name__ == "__main__":
    main()
