#include "classifier/ModelScorer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "classifier/ComplementPower.h"
#include "classifier/ModelFormat.h"
#include "classifier/Probe.h"
#include "classifier/RobinsonBest.h"
#include "classifier/ScoreArithmetic.h"
#include "classifier/VectorLoops.h"

namespace corvanel {

namespace {

using scoring::narrow;

// log(count + 1) in single precision; most counts are small, so they come from a table, made on
// first use (so that a model scored while a host's statics start finds it filled) and fetched
// once a call. The most common words of a corpus of a few thousand documents (the, a, commas and
// full stops) count a few thousand under each label and come in nearly every document: the table
// takes them too, where a call of log would cost each of their postings some 20 ns.
using LogTable = std::array<float, 16384>;

const LogTable& logTable() {
  static const LogTable table = [] {
    LogTable t{};
    for (std::size_t c = 0; c < t.size(); ++c) t[c] = std::log(static_cast<float>(c + 1));
    return t;
  }();
  return table;
}

float logOnePlus(std::int64_t count, const LogTable& table) {
  if (count >= 0 && static_cast<std::uint64_t>(count) < table.size())
    return table[static_cast<std::size_t>(count)];
  return std::log(static_cast<float>(count) + 1.0f);
}

// The loops of Robinson's score over labels and over a token's holders, each operation the
// IEEE operation Bayes performs, lane by lane: written for vector registers (captures copied
// into locals, which the loop's stores cannot alias), eight lanes wide where the processor has
// AVX2.

// f = r / (a + r) for each label that lacks the token.
void absentScores(const float* a, float r, float* f, std::size_t labels) {
  inVectors([=]() CORVANEL_INLINE_LOOP {
    const float* in = a;
    float* out = f;
    const float ratio = r;
    for (std::size_t l = 0, n = labels; l < n; ++l) {
      const float sum = in[l] + ratio;
      out[l] = ratio / sum;
    }
  });
}

// The f score of each holder, with I = 1 + count and O = 1 + the token's count over all labels
// - count, narrowed to 32 bits (modulo 2^32, so 32-bit arithmetic gives them), and trunc(T / I)
// through a 32-bit integer: the caller has made sure that 0 <= T < 2^30 and 1 <= I <= 2^30.
void scoreHolders(const std::uint32_t* count, const float* labelSize, std::uint32_t allPlusOne, float total,
                  float* f, std::size_t holders) {
  inVectors([=]() CORVANEL_INLINE_LOOP {
    const std::uint32_t* counts = count;
    const float* sizes = labelSize;
    float* out = f;
    const std::uint32_t all = allPlusOne;
    const float t = total;
    for (std::size_t h = 0, n = holders; h < n; ++h) {
      const auto in = static_cast<float>(static_cast<std::int32_t>(1u + counts[h]));
      const auto others = static_cast<float>(static_cast<std::int32_t>(all - counts[h]));
      const float q = t / in;
      const auto k = static_cast<float>(static_cast<std::int32_t>(q));
      const float a = k / sizes[h];
      const float r = in / others;
      const float sum = a + r;
      out[h] = r / sum;
    }
  });
}

// Each label's products take its f.
void multiplyIn(const float* f, float* product, float* complementProduct, std::size_t labels) {
  inVectors([=]() CORVANEL_INLINE_LOOP {
    const float* in = f;
    float* both = product;
    float* complements = complementProduct;
    for (std::size_t l = 0, n = labels; l < n; ++l) {
      both[l] = both[l] * in[l];
      const float complement = 1.0f - in[l];
      complements[l] = complements[l] * complement;
    }
  });
}

// NaN sorts after every number.
bool heavier(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
  return std::fabs(a) > std::fabs(b);
}

}  // namespace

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
    labelSizeF_.push_back(static_cast<float>(labelSize_.back()));
    aAbsent_.push_back(scoring::fScoreA(totalCount_, labelSize_.back(), 1));
    const float own = static_cast<float>(label.calls == 0 ? 1 : label.calls);
    logPrior_.push_back(std::log(own) - std::log(static_cast<float>(calls)));
    logDenominator_.push_back(std::log(static_cast<float>(label.total) + vocabulary));
    logDenominatorSum_ += logDenominator_.back();
    anyZeroDenominator_ = anyZeroDenominator_ || denominator_.back() == 0.0f;
  }
}

