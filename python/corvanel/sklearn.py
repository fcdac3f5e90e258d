"""A scikit-learn estimator over the library's classifier; importable only where scikit-learn is.

    from sklearn.model_selection import cross_val_score
    from corvanel.sklearn import NaiveBayesClassifier

    classifier = NaiveBayesClassifier(features=("tokens", "bigrams"))
    cross_val_score(classifier, texts, labels, cv=5)
    classifier.fit(texts, labels).predict(["a wonderful, moving film"])

It takes raw texts (any sequence of str) and does its own feature extraction, so it drops into a
pipeline or a model-selection helper as it is.
"""

try:
    import numpy as np
    from sklearn.base import BaseEstimator, ClassifierMixin
    from sklearn.utils.metaestimators import available_if
    from sklearn.utils.validation import check_is_fitted
except ImportError as error:  # pragma: no cover - where scikit-learn is missing
    raise ImportError("corvanel.sklearn needs scikit-learn (Debian: python3-sklearn)") from error

from . import Bayes, Method, Model
from ._kinds import kinds_of

__all__ = ["NaiveBayesClassifier"]


def _texts(texts):
    if isinstance(texts, (str, bytes)):
        raise TypeError("expected a sequence of texts, not a single str")
    texts = list(texts)
    for text in texts:
        if not isinstance(text, str):
            raise TypeError(f"texts must be str; found a {type(text).__name__}")
    return texts


class NaiveBayesClassifier(ClassifierMixin, BaseEstimator):
    """Trains a corvanel.Model on texts and their labels and predicts with it.

    features: the feature kinds of each text (as in FeaturesVector: "tokens", "bigrams",
    "trigrams", "pos"), an iterable or a comma-separated str. method: how the model scores;
    predict_proba needs Method.MULTINOMIAL, whose scores are posterior probabilities.
    n_jobs: threads for making features and predicting (None: 1, -1: one a core).
    hash_seed: as in Model.

    After fit: classes_ (the labels, sorted), model_ (the corvanel.Model).
    """

    def __init__(self, features=("tokens",), method=Method.MULTINOMIAL, n_jobs=None, hash_seed=None):
        self.features = features
        self.method = method
        self.n_jobs = n_jobs
        self.hash_seed = hash_seed

    def _threads(self):
        if self.n_jobs is None:
            return 1
        if self.n_jobs == -1:
            return 0
        if not isinstance(self.n_jobs, int) or self.n_jobs < 1:
            raise ValueError(f"n_jobs must be None, -1 or a positive int, not {self.n_jobs!r}")
        return self.n_jobs

    def fit(self, X, y):
        """Trains on the texts X under the labels y (one a text, of any type numpy can sort)."""
        texts = _texts(X)
        kinds = kinds_of(self.features)
        y = np.asarray(y)
        if y.ndim != 1 or len(y) != len(texts):
            raise ValueError(f"fit needs one label a text: {len(texts)} texts, labels of shape {y.shape}")
        if not texts:
            raise ValueError("fit needs at least one text")
        self.classes_, indices = np.unique(y, return_inverse=True)
        # The model's labels are the classes' positions, zero-padded so that their byte order,
        # which breaks ties, is the order of classes_.
        self._keys = [f"{i:09d}" for i in range(len(self.classes_))]
        bayes = Bayes()
        bayes.train_texts(texts, [self._keys[i] for i in indices], kinds, self._threads())
        self.model_ = Model(bayes, {"features": ",".join(kinds)}, self.hash_seed)
        return self

    def _predict(self, X, k):
        return self.model_.predict_texts(_texts(X), kinds_of(self.features), k, self.method, self._threads())

    def _scores(self, X):
        check_is_fitted(self, "model_")
        position = {key: i for i, key in enumerate(self._keys)}
        rows = self._predict(X, len(self._keys))
        scores = np.full((len(rows), len(self._keys)), np.nan)
        for r, row in enumerate(rows):
            for key, score in row:
                scores[r, position[key]] = score
        return scores

    def decision_function(self, X):
        """Each text's score under each class, columns in the order of classes_."""
        return self._scores(X)

    def predict(self, X):
        """The best class of each text."""
        check_is_fitted(self, "model_")
        position = {key: i for i, key in enumerate(self._keys)}
        rows = self._predict(X, 1)
        return self.classes_[[position[row[0][0]] for row in rows]]

    @available_if(lambda self: self.method == Method.MULTINOMIAL)
    def predict_proba(self, X):
        """Each class's posterior probability for each text, columns in the order of classes_."""
        return self._scores(X)

    def _more_tags(self):
        return {"X_types": ["string"], "requires_y": True}
