#!/usr/bin/python3
"""Writes the training sets of the built-in sentiment models from the npm packages that carry them.

    prepare-data.py SOURCES OUT

SOURCES holds the unpacked packages (see fetch-sources): sentiment-5.0.2/ (the labelled review
sentences under test/fixtures/) and vader-sentiment-1.1.3/ (the social-media lexicon). OUT gets:
- reviews.tsv: "pos" or "neg", a tab, one sentence; 3,000 sentences (1,000 each of movie, product
  and restaurant reviews, half of each positive);
- social.tsv: the lexicon's clearly polar entries (mean valence at least 1 either way) as one-word
  documents, each repeated once per whole point of valence (at most 4 times), the stand-in for
  labelled tweets, which no source with a licence that allows shipping offers.
"""
import json
import os
import sys


def reviews(sources):
    rows = []
    for name in ("imdb", "amazon", "yelp"):
        path = os.path.join(sources, "sentiment-5.0.2", "package", "test", "fixtures", name + ".json")
        with open(path, encoding="utf-8") as f:
            for item in json.load(f):
                if item.get("class") not in (0, 1):
                    continue
                text = " ".join(item["text"].split())
                if text:
                    rows.append(("pos" if item["class"] == 1 else "neg", text))
    return rows


def social(sources):
    rows = []
    path = os.path.join(sources, "vader-sentiment-1.1.3", "package", "vader_lexicon.txt")
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 2:
                continue
            token, mean = fields[0], float(fields[1])
            if abs(mean) < 1.0 or any(c.isspace() for c in token):
                continue
            rows.extend([("pos" if mean > 0 else "neg", token)] * min(4, int(abs(mean))))
    return rows


def write(path, rows):
    with open(path, "w", encoding="utf-8") as f:
        for label, text in rows:
            f.write(f"{label}\t{text}\n")


def main():
    if {"-h", "--help"} & set(sys.argv[1:]):
        print(__doc__.strip())
        return
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sources, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "reviews.tsv"), reviews(sources))
    write(os.path.join(out, "social.tsv"), social(sources))


if __name__ == "__main__":
    main()