// Each token is looked up in the model once an occurrence; what finds its repeats is the record
// it leads to, or for a token the model lacks its string. Both are hashed with the process's key,
// which no one outside the process knows: the model's key is in its bytes, and a document of
// words made to collide under it must not cost more to read.
void ModelScorer::read(const TokenList& tokens, Document& document) const {
  document.distinct.clear();
  document.knownOccurrences = 0;
  std::size_t capacity = 16;
  while (capacity < tokens.size() * 2) capacity *= 2;
  document.slots.assign(capacity, 0);
  const HashKey& processKey = processHashKey();
  lookUp(tokens, [&](std::size_t i, bool known, const TokenRecord& record) {
    const std::string& token = tokens[i];
    const std::uint64_t hash = known ? detail::fold(record.postingsAt ^ processKey.seed, processKey.word)
                                     : hashString(token, processKey);
    const std::uint64_t tag = (hash >> 33 << 1 | known) << 32;
    document.knownOccurrences += known;
    for (Probe p(hash, capacity);; p.next()) {
      std::uint64_t& slot = document.slots[p.slot];
      if (slot == 0) {
        slot = tag | (document.distinct.size() + 1);
        document.distinct.push_back({token, 1, record, known});
        return;
      }
      Document::Token& seen = document.distinct[(slot & 0xffffffffU) - 1];
      if ((slot & ~std::uint64_t{0xffffffffU}) != tag) continue;
      if (known ? seen.record.postingsAt == record.postingsAt : equalStrings(seen.token, token)) {
        ++seen.occurrences;
        return;
      }
    }
  });
}

template <class Visit>
void ModelScorer::lookUp(const TokenList& tokens, Visit&& visit) const {
  // The table's layout is the model's, not the token's: one test a document.
  switch (table_.entryWidth()) {
    case 4:
      lookUpIn<4>(tokens, visit);
      break;
    case 8:
      lookUpIn<8>(tokens, visit);
      break;
    default:
      lookUpIn<0>(tokens, visit);
      break;
  }
}

template <std::size_t Width, class Visit>
void ModelScorer::lookUpIn(const TokenList& tokens, Visit& visit) const {
  constexpr bool Grouped = Width != 0;
  // Most look-ups miss the first-level cache. The tokens go in chunks: before a chunk is looked
  // up, the next one is hashed and its first slots fetched, in a loop of its own; and once the slot
  // of the token four places on has arrived, the record it names is fetched too. The hashes of
  // two chunks wait in a ring.
  constexpr std::size_t kChunk = 32;
  constexpr std::size_t kRecordsAhead = 4;
  std::array<std::uint64_t, 2 * kChunk> hashes;
  const std::size_t n = tokens.size();
  const auto hashChunk = [&](std::size_t from) {
    for (std::size_t i = from, to = std::min(from + kChunk, n); i < to; ++i) {
      const std::string& token = tokens[i];
      hashes[i % (2 * kChunk)] =
          Grouped ? hashStringPadded(token.data(), token.size(), sixteenReadable(token), key_)
                  : hashString(token, key_);
      table_.prefetchSlot(hashes[i % (2 * kChunk)]);
    }
  };
  hashChunk(0);
  for (std::size_t i = 0; i < n; ++i) {
    if (i % kChunk == 0) hashChunk(i + kChunk);
    if (i + kRecordsAhead < n) table_.prefetchRecord<Width>(hashes[(i + kRecordsAhead) % (2 * kChunk)]);
    TokenRecord record;
    const std::string& token = tokens[i];
    const bool known =
        Grouped ? table_.findInGroups<Width>(token, sixteenReadable(token), hashes[i % (2 * kChunk)], record)
                : table_.find(token, hashes[i % (2 * kChunk)], record);
    visit(i, known, record);
  }
}

