import math
import threading

import pytest

import corvanel
from corvanel import FeaturesVector, StopWords, TextProcessing

ODD = b"bad\xff".decode("utf-8", "surrogateescape")  # the byte 0xFF, which is not UTF-8


@pytest.mark.parametrize(
    ("function", "arguments", "expected"),
    [
        ("strip", ("  hello world \n",), "hello world"),
        ("strip", (None,), None),
        ("strip", ("\u00a0 " + ODD + " \t",), ODD),
        ("remove_stopwords", ("the cat sat on the mat",), "cat sat mat"),
        ("remove_punctuations", ("it's 2020 now",), "its  now"),
        ("remove_punctuations", ("caf\u00e9, na\u00efve!",), "caf\u00e9 na\u00efve"),
        ("bigrams", ("a  b",), ["a-", "-b"]),
        ("trigrams", ("a b c d",), ["a-b-c", "b-c-d"]),
        ("bigrams", ("one",), []),
        ("get_dice_score", ("a b", "b c"), 0.5),
        ("get_dice_score", ("a", None), 0.0),
        ("pos_tagger", ("Hello, world!",), [("Hello", "Interjection"), ("world", "Noun")]),
    ],
)
def test_text_functions(function, arguments, expected):
    assert getattr(TextProcessing, function)(*arguments) == expected


def test_dice_of_two_absent_texts_is_nan():
    assert math.isnan(TextProcessing.get_dice_score(None, None))


def test_the_tagger_keeps_names_whole_and_bytes_that_are_not_utf8():
    words = TextProcessing.pos_tagger("Tony Blair met George Bush in New York.")
    assert words[0] == ("Tony Blair", "PersonalName") and words[-1] == ("New York", "PlaceName")
    assert TextProcessing.pos_tagger("a " + ODD)[-1] == (ODD[-1], "OtherWord")  # the run of bad bytes


@pytest.mark.parametrize(
    ("call", "error"),
    [
        (lambda: TextProcessing.bigrams(None), TypeError),
        (lambda: TextProcessing.bigrams(b"a b"), TypeError),
        (lambda: TextProcessing.pos_tagger(42), TypeError),
        (lambda: TextProcessing.remove_stopwords("\ud800"), UnicodeEncodeError),
        (lambda: FeaturesVector().append_features("a b", "tokens"), TypeError),
        (lambda: FeaturesVector().append_features(None, ["tokens"]), TypeError),
    ],
)
def test_text_functions_refuse_what_is_not_text(call, error):
    with pytest.raises(error):
        call()


def test_features_vector_builds_each_kind_in_order():
    vector = FeaturesVector()
    assert vector.features == []
    vector.append_features("Good movie", ("bigrams", "tokens", "pos", "no such kind"))
    assert vector.features == ["Good-movie", "Good", "movie", "Good-Adjective", "movie-Noun"]
    assert corvanel.features("the", ["tokens"]) == [""]
    vector.features = None
    assert vector.features is None


def test_stop_words_are_a_table_of_174_that_reads_as_a_copy():
    words = StopWords()
    table = words.stopwords
    assert len(table) == 174 and table["the"] == 1 and "The" not in table
    assert StopWords.words() == sorted(table)
    table.clear()
    assert len(words.stopwords) == 174
    words.stopwords = {"cat": 1}
    assert words.stopwords == {"cat": 1}
    assert TextProcessing.remove_stopwords("the cat") == "cat"


def test_the_tagger_runs_on_python_threads_at_once():
    text = "Tony Blair met George Bush in New York. " * 200
    expected = TextProcessing.pos_tagger(text)
    results = []

    def work():
        results.append(TextProcessing.pos_tagger(text))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [expected] * 4


def test_version():
    assert corvanel.__version__ == "1.0.0" and corvanel.VERSION_NUMBER == 1.0
    assert corvanel.VERSION_STRING == "@(#)PROGRAM:Corvanel  PROJECT:Corvanel-1\n"
