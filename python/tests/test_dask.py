"""Training and prediction on Dask: a real cluster of local worker processes, and the in-process
schedulers for the shard arithmetic."""

import dask
import dask.bag
import pytest
from distributed import Client, LocalCluster

import corvanel
import corvanel.dask
from corvanel import Method, Model

from conftest import trained

PAIRS = [("pos", "a wonderful and moving film"), ("neg", "a dull , boring film"), ("pos", "great fun"),
         ("meh", "fine I guess"), ("neg", "boring and far too long"), ("pos", "wonderful cast")] * 7


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=3, processes=True, threads_per_worker=1, host="127.0.0.1",
                      dashboard_address=None, silence_logs=40) as cluster, Client(cluster) as client:
        yield client


def test_the_cluster_trains_the_one_process_model_byte_for_byte(client, polarity):
    kinds = ("tokens", "bigrams")
    model = corvanel.dask.train(dask.bag.from_sequence(polarity, npartitions=24), kinds, hash_seed=2027)
    one_process = Model(trained(polarity, kinds), {"features": "tokens,bigrams"}, hash_seed=2027)
    assert model.to_bytes() == one_process.to_bytes()

    texts = [text for _, text in polarity[::7]]
    predicted = corvanel.dask.predict(dask.bag.from_sequence(texts, npartitions=12), model, k=2).compute()
    assert predicted == one_process.predict_many([corvanel.features(text, kinds) for text in texts], k=2)


@pytest.mark.parametrize("partitions", [1, 4, 13])
@pytest.mark.parametrize("split_every", [2, 8])
def test_any_partitioning_gives_the_same_bytes(partitions, split_every):
    bag = dask.bag.from_sequence(PAIRS, npartitions=partitions)
    with dask.config.set(scheduler="threads"):
        model = corvanel.dask.train(bag, "tokens", metadata={"source": "test"}, hash_seed=9,
                                    split_every=split_every)
    expected = Model(trained(PAIRS), {"features": "tokens", "source": "test"}, hash_seed=9)
    assert model.to_bytes() == expected.to_bytes()


def test_predict_puts_the_model_in_the_graph_once():
    model = Model(trained(PAIRS), {"features": "tokens"})
    bag = dask.bag.from_sequence([text for _, text in PAIRS], npartitions=9)
    result = corvanel.dask.predict(bag, model, method=Method.ROBINSON)

    def holds_model(value):
        if isinstance(value, Model):
            return True
        if isinstance(value, (tuple, list)):
            return any(holds_model(item) for item in value)
        if isinstance(value, dict):
            return any(holds_model(item) for item in value.values())
        return False

    graph = dict(result.__dask_graph__())
    assert sum(holds_model(task) for task in graph.values()) == 1
    with dask.config.set(scheduler="sync"):
        expected = model.predict_many([corvanel.features(text) for _, text in PAIRS], 1, Method.ROBINSON)
        assert result.compute() == expected


@pytest.mark.parametrize(
    ("items", "features", "error"),
    [
        ([("pos", "fine"), ("neg",)], "tokens", TypeError),
        ([("pos", 3)], "tokens", TypeError),
        ([("pos", "fine"), "ab"], "tokens", TypeError),
        ([("pos", "fine")], ("token",), ValueError),
        ([("pos", "fine")], (), ValueError),
    ],
)
def test_train_refuses_what_is_not_labelled_text(items, features, error):
    with dask.config.set(scheduler="sync"), pytest.raises(error):
        corvanel.dask.train(dask.bag.from_sequence(items), features)


def test_predict_refuses_what_is_not_a_bag_or_a_model():
    model = Model(trained(PAIRS))
    with dask.config.set(scheduler="sync"), pytest.raises(TypeError):
        corvanel.dask.predict(dask.bag.from_sequence(["a text", 3]), model).compute()
    with pytest.raises(TypeError):
        corvanel.dask.predict(["a text"], model)
    with pytest.raises(TypeError):
        corvanel.dask.predict(dask.bag.from_sequence(["a text"]), model.to_bytes())
