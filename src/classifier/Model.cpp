#include <corvanel/Model.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "classifier/BayesInternals.h"
#include "classifier/ModelInternals.h"
#include "classifier/ModelReader.h"
#include "classifier/ModelScorer.h"
#include "classifier/ModelWriter.h"
#include "common/ThreadPool.h"

namespace corvanel {

ModelError::~ModelError() = default;

// The bytes (owned, or the caller's for a view), what their header says, and the scorer over
// them; never changed once made.
struct Model::Store {
  std::vector<std::byte> owned;
  ModelLayout layout;
  std::vector<std::string> labels;
  std::optional<ModelScorer> scorer;
};

namespace {

// Splits a seed into a key's three words (the SplitMix64 sequence).
std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

HashKey keyFrom(std::uint64_t seed) {
  HashKey key{splitMix(seed), splitMix(seed), splitMix(seed)};
  key.length |= std::uint64_t{1} << 63;  // as every key of the hash: see StringHash.cpp
  return key;
}

// Best first: the higher score, then the label that sorts first; NaN after every number.
struct Better {
  const std::vector<float>& scores;
  bool operator()(std::uint32_t a, std::uint32_t b) const {
    const bool aNaN = std::isnan(scores[a]);
    const bool bNaN = std::isnan(scores[b]);
    if (aNaN != bNaN) return bNaN;
    if (!aNaN && scores[a] != scores[b]) return scores[a] > scores[b];
    return a < b;
  }
};

// The k best labels into `predictions`, whose capacity is kept.
void best(const std::vector<float>& scores, const std::vector<std::string>& labels, std::size_t k,
          std::vector<Prediction>& predictions) {
  k = std::min(k, scores.size());
  predictions.clear();
  if (k == 0) return;
  predictions.reserve(k);
  const Better better{scores};
  if (k == 1) {  // the common question, without sorting: the first number, then any higher one
    const std::size_t n = scores.size();
    std::size_t top = 0;
    while (top < n && std::isnan(scores[top])) ++top;
    if (top == n) top = 0;  // all NaN: the first label
    float highest = scores[top];
    for (std::size_t l = top + 1; l < n; ++l) {
      if (scores[l] > highest) {
        highest = scores[l];
        top = l;
      }
    }
    predictions.push_back({labels[top], scores[top]});
    return;
  }
  thread_local std::vector<std::uint32_t> order;
  order.resize(scores.size());
  std::iota(order.begin(), order.end(), 0);
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end(), better);
  for (std::size_t i = 0; i < k; ++i) predictions.push_back({labels[order[i]], scores[order[i]]});
}

// predict's work, into `predictions`.
void predictInto(const ModelScorer& scorer, const std::vector<std::string>& labels, const TokenList& tokens,
                 std::size_t k, Method method, std::vector<Prediction>& predictions) {
  thread_local std::vector<float> scores;
  scorer.score(tokens, method, scores, k);  // only the k best need their exact scores
  best(scores, labels, k, predictions);
}

}  // namespace

std::shared_ptr<const Model::Store> Model::open(std::vector<std::byte> owned,
                                                std::span<const std::byte> bytes, bool verifyAll) {
  auto store = std::make_shared<Store>();
  store->owned = std::move(owned);
  store->layout =
      readLayout(store->owned.empty() ? bytes : std::span<const std::byte>(store->owned), verifyAll);
  if (verifyAll) verifyContent(store->layout);
  store->labels.reserve(store->layout.labels.size());
  for (const LabelEntry& label : store->layout.labels) store->labels.emplace_back(label.name);
  store->scorer.emplace(store->layout);
  return store;
}

Model::Model(std::shared_ptr<const Store> store) : store_(std::move(store)) {}

Model::Model(const Bayes& trained, Metadata metadata)
    : Model(open(writeModel(trained, metadata, randomHashKey()), {}, false)) {}

Model::Model(const Bayes& trained, Metadata metadata, std::uint64_t hashSeed)
    : Model(open(writeModel(trained, metadata, keyFrom(hashSeed)), {}, false)) {}

Model Model::fromBytes(std::span<const std::byte> bytes) {
  return Model(open(std::vector<std::byte>(bytes.begin(), bytes.end()), {}, true));
}

Model Model::view(std::span<const std::byte> bytes) { return Model(open({}, bytes, false)); }

void Model::verify(std::span<const std::byte> bytes) { verifyContent(readLayout(bytes, true)); }

