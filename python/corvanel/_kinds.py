"""The feature kinds that the training and prediction helpers accept."""

KINDS = ("tokens", "bigrams", "trigrams", "pos")


def kinds_of(features):
    """A tuple of feature kinds from an iterable of names or one comma-separated str.

    Unlike FeaturesVector, which selects nothing for a name it does not know, the helpers refuse
    one: a misspelt kind would otherwise train on nothing without a word.
    """
    if isinstance(features, str):
        names = tuple(name.strip() for name in features.split(","))
    else:
        names = tuple(features)
    if not names:
        raise ValueError("features names no kind; choose from " + ", ".join(KINDS))
    for name in names:
        if not isinstance(name, str):
            raise TypeError(f"feature kinds are str, not {type(name).__name__}")
        if name not in KINDS:
            raise ValueError(f"unknown feature kind {name!r}; choose from " + ", ".join(KINDS))
    return names


def metadata_features(model, default=("tokens",)):
    """The kinds a model was trained on, as its metadata records them, or `default`."""
    recorded = model.metadata.get("features")
    return kinds_of(recorded) if recorded else kinds_of(default)