// The tokens the model holds, each once with its occurrences, in the order of their first
// occurrence: the first of `known` (sized for every token), and their number returned. Repeats
// are found by the record a token leads to, hashed with the process's key (see read), in a table
// of indices into `known` that is cleared for each document.
std::size_t ModelScorer::knownTokens(const TokenList& tokens, std::vector<KnownToken>& known,
                                     std::vector<std::size_t>& seen) const {
  if (known.size() < tokens.size()) known.resize(tokens.size());
  std::size_t capacity = 16;
  while (capacity < tokens.size() * 2) capacity *= 2;
  seen.assign(capacity, 0);
  KnownToken* const distinct = known.data();
  std::size_t* const slots = seen.data();
  std::size_t n = 0;
  const HashKey processKey = processHashKey();
  lookUp(tokens, [&](std::size_t, bool held, const TokenRecord& record) {
    if (!held) return;
    for (Probe p(detail::fold(record.postingsAt ^ processKey.seed, processKey.word), capacity);; p.next()) {
      const std::size_t index = slots[p.slot];
      if (index == 0) {
        distinct[n] = {record.postingsAt, record.postings, 1};
        slots[p.slot] = ++n;
        return;
      }
      if (distinct[index - 1].postingsAt == record.postingsAt) {
        ++distinct[index - 1].occurrences;
        return;
      }
    }
  });
  return n;
}

// What a call works in, kept per thread so that a call allocates nothing once the arrays are
// large enough; one thread-local look-up a call.
struct ModelScorer::Workspace {
  Document document;
  std::vector<KnownToken> known;
  std::vector<std::size_t> seen;
  RobinsonWork robinson;
};

ModelScorer::Workspace& ModelScorer::workspace() {
  thread_local Workspace w;
  return w;
}

void ModelScorer::score(const TokenList& tokens, Method method, std::vector<float>& scores,
                        std::size_t best) const {
  scores.assign(labels_, 0.0f);
  Workspace& w = workspace();
  switch (method) {
    case Method::NaiveBayes:
      naiveBayes(tokens, scores, w);
      break;
    case Method::Robinson:
      read(tokens, w.document);
      robinson(w.document, scores, w.robinson, best);
      break;
    case Method::Multinomial:
      multinomial(tokens, scores, w);
      break;
  }
}

// pLSSum × pS. A token that a label lacks adds c / d = ±0 to its sum, which changes no sum (a
// sum of such terms is never -0), so only the postings are added, each label's in the tokens'
// order as Bayes adds them. A denominator of 0 (a total that wrapped to -1) makes every lacking
// token add NaN; those labels are summed term by term.
void ModelScorer::naiveBayes(const TokenList& tokens, std::vector<float>& scores, Workspace& w) const {
  if (anyZeroDenominator_) {
    read(tokens, w.document);
    naiveBayesTermByTerm(w.document, scores);
    return;
  }
  // Only the tokens the model holds add a term, once each, in the order of their first
  // occurrence.
  const std::size_t distinct = knownTokens(tokens, w.known, w.seen);  // which may move w.known
  const std::span<const KnownToken> known(w.known.data(), distinct);
  std::vector<float>& sums = scores;
  for (const KnownToken& t : known) {
    table_.postings(t.record(), [&](std::uint32_t label, std::int64_t count) {
      sums[label] += static_cast<float>(count) / denominator_[label];
    });
  }
  for (std::size_t l = 0; l < labels_; ++l) {
    const float q = tokens.empty() ? 0.0f : sums[l];
    scores[l] = q * pS_[l];
  }
}

void ModelScorer::naiveBayesTermByTerm(const Document& document, std::vector<float>& scores) const {
  for (std::size_t l = 0; l < labels_; ++l) {
    const float q = document.distinct.empty() ? 0.0f : naiveExactSum(document, l);
    scores[l] = q * pS_[l];
  }
}

float ModelScorer::naiveExactSum(const Document& document, std::size_t label) const {
  float sum = 0.0f;
  for (const Document::Token& t : document.distinct)
    sum += static_cast<float>(countUnder(t, label)) / denominator_[label];
  return sum;
}

