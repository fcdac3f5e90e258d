import pickle
import random
import threading

import pytest

import corvanel
from corvanel import Method, Model, ModelError

from conftest import trained

PAIRS = [
    ("pos", "a wonderful and moving film"),
    ("pos", "wonderful cast , great fun"),
    ("neg", "a dull , boring film"),
    ("neg", "boring and far too long"),
    ("meh", "fine I guess"),
]


@pytest.fixture
def bayes():
    return trained(PAIRS)


@pytest.fixture
def model(bayes):
    return Model(bayes, {"features": "tokens"}, hash_seed=11)


def test_scores_predictions_and_explanations_are_plain_values(model):
    scores = model.score(["wonderful", "film"])
    assert isinstance(scores, dict) and sorted(scores) == ["meh", "neg", "pos"]
    assert sum(scores.values()) == pytest.approx(1, abs=1e-6)
    best = model.predict(["wonderful", "film"], k=2)
    assert [type(item) for item in best] == [tuple, tuple] and best[0][0] == "pos"
    assert best[0][1] == scores["pos"] and best[0][1] >= best[1][1]
    weights = model.explain(["wonderful", "boring", "unknown"], "pos")
    assert dict(weights).keys() == {"wonderful", "boring"}
    assert dict(weights)["wonderful"] > 0 > dict(weights)["boring"]
    assert model.explain(["wonderful"], "no such label") == []
    assert model.labels == ["meh", "neg", "pos"] and model.metadata == {"features": "tokens"}
    assert model.vocabulary_size == len(trained(PAIRS).all_frequencies)


@pytest.mark.parametrize(("method", "guess"), [(Method.NAIVE_BAYES, "guess_naive_bayes"),
                                               (Method.ROBINSON, "guess_robinson")])
def test_naive_bayes_and_robinson_equal_the_classifier_bit_for_bit(bayes, model, method, guess):
    tokens = ["wonderful", "boring", "film", "film", "nothing"]
    getattr(bayes, guess)(tokens)
    assert model.score(tokens, method) == bayes.probabilities


def test_predict_many_equals_predict_on_each_document(model):
    rng = random.Random(3)
    words = sorted(trained(PAIRS).all_frequencies) + ["unseen"]
    documents = [[rng.choice(words) for _ in range(rng.randrange(1, 8))] for _ in range(300)]
    one_by_one = [model.predict(document, 2, Method.ROBINSON) for document in documents]
    for threads in (0, 1, 3, 10**6):
        assert model.predict_many(documents, 2, Method.ROBINSON, threads) == one_by_one
    assert model.predict_many(iter(tuple(d) for d in documents), k=2, method=Method.ROBINSON) == one_by_one


@pytest.mark.parametrize("threads", [0, 1, 3])
def test_training_on_and_predicting_texts_equal_their_feature_lists(threads):
    texts = [text for _, text in PAIRS] * 200
    labels = [label for label, _ in PAIRS] * 200
    kinds = ["tokens", "bigrams"]
    from_texts = corvanel.Bayes()
    from_texts.train_texts(texts, labels, kinds, threads)
    from_lists = trained(list(zip(labels, texts)), kinds)
    assert from_texts.train_frequencies == from_lists.train_frequencies
    assert [from_texts.train_count(label) for label in ("pos", "neg", "meh")] == [400, 400, 200]
    model = Model(from_texts, {"features": "tokens,bigrams"}, hash_seed=1)
    expected = model.predict_many([corvanel.features(text, kinds) for text in texts], 2)
    assert model.predict_texts(texts, k=2, threads=threads) == expected
    assert model.predict_texts(texts, ["tokens"], 2, threads=threads) != expected
    with pytest.raises(ValueError):
        from_texts.train_texts(texts, labels[1:])
    with pytest.raises(TypeError):
        model.predict_texts("one text")


def test_bytes_round_trip_through_every_bytes_like_and_pickle(model):
    data = model.to_bytes()
    assert isinstance(data, bytes)
    for form in (data, bytearray(data), memoryview(data)):
        assert Model.from_bytes(form).to_bytes() == data
    copy = pickle.loads(pickle.dumps(model))
    assert copy.to_bytes() == data and copy.labels == model.labels
    assert copy.to_bayes().train_frequencies == trained(PAIRS).train_frequencies


