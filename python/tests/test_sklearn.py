import pickle

import pytest

sklearn = pytest.importorskip("sklearn")
import numpy as np  # noqa: E402
from sklearn.base import clone  # noqa: E402
from sklearn.exceptions import NotFittedError  # noqa: E402
from sklearn.model_selection import cross_val_score  # noqa: E402
from sklearn.pipeline import make_pipeline  # noqa: E402
from sklearn.preprocessing import FunctionTransformer  # noqa: E402

from corvanel import Method  # noqa: E402
from corvanel.sklearn import NaiveBayesClassifier  # noqa: E402

TEXTS = ["a wonderful film", "wonderful fun", "a dull film", "dull and boring", "boring", "wonderful"]


@pytest.mark.parametrize("labels", [["pos", "pos", "neg", "neg", "neg", "pos"], [1, 1, 0, 0, 0, 1]])
def test_fit_predict_and_probabilities_in_the_order_of_classes(labels):
    classifier = NaiveBayesClassifier().fit(TEXTS, labels)
    assert list(classifier.classes_) == sorted(set(labels))
    assert list(classifier.predict(["wonderful film", "boring film"])) == [labels[0], labels[2]]
    proba = classifier.predict_proba(["wonderful film"])
    assert proba.shape == (1, 2) and proba.sum() == pytest.approx(1)
    assert classifier.classes_[np.argmax(proba[0])] == labels[0]
    assert classifier.score(TEXTS, labels) == 1.0
    copy = pickle.loads(pickle.dumps(classifier))
    assert (copy.predict(TEXTS) == classifier.predict(TEXTS)).all()


def test_it_drops_into_pipelines_and_model_selection(polarity):
    texts = [text for _, text in polarity]
    labels = [label for label, _ in polarity]
    pipeline = make_pipeline(FunctionTransformer(lambda xs: [x.lower() for x in xs]),
                             NaiveBayesClassifier(features="tokens,bigrams", n_jobs=2))
    scores = cross_val_score(pipeline, texts, labels, cv=3)
    assert scores.min() > 0.7


def test_parameters_clone_and_the_methods_without_probabilities():
    classifier = NaiveBayesClassifier(method=Method.ROBINSON)
    assert clone(classifier).get_params()["method"] == Method.ROBINSON
    assert not hasattr(classifier, "predict_proba")
    classifier.fit(TEXTS, [0, 0, 1, 1, 1, 0])
    assert classifier.decision_function(["boring"]).shape == (1, 2)
    with pytest.raises(NotFittedError):
        NaiveBayesClassifier().predict(["x"])


@pytest.mark.parametrize(
    ("estimator", "texts", "labels", "error"),
    [
        (NaiveBayesClassifier(), TEXTS, ["a"], ValueError),
        (NaiveBayesClassifier(), "one text", ["a"] * 8, TypeError),
        (NaiveBayesClassifier(), [1, 2], ["a", "b"], TypeError),
        (NaiveBayesClassifier(features=("token",)), TEXTS, [0] * 6, ValueError),
        (NaiveBayesClassifier(), [], [], ValueError),
    ],
)
def test_fit_refuses_bad_arguments(estimator, texts, labels, error):
    with pytest.raises(error):
        estimator.fit(texts, labels)
