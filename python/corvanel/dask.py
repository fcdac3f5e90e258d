"""Training and prediction on a Dask cluster.

Training is a sum of counts, so it shards exactly: each partition of a bag of (label, text)
pairs is trained on a worker, the partitions' classifiers are merged by a tree of merges, and
the model built from the result equals, byte for byte, the model that one process trains on the
same pairs with the same hash seed:

    import dask.bag
    from dask.distributed import Client
    import corvanel, corvanel.dask

    client = Client("tcp://scheduler:8786")      # or Client() for a cluster on this machine
    pairs = dask.bag.read_text("reviews-*.tsv").map(lambda line: tuple(line.rstrip("\\n").split("\\t", 1)))
    model = corvanel.dask.train(pairs, features=("tokens", "bigrams"))
    labels = corvanel.dask.predict(texts, model).compute()

Both functions work with whatever scheduler Dask is set to use: a distributed Client, the local
processes or threads, or the synchronous one.
"""

import functools
import itertools
import secrets

try:
    import dask
    import dask.bag
except ImportError as error:  # pragma: no cover - where Dask is missing
    raise ImportError("corvanel.dask needs Dask (Debian: python3-dask, python3-distributed)") from error

from . import Bayes, Method, Model
from ._kinds import kinds_of, metadata_features

__all__ = ["train", "train_counts", "predict"]

# Documents are handed to the library in batches of this many, so that a partition of any size
# holds at most one batch of token lists at a time.
_BATCH = 4096


def _batches(items):
    items = iter(items)
    while batch := list(itertools.islice(items, _BATCH)):
        yield batch


def _pair(item):
    if not isinstance(item, (tuple, list)) or len(item) != 2:
        raise TypeError(f"the bag must hold (label, text) pairs; found {item!r:.80}")
    label, text = item
    if not isinstance(label, str) or not isinstance(text, str):
        kinds = f"{type(label).__name__}, {type(text).__name__}"
        raise TypeError(f"a (label, text) pair holds two str; found ({kinds})")
    return label, text


def _train_partition(pairs, kinds):
    bayes = Bayes()
    for batch in _batches(pairs):
        try:
            if any(isinstance(item, (str, bytes)) for item in batch):
                raise TypeError  # a two-character str would unpack as a pair
            labels = [label for label, _ in batch]
            texts = [text for _, text in batch]
        except (TypeError, ValueError):
            for item in batch:
                _pair(item)  # raises TypeError naming the item that is not a pair
            raise
        # The worker's own threads run the partitions: one thread a partition. A label or text
        # that is not a str raises TypeError there.
        bayes.train_texts(texts, labels, kinds, 1)
    return bayes


def _merge(classifiers):
    merged = Bayes()
    for classifier in classifiers:
        merged.merge(classifier)
    return merged


def train_counts(bag, features=("tokens",), split_every=8):
    """The lazy Bayes (a dask Item) that train computes: the merged counts of every partition."""
    kinds = kinds_of(features)
    if not isinstance(bag, dask.bag.Bag):
        raise TypeError(f"train needs a dask.bag.Bag of (label, text) pairs, not a {type(bag).__name__}")
    return bag.reduction(functools.partial(_train_partition, kinds=kinds), _merge, split_every=split_every)


def train(bag, features=("tokens",), metadata=None, hash_seed=None, split_every=8):
    """Trains a Model on a bag of (label, text) pairs, partition by partition.

    Each text becomes the feature list of `features` (kinds as in FeaturesVector, an iterable
    or a comma-separated str), trained under its label. The model's metadata records the kinds
    under "features" (which predict reads back), beside any `metadata` given (str -> str; a
    "features" of its own takes the place of the recorded one).

    hash_seed works as in Model: None draws the token table's hash key at random; an int gives
    bytes that equal those of Model(bayes, metadata, hash_seed) for a Bayes trained in one
    process on the same pairs, whatever the partitions. Keep such a seed from whoever supplies
    the training text. `split_every` is how many classifiers each merge of the tree takes.
    """
    kinds = kinds_of(features)
    recorded = {"features": ",".join(kinds)}
    recorded.update(metadata or {})
    (bayes,) = dask.compute(train_counts(bag, kinds, split_every))
    return Model(bayes, recorded, hash_seed)


def _predict_partition(texts, model, kinds, k, method):
    results = []
    for batch in _batches(texts):
        # One thread a partition, as in training; a text that is not a str raises TypeError.
        results.extend(model.predict_texts(batch, kinds, k, method, 1))
    return results


def predict(bag, model, features=None, k=1, method=Method.MULTINOMIAL):
    """A bag of prediction lists, one a text: each the k best (label, score) tuples.

    The texts become feature lists of `features`, by default the kinds recorded in the model's
    metadata (else "tokens"). The model goes into the graph once, as one piece of data that every
    partition's task depends on: each worker receives it once (as its bytes) and all of that
    worker's tasks score with the one copy.
    """
    if not isinstance(bag, dask.bag.Bag):
        raise TypeError(f"predict needs a dask.bag.Bag of texts, not a {type(bag).__name__}")
    if not isinstance(model, Model):
        raise TypeError(f"predict needs a corvanel.Model, not a {type(model).__name__}")
    kinds = metadata_features(model) if features is None else kinds_of(features)
    shared = dask.delayed(model, name="corvanel-model-" + secrets.token_hex(16))
    return bag.map_partitions(_predict_partition, shared, kinds, k, method)
