"""Corvanel: a multi-label Bayes classifier and text functions for English text.

    import corvanel

    bayes = corvanel.Bayes()
    vector = corvanel.FeaturesVector()
    for label, text in [("pos", "a wonderful, moving film"), ("neg", "a dull and boring film")]:
        vector.append_features(text, ["tokens"])
        bayes.train(vector.features, label)
    model = corvanel.Model(bayes, {"features": "tokens"})
    vector.append_features("what a wonderful cast", ["tokens"])
    model.predict(vector.features)          # [('pos', 0.6...)]

The C++ names map to Python ones in one way throughout: operations in snake_case
(guessNaiveBayes -> guess_naive_bayes, oFL -> o_fl, predictMany -> predict_many), properties
as Python properties that read as copies (dicts, lists, or None while absent) and are replaced
by assignment, static operations on their class (TextProcessing.bigrams), enumerators in
upper case (Method.NAIVE_BAYES). Token lists are any iterable of str; results are plain lists,
dicts and tuples. Bad arguments raise TypeError or ValueError; bad model bytes raise
ModelError, a ValueError.

corvanel.dask trains and predicts on a Dask cluster; corvanel.sklearn holds a
scikit-learn estimator, for where scikit-learn is installed.
"""

from ._corvanel import (
    VERSION_NUMBER,
    VERSION_STRING,
    Api,
    Bayes,
    FeaturesVector,
    Method,
    Model,
    ModelError,
    StopWords,
    TextProcessing,
    __version__,
)

__all__ = [
    "Api",
    "Bayes",
    "FeaturesVector",
    "Method",
    "Model",
    "ModelError",
    "StopWords",
    "TextProcessing",
    "VERSION_NUMBER",
    "VERSION_STRING",
    "features",
    "__version__",
]


def features(text, kinds=("tokens",)):
    """The feature list of one text for the given kinds, as FeaturesVector builds it."""
    vector = FeaturesVector()
    vector.append_features(text, kinds)
    return vector.features
