#include "classifier/ModelScorer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "classifier/ModelFormat.h"
#include "classifier/ScoreArithmetic.h"

namespace corvanel {

namespace {

using scoring::narrow;

struct Posting {
  std::uint32_t label;
  std::int64_t count;
};

// log(count + 1) in single precision; most counts are small, so they come from a table.
constexpr std::int64_t kLogTableSize = 4096;

float logOnePlus(std::int64_t count) {
  static const auto table = [] {
    std::array<float, kLogTableSize> t{};
    for (std::int64_t c = 0; c < kLogTableSize; ++c) t[c] = std::log(static_cast<float>(c + 1));
    return t;
  }();
  if (count >= 0 && count < kLogTableSize) return table[static_cast<std::size_t>(count)];
  return std::log(static_cast<float>(count) + 1.0f);
}

// NaN sorts after every number.
bool heavier(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
  return std::fabs(a) > std::fabs(b);
}

}  // namespace

// One document as the scores see it: its distinct tokens in the order of their first
// occurrence, each with its occurrences and, when the model holds it, its postings.
struct ModelScorer::Document {
  struct Token {
    std::string_view token;
    std::uint64_t occurrences;
    std::uint64_t hash;     // under the model's key
    std::uint64_t overAll;  // its counts summed over the labels, modulo 2^64
    std::size_t from;       // its postings
    std::size_t to;
    bool known;  // whether the model holds it
  };
  std::vector<Token> distinct;
  std::vector<Posting> postings;
  std::vector<std::uint64_t> slots;  // which tokens were seen: tag and index + 1
  std::uint64_t knownOccurrences = 0;
  // Per-label work space.
  std::vector<float> first;
  std::vector<float> second;
  std::vector<float> third;
};

ModelScorer::ModelScorer(const ModelLayout& layout)
    : table_(layout), key_(layout.key), labels_(layout.labels.size()) {
  std::uint64_t total = 0;
  std::uint64_t calls = 0;
  for (const LabelEntry& label : layout.labels) {
    total += label.distinct;
    calls += label.calls == 0 ? 1 : label.calls;
  }
  totalCount_ = narrow(total);
  const auto vocabulary = static_cast<float>(layout.tokenCount);
  logDenominatorSum_ = 0.0f;
  for (const LabelEntry& label : layout.labels) {
    denominator_.push_back(scoring::labelDenominator(static_cast<std::int64_t>(label.total)));
    pS_.push_back(scoring::naivePS(static_cast<std::int64_t>(layout.allTotal), denominator_.back()));
    labelSize_.push_back(static_cast<std::int64_t>(label.distinct));
    aAbsent_.push_back(scoring::fScoreA(totalCount_, labelSize_.back(), 1));
    const float own = static_cast<float>(label.calls == 0 ? 1 : label.calls);
    logPrior_.push_back(std::log(own) - std::log(static_cast<float>(calls)));
    logDenominator_.push_back(std::log(static_cast<float>(label.total) + vocabulary));
    logDenominatorSum_ += logDenominator_.back();
  }
}

void ModelScorer::read(const TokenList& tokens, Document& document) const {
  document.distinct.clear();
  document.postings.clear();
  document.knownOccurrences = 0;
  // Repeats are found with the process's hash, which no one outside the process knows: the
  // model's key is in its bytes, and a document of words made to collide under it must not
  // cost more to read.
  std::size_t capacity = 16;
  while (capacity < tokens.size() * 2) capacity *= 2;
  document.slots.assign(capacity, 0);
  const HashKey& processKey = processHashKey();
  for (const std::string& token : tokens) {
    const std::uint64_t hash = hashString(token, processKey);
    const std::uint64_t tag = hash >> 32 << 32;
    for (format::Probe p(hash, capacity);; p.next()) {
      std::uint64_t& slot = document.slots[p.slot];
      if (slot == 0) {
        slot = tag | (document.distinct.size() + 1);
        document.distinct.push_back({token, 1, 0, 0, 0, 0, false});
        break;
      }
      Document::Token& seen = document.distinct[(slot & 0xffffffffU) - 1];
      if ((slot & ~std::uint64_t{0xffffffffU}) == tag && equalStrings(seen.token, token)) {
        ++seen.occurrences;
        break;
      }
    }
  }
  // Hash every distinct token under the model's key and fetch its first slot, then look them up.
  for (Document::Token& t : document.distinct) {
    t.hash = hashString(t.token, key_);
    if (const std::byte* home = table_.home(t.hash)) __builtin_prefetch(home);
  }
  for (Document::Token& t : document.distinct) {
    t.from = t.to = document.postings.size();
    TokenRecord record;
    if (!table_.find(t.token, t.hash, record)) continue;
    t.known = true;
    document.knownOccurrences += t.occurrences;
    table_.postings(record, [&](std::uint32_t label, std::int64_t count) {
      document.postings.push_back({label, count});
      t.overAll += static_cast<std::uint64_t>(count);
    });
    t.to = document.postings.size();
  }
}

void ModelScorer::score(const TokenList& tokens, Method method, std::vector<float>& scores) const {
  thread_local Document document;
  read(tokens, document);
  scores.assign(labels_, 0.0f);
  switch (method) {
    case Method::NaiveBayes:
      naiveBayes(document, scores);
      break;
    case Method::Robinson:
      robinson(document, scores);
      break;
    case Method::Multinomial:
      multinomial(document, scores);
      break;
  }
}

// pLSSum × pS. A token that a label lacks adds c / d = ±0 to its sum, which changes no sum (a
// sum of such terms is never -0), so only the postings are added, each label's in the tokens'
// order as Bayes adds them. A denominator of 0 (a total that wrapped to -1) makes every lacking
// token add NaN; those labels are summed term by term.
void ModelScorer::naiveBayes(const Document& document, std::vector<float>& scores) const {
  std::vector<float>& sums = scores;
  for (const Posting& p : document.postings)
    sums[p.label] += static_cast<float>(p.count) / denominator_[p.label];
  for (std::size_t l = 0; l < labels_; ++l) {
    float q = document.distinct.empty() ? 0.0f : sums[l];
    if (!document.distinct.empty() && denominator_[l] == 0.0f) q = naiveExactSum(document, l);
    scores[l] = q * pS_[l];
  }
}

float ModelScorer::naiveExactSum(const Document& document, std::size_t label) const {
  float sum = 0.0f;
  for (const Document::Token& t : document.distinct) {
    std::int64_t count = 0;
    for (std::size_t p = t.from; p < t.to; ++p) {
      if (document.postings[p].label == label) count = document.postings[p].count;
    }
    sum += static_cast<float>(count) / denominator_[label];
  }
  return sum;
}

// Every (token, label) pair has an f score. A label that lacks the token has I = 1 and
// O = 1 + the token's count over all labels, so its f needs only the label's a: those are
// computed for all labels at once, then the labels that hold the token get theirs, and both
// products take each label's f in the tokens' order, as Bayes multiplies them.
void ModelScorer::robinson(const Document& document, std::vector<float>& scores) const {
  thread_local std::vector<float> f;
  thread_local std::vector<float> product;
  thread_local std::vector<float> complementProduct;
  f.resize(labels_);
  product.assign(labels_, 1.0f);
  complementProduct.assign(labels_, 1.0f);
  for (const Document::Token& t : document.distinct) {
    const std::int32_t out = narrow(1 + t.overAll);
    const float r = static_cast<float>(1) / static_cast<float>(out);
    for (std::size_t l = 0; l < labels_; ++l) {
      const float sum = aAbsent_[l] + r;
      f[l] = r / sum;
    }
    for (std::size_t p = t.from; p < t.to; ++p) {
      const Posting& posting = document.postings[p];
      const auto c = static_cast<std::uint64_t>(posting.count);
      f[posting.label] =
          scoring::fScore(totalCount_, labelSize_[posting.label], narrow(1 + c), narrow(1 + t.overAll - c));
    }
    for (std::size_t l = 0; l < labels_; ++l) {
      product[l] = product[l] * f[l];
      const float complement = 1.0f - f[l];
      complementProduct[l] = complementProduct[l] * complement;
    }
  }
  for (std::size_t l = 0; l < labels_; ++l)
    scores[l] = scoring::robinsonFromProducts(product[l], complementProduct[l], document.distinct.size());
}

float ModelScorer::robinsonF(const Document& document, std::size_t token, std::size_t label) const {
  const Document::Token& t = document.distinct[token];
  for (std::size_t p = t.from; p < t.to; ++p) {
    if (document.postings[p].label != label) continue;
    const auto c = static_cast<std::uint64_t>(document.postings[p].count);
    return scoring::fScore(totalCount_, labelSize_[label], narrow(1 + c), narrow(1 + t.overAll - c));
  }
  return scoring::fScoreFromA(aAbsent_[label], 1, narrow(1 + t.overAll));
}

// log P(label) + Σ occurrences × log((count + 1) / (total + |V|)), as
// log P(label) + Σ occurrences × log(count + 1) − (known occurrences) × log(total + |V|): only the
// labels that hold a token gain a term for it. Then the posterior, normalised in log space.
void ModelScorer::multinomial(const Document& document, std::vector<float>& scores) const {
  for (const Document::Token& t : document.distinct) {
    const auto occurrences = static_cast<float>(t.occurrences);
    for (std::size_t p = t.from; p < t.to; ++p) {
      const Posting& posting = document.postings[p];
      scores[posting.label] += occurrences * logOnePlus(posting.count);
    }
  }
  const auto known = static_cast<float>(document.knownOccurrences);
  float best = -std::numeric_limits<float>::infinity();
  for (std::size_t l = 0; l < labels_; ++l) {
    const float unseen = document.knownOccurrences == 0 ? 0.0f : known * logDenominator_[l];
    scores[l] = logPrior_[l] + scores[l] - unseen;
    best = std::max(best, scores[l]);
  }
  float sum = 0.0f;
  for (float& s : scores) {
    s = std::exp(s - best);
    sum += s;
  }
  for (float& s : scores) s /= sum;
}

float ModelScorer::logLikelihood(std::int64_t count, std::size_t label) const {
  return logOnePlus(count) - logDenominator_[label];
}

std::vector<Contribution> ModelScorer::explain(const TokenList& tokens, std::size_t label,
                                               Method method) const {
  thread_local Document document;
  read(tokens, document);
  std::vector<Contribution> weights;
  weights.reserve(document.distinct.size());
  for (std::size_t i = 0; i < document.distinct.size(); ++i) {
    const Document::Token& t = document.distinct[i];
    std::int64_t count = 0;
    float others = 0.0f;  // Σ over the other labels' postings of log(count + 1)
    for (std::size_t p = t.from; p < t.to; ++p) {
      const Posting& posting = document.postings[p];
      if (posting.label == label) {
        count = posting.count;
      } else {
        others += logOnePlus(posting.count);
      }
    }
    float weight = 0.0f;
    switch (method) {
      case Method::NaiveBayes:
        weight = static_cast<float>(count) / denominator_[label];
        break;
      case Method::Robinson:
        weight = robinsonF(document, i, label) - 0.5f;
        break;
      case Method::Multinomial: {
        if (!t.known) continue;
        if (labels_ < 2) break;
        const float otherMean =
            (others - (logDenominatorSum_ - logDenominator_[label])) / static_cast<float>(labels_ - 1);
        weight = static_cast<float>(t.occurrences) * (logLikelihood(count, label) - otherMean);
        break;
      }
    }
    weights.push_back({std::string(t.token), weight});
  }
  std::stable_sort(weights.begin(), weights.end(),
                   [](const Contribution& a, const Contribution& b) { return heavier(a.weight, b.weight); });
  return weights;
}

std::size_t ModelScorer::probeLength(std::string_view token) const {
  TokenRecord record;
  std::size_t probes = 0;
  table_.find(token, hashString(token, key_), record, &probes);
  return probes;
}

}  // namespace corvanel
