import pickle
import struct
import threading

import pytest

import corvanel


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def test_naive_bayes_scores_are_the_worked_example_bit_for_bit(small):
    small.guess_naive_bayes(["good", "fun"])
    assert small.probabilities == {"pos": 0.75, "neg": f32(0.44444448)}
    assert struct.pack("<f", small.probabilities["neg"]).hex() == "3a8ee33e"


@pytest.mark.parametrize(
    "tokens",
    [
        ["good", "good", "fun"],
        ("good", "good", "fun"),
        iter(["good", "good", "fun"]),
        (word for word in "good good fun".split(" ")),
        map(str, ["good", "good", "fun"]),
    ],
    ids=["list", "tuple", "iterator", "generator", "map"],
)
def test_token_lists_are_any_iterable_of_str(tokens):
    bayes = corvanel.Bayes()
    bayes.train(tokens, "pos")
    assert bayes.train_frequencies == {"pos": {"good": 2, "fun": 1}}
    assert bayes.all_frequencies == {"good": 1, "fun": 1}


def test_the_steps_one_at_a_time(small):
    assert small.f_scores is None and small.test_frequencies is None
    small.current_label = "pos"
    assert (small.o_l(), small.o_fl("good"), small.o_fl("absent")) == (3, 2, 0)
    small.test_frequencies = {"good": 1, "fun": 1}
    assert small.p_s() == 1.0  # 4 calls-with-token counts over pos's 3 tokens + 1
    assert small.p_ls_sum() == f32(f32(2 / 4) + f32(1 / 4))
    small.f_scores = []
    small.get_f_scores()
    assert len(small.f_scores) == 2
    robinson = small.robinson()
    small.guess_robinson(["good", "fun"])
    assert small.current_label in ("pos", "neg")
    assert -1 <= robinson <= 1 and small.probabilities["pos"] == robinson
    assert small.get_total_count() == 4


def test_properties_read_as_copies_and_are_replaced_by_assignment(small):
    counts = small.train_frequencies
    counts["pos"]["good"] = 99
    assert small.train_frequencies["pos"]["good"] == 2
    small.train_frequencies = {"pos": {"great": 5}}
    assert small.train_frequencies == {"pos": {"great": 5}}
    assert small.train_count("pos") == 1  # replacing the table keeps the calls
    small.all_frequencies = None
    assert small.all_frequencies is None
    small.train(["x"], "pos")  # a write into an absent member is dropped
    assert small.all_frequencies is None and small.train_frequencies["pos"]["x"] == 1


@pytest.mark.parametrize(
    ("name", "value", "error"),
    [
        ("all_frequencies", {"a": 0}, ValueError),
        ("all_frequencies", {"a": -3}, ValueError),
        ("all_frequencies", {"a": 1.5}, TypeError),
        ("all_frequencies", {"a": 2**70}, OverflowError),
        ("all_frequencies", {1: 1}, TypeError),
        ("all_frequencies", ["a"], TypeError),
        ("train_frequencies", {"pos": {"a": "1"}}, TypeError),
        ("probabilities", {"pos": "high"}, TypeError),
        ("f_scores", ["x"], TypeError),
        ("current_label", None, TypeError),
    ],
)
def test_property_setters_refuse_what_they_cannot_hold(small, name, value, error):
    before = getattr(small, name)
    with pytest.raises(error):
        setattr(small, name, value)
    assert getattr(small, name) == before


def test_merged_shards_equal_training_on_everything():
    calls = [(["a", "b", "a"], "x"), (["b"], "y"), (["c", "a"], "x"), ([], "z"), (["b", "b"], "y")]
    whole = corvanel.Bayes()
    for tokens, label in calls:
        whole.train(tokens, label)
    merged = corvanel.Bayes()
    for shard_calls in (calls[:2], calls[2:3], calls[3:]):
        shard = corvanel.Bayes()
        shard.train_many([tokens for tokens, _ in shard_calls], [label for _, label in shard_calls])
        merged.merge(shard)
    for bayes in (whole, merged):
        assert bayes.train_frequencies == {"x": {"a": 3, "b": 1, "c": 1}, "y": {"b": 3}, "z": {}}
        assert bayes.all_frequencies == {"a": 2, "b": 3, "c": 1}
        assert [bayes.train_count(label) for label in "xyz"] == [2, 2, 1]
    merged.merge(merged)
    assert merged.train_frequencies["x"] == {"a": 6, "b": 2, "c": 2} and merged.train_count("x") == 4


@pytest.mark.parametrize(
    ("documents", "labels", "error"),
    [
        ([["a"], ["b"]], ["x"], ValueError),
        ([["a"]], [1], TypeError),
        (["a b"], ["x"], TypeError),
        ("ab", ["x", "y"], TypeError),
        ([["a", None]], ["x"], TypeError),
        ([["a"]], "x", TypeError),
    ],
)
def test_train_many_refuses_mismatched_or_mistyped_arguments(documents, labels, error):
    bayes = corvanel.Bayes()
    with pytest.raises(error):
        bayes.train_many(documents, labels)
    assert bayes.train_frequencies == {}


def test_pickle_keeps_counts_calls_and_scores(small):
    small.train([], "empty")
    small.guess_robinson(["good", "bad"])
    copy = pickle.loads(pickle.dumps(small))
    for name in ("train_frequencies", "all_frequencies", "probabilities", "f_scores", "test_frequencies",
                 "current_label"):
        assert getattr(copy, name) == getattr(small, name), name
    assert [copy.train_count(label) for label in ("pos", "neg", "empty")] == [1, 1, 1]
    small.all_frequencies = None
    assert pickle.loads(pickle.dumps(small)).all_frequencies is None


def test_threads_sharing_one_classifier_take_turns():
    bayes = corvanel.Bayes()
    documents = [["w%d" % (i % 50), "common"] for i in range(2000)]

    def work(label):
        for _ in range(5):
            bayes.train_many(documents, [label] * len(documents))
            bayes.train(["common"], label)
            bayes.guess_naive_bayes(["common", "w1"])

    threads = [threading.Thread(target=work, args=(label,)) for label in ("x", "y", "x", "y")]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    counts = bayes.train_frequencies
    assert counts["x"]["common"] == counts["y"]["common"] == 2 * 5 * 2001
    assert bayes.all_frequencies["common"] == 4 * 5 * 2001