std::int64_t ModelScorer::countUnder(const Document::Token& t, std::size_t label) const {
  std::int64_t under = 0;
  if (t.known) {
    table_.postings(t.record,
                    [&](std::uint32_t l, std::int64_t count) { under = l == label ? count : under; });
  }
  return under;
}

std::uint64_t ModelScorer::overAll(const Document::Token& t) const {
  std::uint64_t sum = 0;
  if (t.known)
    table_.postings(t.record,
                    [&](std::uint32_t, std::int64_t count) { sum += static_cast<std::uint64_t>(count); });
  return sum;
}

// Every (token, label) pair has an f score. A label that lacks the token has I = 1 and
// O = 1 + the token's count over all labels, so its f needs only the label's a: those are
// computed for all labels at once, then the labels that hold the token get theirs, and both
// products take each label's f in the tokens' order, as Bayes multiplies them. The loops over
// labels and over holders are written for vector registers: each operation is the same IEEE
// operation Bayes performs, lane by lane.
void ModelScorer::robinson(const Document& document, std::vector<float>& scores, RobinsonWork& w,
                           std::size_t best) const {
  w.f.resize(labels_);
  w.product.assign(labels_, 1.0f);
  w.complementProduct.assign(labels_, 1.0f);
  for (const Document::Token& t : document.distinct) {
    holdersOf(t, w);
    const std::int32_t out = narrow(1 + w.overAll);
    const float r = static_cast<float>(1) / static_cast<float>(out);
    absentScores(aAbsent_.data(), r, w.f.data(), labels_);
    holderScores(w);
    for (std::size_t h = 0; h < w.holders; ++h) w.f[w.label[h]] = w.holderF[h];
    multiplyIn(w.f.data(), w.product.data(), w.complementProduct.data(), labels_);
  }
  const double exponent = scoring::robinsonExponent(document.distinct.size());
  if (best != 0 && scoring::bestRobinsonScores(w.product.data(), w.complementProduct.data(), labels_,
                                               exponent, best, scores.data()))
    return;
  w.p.resize(labels_);
  w.q.resize(labels_);
  scoring::complementPowers(w.complementProduct.data(), w.p.data(), labels_, exponent);
  scoring::complementPowers(w.product.data(), w.q.data(), labels_, exponent);
  for (std::size_t l = 0; l < labels_; ++l) scores[l] = scoring::robinsonFromPowers(w.p[l], w.q[l]);
}

// The labels that hold `t`, their counts, and the token's count over all labels. A token has at
// most one posting a label, so the arrays sized for all labels take any token.
void ModelScorer::holdersOf(const Document::Token& t, RobinsonWork& w) const {
  w.holders = 0;
  w.overAll = 0;
  w.countBits = 0;
  w.record = t.record;
  if (!t.known) return;
  // Room for every posting the record can hold: a label each in a whole model, and no more than
  // its bytes allow in any.
  const std::size_t room = std::max<std::size_t>(labels_, table_.postingsBound(t.record));
  if (w.label.size() < room) {
    w.label.resize(room);
    w.narrowCount.resize(room);
    w.size.resize(room);
    w.holderF.resize(room);
  }
  const TokenTable::PostingsRead read =
      table_.postingsInto(t.record, w.label.data(), w.narrowCount.data(), labelSizeF_.data(), w.size.data());
  w.holders = read.postings;
  w.overAll = read.sum;
  w.countBits = read.bits;  // below 2^30 exactly when the largest count is
}

