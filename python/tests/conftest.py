import os
import pathlib

import pytest

import corvanel

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = pathlib.Path(os.environ.get("CORVANEL_DATA_DIR", ROOT.parent / "shared" / "data"))


def polarity_pairs():
    """The polarity snippets as (label, text) pairs, or None where the corpora are absent."""
    folder = DATA / "rt-polarity"
    if not folder.is_dir():
        return None
    pairs = []
    for label in ("pos", "neg"):
        with open(folder / f"rt-polarity.{label}", encoding="utf-8") as lines:
            pairs.extend((label, line.rstrip("\n")) for line in lines)
    return pairs


@pytest.fixture(scope="session")
def polarity():
    pairs = polarity_pairs()
    if pairs is None:
        pytest.skip(f"the polarity data is not in {DATA}")
    return pairs


@pytest.fixture
def small():
    """The worked example's classifier: naive Bayes gives pos 0.75 and neg 0.44444448."""
    bayes = corvanel.Bayes()
    bayes.train(["good", "good", "fun"], "pos")
    bayes.train(["bad", "fun"], "neg")
    return bayes


def trained(pairs, kinds=("tokens",)):
    """A Bayes trained in this process on (label, text) pairs."""
    bayes = corvanel.Bayes()
    vector = corvanel.FeaturesVector()
    for label, text in pairs:
        vector.append_features(text, kinds)
        bayes.train(vector.features, label)
    return bayes