def test_a_hash_seed_gives_equal_bytes_whatever_the_order_of_training():
    forward = Model(trained(PAIRS), {"features": "tokens"}, hash_seed=5)
    backward = Model(trained(PAIRS[::-1]), {"features": "tokens"}, hash_seed=5)
    assert forward.to_bytes() == backward.to_bytes()
    other_seed = Model(trained(PAIRS), {"features": "tokens"}, hash_seed=6)
    unseeded = Model(trained(PAIRS), {"features": "tokens"})
    assert other_seed.to_bytes() != forward.to_bytes()
    assert unseeded.predict(["wonderful"], 3) == forward.predict(["wonderful"], 3)


def test_bad_bytes_raise_model_error_and_never_crash(model):
    data = model.to_bytes()
    rng = random.Random(7)
    damaged = [data[:n] for n in range(0, len(data), max(1, len(data) // 97))]
    for _ in range(200):
        flipped = bytearray(data)
        flipped[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
        damaged.append(bytes(flipped))
    damaged.append(b"\0" * 64)
    for bad in damaged:
        with pytest.raises(ModelError) as error:
            Model.from_bytes(bad)
        assert isinstance(error.value, ValueError) and str(error.value)
        with pytest.raises(ValueError):
            Model.verify(bad)


@pytest.mark.parametrize(
    ("call", "error"),
    [
        (lambda m: m.predict("wonderful film"), TypeError),
        (lambda m: m.predict(None), TypeError),
        (lambda m: m.predict([b"wonderful"]), TypeError),
        (lambda m: m.predict(["ok", 3]), TypeError),
        (lambda m: m.predict(["ok"], k=-1), TypeError),
        (lambda m: m.predict(["ok"], method="robinson"), TypeError),
        (lambda m: m.predict_many([["ok"], "bad"]), TypeError),
        (lambda m: m.predict_many(None), TypeError),
        (lambda m: m.predict_many([["ok"]], threads=-2), TypeError),
        (lambda m: m.score(["\ud800"]), UnicodeEncodeError),
        (lambda m: m.explain(["ok"], None), TypeError),
        (lambda m: Model.from_bytes(None), TypeError),
        (lambda m: Model.from_bytes("not bytes"), TypeError),
        (lambda m: Model(None), TypeError),
        (lambda m: Model(corvanel.Bayes(), {"features": 1}), TypeError),
        (lambda m: Model(corvanel.Bayes(), ["features"]), TypeError),
        (lambda m: Model(corvanel.Bayes(), None, hash_seed=-1), TypeError),
        (lambda m: Model(corvanel.Bayes(), None, hash_seed=2**64), TypeError),
        (lambda m: pickle.loads(pickle.dumps(m).replace(b"CVM", b"CVX", 1)), ModelError),
    ],
)
def test_bad_arguments_raise_ordinary_exceptions(model, call, error):
    with pytest.raises(error):
        call(model)


def test_text_that_is_not_utf8_survives_as_surrogate_escapes():
    bayes = corvanel.Bayes()
    odd = b"caf\xe9".decode("utf-8", "surrogateescape")
    bayes.train([odd, "caf\u00e9"], "x")
    model = Model(bayes)
    assert sorted(model.score([odd])) == ["x"]
    assert {token for token, _ in model.explain([odd, "caf\u00e9"], "x")} == {odd, "caf\u00e9"}
    assert set(bayes.all_frequencies) == {odd, "caf\u00e9"}


def test_an_empty_model_predicts_nothing():
    empty = Model(corvanel.Bayes())
    assert empty.labels == [] and empty.predict(["a"]) == [] and empty.score(["a"]) == {}
    assert Model.from_bytes(empty.to_bytes()).predict_many([["a"], []]) == [[], []]


def test_python_threads_score_one_model_at_once(model):
    documents = [["wonderful", "film"], ["boring"], ["fine"]] * 2000
    expected = model.predict_many(documents, 1, Method.MULTINOMIAL, 1)
    results = [None] * 4

    def work(i):
        results[i] = model.predict_many(documents, 1, Method.MULTINOMIAL, 1)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [expected] * 4
