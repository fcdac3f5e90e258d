#!/usr/bin/python3
"""scikit-learn's MultinomialNB scoring cost against the number of labels.

Usage: sklearn_labels.py TRAIN.tsv TEST.tsv [--labels 2,10,100,1000] [--runs N]

Relabels the training file as bench/ModelBench.cpp does (training document j, in the file's
order, goes under label "l{j % L}"), fits CountVectorizer(tokenizer=str.split) + MultinomialNB
(alpha=1), and times vec.transform + clf.predict on the test file, the peers' "predict" step.
Prints one JSON line a label count: {"labels": L, "docs_per_s": median over the runs}.
"""
import argparse
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "peers",
                                "classify"))
from common import read_tsv  # noqa: E402
from sklearn.feature_extraction.text import CountVectorizer  # noqa: E402
from sklearn.naive_bayes import MultinomialNB  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("train")
    ap.add_argument("test")
    ap.add_argument("--labels", default="2,10,100,1000")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    _, xtr = read_tsv(a.train)
    _, xte = read_tsv(a.test)
    for count in (int(n) for n in a.labels.split(",")):
        ytr = [f"l{j % count}" for j in range(len(xtr))]
        vec = CountVectorizer(tokenizer=str.split, lowercase=False, token_pattern=None)
        clf = MultinomialNB(alpha=1.0).fit(vec.fit_transform(xtr), ytr)
        rates = []
        for _ in range(a.runs):
            start = time.perf_counter()
            clf.predict(vec.transform(xte))
            rates.append(len(xte) / (time.perf_counter() - start))
        print(json.dumps({"labels": count, "docs_per_s": statistics.median(rates)}), flush=True)


if __name__ == "__main__":
    main()