// The f score of each holder. Where trunc(T / I) is known to fit 32 bits (0 <= T < 2^30 and
// 1 <= I <= 2^30), the loop runs in vector registers; any other holder takes the step-by-step
// arithmetic.
void ModelScorer::holderScores(RobinsonWork& w) const {
  const std::size_t n = w.holders;
  if (totalCount_ >= 0 && totalCount_ < (1 << 30) && w.countBits < (1u << 30)) {
    scoreHolders(w.narrowCount.data(), w.size.data(), static_cast<std::uint32_t>(1 + w.overAll),
                 static_cast<float>(totalCount_), w.holderF.data(), n);
    return;
  }
  // Counts past 32 bits: the postings again, for their full counts.
  std::size_t h = 0;
  table_.postings(w.record, [&](std::uint32_t label, std::int64_t count) {
    const auto c = static_cast<std::uint64_t>(count);
    w.holderF[h++] =
        scoring::fScore(totalCount_, labelSize_[label], narrow(1 + c), narrow(1 + w.overAll - c));
  });
}

float ModelScorer::robinsonF(const Document::Token& t, std::size_t label) const {
  const std::uint64_t all = overAll(t);
  bool held = false;
  std::uint64_t c = 0;
  if (t.known) {
    table_.postings(t.record, [&](std::uint32_t l, std::int64_t count) {
      if (l != label) return;
      held = true;
      c = static_cast<std::uint64_t>(count);
    });
  }
  if (!held) return scoring::fScoreFromA(aAbsent_[label], 1, narrow(1 + all));
  return scoring::fScore(totalCount_, labelSize_[label], narrow(1 + c), narrow(1 + all - c));
}

namespace {

// Up to this many labels, the multinomial score adds a term for each occurrence of a token
// instead of finding its repeats.
constexpr std::size_t kFewLabels = 8;

}  // namespace

// log P(label) + Σ occurrences × log((count + 1) / (total + |V|)), as
// log P(label) + Σ occurrences × log(count + 1) − (known occurrences) × log(total + |V|): only the
// labels that hold a token gain a term for it. Then the posterior, normalised in log space.
void ModelScorer::multinomial(const TokenList& tokens, std::vector<float>& scores, Workspace& w) const {
  const LogTable& logs = logTable();
  std::uint64_t occurrences = 0;
  float* const sums = scores.data();
  if (labels_ <= kFewLabels) {
    // A token has a posting for at most a few labels: reading them again for each repeat costs
    // less than finding the repeats.
    lookUp(tokens, [&](std::size_t, bool held, const TokenRecord& record) {
      if (!held) return;
      ++occurrences;
      table_.postings<true>(
          record, [&](std::uint32_t label, std::int64_t count) { sums[label] += logOnePlus(count, logs); });
    });
  } else {
    const std::size_t distinct = knownTokens(tokens, w.known, w.seen);  // which may move w.known
    const std::span<const KnownToken> known(w.known.data(), distinct);
    for (const KnownToken& t : known) {
      occurrences += t.occurrences;
      const auto n = static_cast<float>(t.occurrences);
      table_.postings(t.record(), [&](std::uint32_t label, std::int64_t count) {
        sums[label] += n * logOnePlus(count, logs);
      });
    }
  }
  const auto all = static_cast<float>(occurrences);
  float best = -std::numeric_limits<float>::infinity();
  for (std::size_t l = 0; l < labels_; ++l) {
    const float unseen = occurrences == 0 ? 0.0f : all * logDenominator_[l];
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
  return logOnePlus(count, logTable()) - logDenominator_[label];
}

std::vector<Contribution> ModelScorer::explain(const TokenList& tokens, std::size_t label,
                                               Method method) const {
  Document& document = workspace().document;
  read(tokens, document);
  std::vector<Contribution> weights;
  weights.reserve(document.distinct.size());
  for (const Document::Token& t : document.distinct) {
    std::int64_t count = 0;
    float others = 0.0f;  // Σ over the other labels' postings of log(count + 1)
    if (t.known) {
      table_.postings(t.record, [&](std::uint32_t l, std::int64_t c) {
        if (l == label) {
          count = c;
        } else {
          others += logOnePlus(c, logTable());
        }
      });
    }
    float weight = 0.0f;
    switch (method) {
      case Method::NaiveBayes:
        weight = static_cast<float>(count) / denominator_[label];
        break;
      case Method::Robinson:
        weight = robinsonF(t, label) - 0.5f;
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
  table_.lookUp(token, false, table_.hash(token), record, &probes);
  return probes;
}

}  // namespace corvanel