std::vector<std::byte> Model::toBytes() const {
  return {store_->layout.bytes.begin(), store_->layout.bytes.end()};
}

Bayes Model::toBayes() const {
  const ModelLayout& layout = store_->layout;
  Bayes bayes;
  std::vector<CountedSet*> sets;
  for (const LabelEntry& label : layout.labels) {
    sets.push_back(&bayes.trainFrequencies()->emplace(std::string(label.name), CountedSet()).first->second);
    BayesInternals::addTrainCalls(bayes, label.name, static_cast<std::int64_t>(label.calls));
  }
  const TokenTable table(layout);
  CountedSet& all = *bayes.allFrequencies();
  std::size_t at = 0;
  for (std::uint64_t t = 0; t < layout.tokenCount; ++t) {
    const TokenRecord record = table.recordAt(at);
    all.add(record.token, static_cast<std::int64_t>(record.allCount));
    at = table.postings(
        record, [&](std::uint32_t label, std::int64_t count) { sets[label]->add(record.token, count); });
  }
  return bayes;
}

const std::vector<std::string>& Model::labels() const { return store_->labels; }

const Metadata& Model::metadata() const { return store_->layout.metadata; }

std::size_t Model::vocabularySize() const { return static_cast<std::size_t>(store_->layout.tokenCount); }

ScoreTable Model::score(const TokenList& tokens, Method method) const {
  thread_local std::vector<float> scores;
  store_->scorer->score(tokens, method, scores);
  ScoreTable table;
  table.reserve(scores.size());
  for (std::size_t l = 0; l < scores.size(); ++l) table.emplace(store_->labels[l], scores[l]);
  return table;
}

std::vector<Prediction> Model::predict(const TokenList& tokens, std::size_t k, Method method) const {
  std::vector<Prediction> predictions;
  predictInto(*store_->scorer, store_->labels, tokens, k, method, predictions);
  return predictions;
}

std::vector<std::vector<Prediction>> Model::predictMany(std::span<const TokenList> documents, std::size_t k,
                                                        Method method, unsigned threads) const {
  std::vector<std::vector<Prediction>> results(documents.size());
  // Each result is allocated on the thread that predicts it: a serial pass that allocated them
  // all on the calling thread first cost more than the caller saves in freeing them.
  // Documents go out in runs that shrink as the work left does, down to 16, so that threads that
  // meet long documents take fewer and all finish together.
  constexpr std::size_t kBatch = 16;
  ThreadPool::shared().forEach(documents.size(), threads, kBatch, [&](std::size_t d) {
    predictInto(*store_->scorer, store_->labels, documents[d], k, method, results[d]);
  });
  // The caller reads and frees the results on this thread, one by one, and the locked
  // instructions of each free leave no room for the next result's cache miss. Fetched here from
  // the other threads' caches all at once (21,360 results on 8 threads: some 50 µs), they took
  // a third less time to free (about 250 µs less).
  if (threads != 1) {
    for (const std::vector<Prediction>& result : results) __builtin_prefetch(result.data());
  }
  return results;
}

std::vector<Contribution> Model::explain(const TokenList& tokens, std::string_view label,
                                         Method method) const {
  const std::vector<std::string>& labels = store_->labels;
  const auto it =
      std::lower_bound(labels.begin(), labels.end(), label,
                       [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  if (it == labels.end() || *it != label) return {};
  return store_->scorer->explain(tokens, static_cast<std::size_t>(it - labels.begin()), method);
}

std::size_t ModelInternals::probeLength(const Model& model, std::string_view token) {
  return model.store_->scorer->probeLength(token);
}

std::uint32_t ModelInternals::longestProbe(const Model& model) { return model.store_->layout.longestProbe; }

HashKey ModelInternals::hashKey(const Model& model) { return model.store_->layout.key; }

HashKey ModelInternals::keyFromSeed(std::uint64_t seed) { return keyFrom(seed); }

std::uint64_t ModelInternals::tableHash(const Model& model, std::string_view token) {
  const ModelLayout& layout = model.store_->layout;
  return layout.version >= format::kVersion2 ? hashStringPadded(token, layout.key)
                                             : hashString(token, layout.key);
}

Model ModelInternals::withVersion(const Bayes& trained, const Metadata& metadata, std::uint64_t seed,
                                  std::uint32_t version) {
  return Model(Model::open(writeModel(trained, metadata, keyFrom(seed), version), {}, false));
}

}  // namespace corvanel
