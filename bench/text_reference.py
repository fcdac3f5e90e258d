#!/usr/bin/env python3
"""A straightforward Python version of the text functions, timed on the inputs of TextBench.

The floor that the C++ functions are compared with: what a user would write without the library.
It reads the same corpus lines and builds the same 10 MB text (the lines joined by spaces,
repeated up to 10,000,000 bytes), runs each function on every line and on the large text, and
prints MB/s (10^6 bytes of UTF-8 input a second), the best of a few timed rounds.

    python3 bench/text_reference.py [data-dir]    # data-dir defaults to ../shared/data
"""
import os
import sys
import time
import unicodedata

STOP_WORDS = {
    "a", "about", "above", "after", "again", "against", "all", "am", "an", "and", "any", "are",
    "aren't", "as", "at", "be", "because", "been", "before", "being", "below", "between", "both",
    "but", "by", "can't", "cannot", "could", "couldn't", "did", "didn't", "do", "does", "doesn't",
    "doing", "don't", "down", "during", "each", "few", "for", "from", "further", "had", "hadn't",
    "has", "hasn't", "have", "haven't", "having", "he", "he'd", "he'll", "he's", "her", "here",
    "here's", "hers", "herself", "him", "himself", "his", "how", "how's", "i", "i'd", "i'll",
    "i'm", "i've", "if", "in", "into", "is", "isn't", "it", "it's", "its", "itself", "let's",
    "me", "more", "most", "mustn't", "my", "myself", "no", "nor", "not", "of", "off", "on",
    "once", "only", "or", "other", "ought", "our", "ours", "ourselves", "out", "over", "own",
    "same", "shan't", "she", "she'd", "she'll", "she's", "should", "shouldn't", "so", "some",
    "such", "than", "that", "that's", "the", "their", "theirs", "them", "themselves", "then",
    "there", "there's", "these", "they", "they'd", "they'll", "they're", "they've", "this",
    "those", "through", "to", "too", "under", "until", "up", "very", "was", "wasn't", "we",
    "we'd", "we'll", "we're", "we've", "were", "weren't", "what", "what's", "when", "when's",
    "where", "where's", "which", "while", "who", "who's", "whom", "why", "why's", "with",
    "won't", "would", "wouldn't", "you", "you'd", "you'll", "you're", "you've", "your", "yours",
    "yourself", "yourselves",
}
assert len(STOP_WORDS) == 174

# General categories Z*, U+0009 to U+000D and U+0085.
WHITESPACE = "".join(
    chr(c) for c in range(sys.maxunicode + 1)
    if unicodedata.category(chr(c)).startswith("Z") or 0x09 <= c <= 0x0D or c == 0x85)


def is_letter(ch):
    # str.isalpha() is exactly the L* categories; combining marks (M*) count as letters too.
    return ch.isalpha() or unicodedata.category(ch).startswith("M")


def strip(text):
    return text.strip(WHITESPACE)


def remove_stopwords(text):
    return strip("".join(piece + " " for piece in text.split(" ") if piece not in STOP_WORDS))


def remove_punctuations(text):
    return strip("".join("".join(ch for ch in piece if is_letter(ch)) + " " for piece in text.split(" ")))


def bigrams(text):
    words = text.split(" ")
    return [f"{a}-{b}" for a, b in zip(words, words[1:])]


def trigrams(text):
    words = text.split(" ")
    return [f"{a}-{b}-{c}" for a, b, c in zip(words, words[1:], words[2:])]


def dice_score(first, second):
    a = first.split(" ")
    b = second.split(" ")
    return 2 * len(set(a) & set(b)) / (len(a) + len(b))


def tokens_feature(text):
    return remove_punctuations(remove_stopwords(text)).split(" ")


def bigrams_feature(text):
    return list(bigrams(text))


def load(data_dir):
    lines = []
    for name in ("rt-polarity.pos", "rt-polarity.neg"):
        with open(os.path.join(data_dir, "rt-polarity", name), encoding="utf-8", newline="\n") as f:
            lines.extend(line[:-1] if line.endswith("\n") else line for line in f)
    parts, size = [], 0
    while size < 10_000_000:
        for line in lines:
            if size >= 10_000_000:
                break
            if parts:
                size += 1
            parts.append(line)
            size += len(line.encode("utf-8"))
    return lines, " ".join(parts)


def rate(run, nbytes, min_seconds=1.5, rounds=5):
    best = float("inf")
    for _ in range(rounds):
        count, start = 0, time.perf_counter()
        while True:
            run()
            count += 1
            elapsed = time.perf_counter() - start
            if elapsed >= min_seconds / rounds:
                break
        best = min(best, elapsed / count)
    return nbytes / best / 1e6


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    data_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "shared", "data")
    lines, large = load(data_dir)
    line_bytes = sum(len(line.encode("utf-8")) for line in lines)
    large_bytes = len(large.encode("utf-8"))
    n = len(lines)
    functions = [
        ("Strip", lambda text, nxt: strip(text)),
        ("RemoveStopwords", lambda text, nxt: remove_stopwords(text)),
        ("RemovePunctuations", lambda text, nxt: remove_punctuations(text)),
        ("Bigrams", lambda text, nxt: bigrams(text)),
        ("Trigrams", lambda text, nxt: trigrams(text)),
        ("DiceScore", lambda text, nxt: dice_score(text, nxt)),
        ("TokensFeature", lambda text, nxt: tokens_feature(text)),
        ("BigramsFeature", lambda text, nxt: bigrams_feature(text)),
    ]
    print(f"{'function':<20}{'lines MB/s':>12}{'10 MB text MB/s':>18}")
    for name, fn in functions:
        def on_lines():
            for i in range(n):
                fn(lines[i], lines[(i + 1) % n])
        lines_rate = rate(on_lines, line_bytes)
        large_rate = rate(lambda: fn(large, large), large_bytes)
        print(f"{name:<20}{lines_rate:>12.1f}{large_rate:>18.1f}")


if __name__ == "__main__":
    main()
