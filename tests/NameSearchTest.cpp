// The name search (decodeNames) against the plainest beam search there is: every candidate of a
// token listed, sorted whole by total, hypothesis and label, and the best `beam` kept. A scorer of
// small weights makes ties common, which is where the two could part.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "text/tagger/Decode.h"
#include "text/tagger/Features.h"
#include "text/tagger/LabelRules.h"

namespace {

using namespace corvanel::tagger;

// The index of a name here is its class number: 0 is "O", the odd ones begin a name and the even
// ones continue it. The gold labels drawn in the test rely on that order.
constexpr std::string_view kLabels[] = {"O", "B-PER", "I-PER", "B-LOC", "I-LOC", "B-ORG", "I-ORG"};

// Weights of 0, 1 or 2 drawn from the feature and the label: many equal totals.
struct TieScorer {
  // One score for each entry of kLabels, so a class index is also an index into that array.
  std::size_t classCount() const { return std::size(kLabels); }
  // Adds to what `scores` already holds, so the caller must zero it first. The weight depends on
  // the feature and the class alone, so both searches see the same scores for the same features.
  void score(std::span<const Feature> features, std::span<std::int32_t> scores) const {
    for (const Feature f : features)
      for (std::size_t c = 0; c < scores.size(); ++c)
        scores[c] += static_cast<std::int32_t>(combine(f, c) % 3);
  }
};

// What one search gives: a label and a margin for each token, and in `stop` the token where the
// gold path fell out of the beam, or the token count if it never did.
struct Path {
  std::vector<std::uint8_t> labels;
  std::vector<std::int32_t> margins;
  std::size_t stop = 0;
};

// The beam search spelled out: what decodeNames must give, margins and the training stop included.
Path plainBeam(std::span<const TokenInfo> tokens, std::span<const std::uint8_t> classes,
               const LabelRules& rules, std::size_t beam, std::span<const std::uint8_t> gold) {
  // One kept hypothesis at a token. `parent` is an index into the nodes kept for the token before,
  // `total` sums the scores along the path, and `score` is this token's share alone.
  struct Node {
    std::int64_t total;
    std::uint8_t label;
    std::uint32_t parent;
    std::int32_t score, margin;
  };
  const TieScorer scorer;
  const std::size_t labels = scorer.classCount();
  std::vector<std::vector<Node>> kept(tokens.size());
  Path path;
  path.stop = tokens.size();
  // Where the gold path stands among the nodes kept for the previous token.
  std::uint32_t goldAt = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::vector<Node> candidates;
    // The first token extends a single empty hypothesis, which has no node of its own; hence the
    // tests for i == 0 below.
    const std::size_t hypotheses = i == 0 ? 1 : kept[i - 1].size();
    for (std::uint32_t h = 0; h < hypotheses; ++h) {
      const int previous = i == 0 ? kNoTag : kept[i - 1][h].label;
      // Two tokens back is reached through the parent, since hypotheses with the same previous
      // label can differ before it.
      const int before = i < 2 ? kNoTag : kept[i - 2][kept[i - 1][h].parent].label;
      std::vector<Feature> features;
      nameContextFeatures(tokens, i, classes, {}, features);
      nameHistoryFeatures(tokens, i, classes, previous, before, features);
      std::vector<std::int32_t> scores(labels, 0);
      scorer.score(features, scores);
      std::vector<std::size_t> allowed;
      // Class 0 is let in without asking the rules, so `allowed` is never empty and each
      // hypothesis can be extended.
      for (std::size_t c = 0; c < labels; ++c)
        if (c == 0 || rules.allowed(previous, c)) allowed.push_back(c);
      for (const std::size_t c : allowed) {
        // The margin is taken over the scores of this token among the allowed labels, not over
        // path totals. Scores of 5, 3 and 4 give margins of 1, -2 and -1; a label with no rival
        // gets INT32_MAX.
        std::int64_t other = INT64_MIN;
        for (const std::size_t d : allowed)
          if (d != c) other = std::max<std::int64_t>(other, scores[d]);
        const std::int32_t margin =
            allowed.size() < 2 ? INT32_MAX : static_cast<std::int32_t>(scores[c] - other);
        candidates.push_back({(i == 0 ? 0 : kept[i - 1][h].total) + scores[c], static_cast<std::uint8_t>(c),
                              h, scores[c], margin});
      }
    }
    // A pair of parent and label occurs once per token, so no two candidates compare equal and the
    // unstable std::sort still gives one fixed order.
    std::sort(candidates.begin(), candidates.end(), [](const Node& a, const Node& b) {
      if (a.total != b.total) return a.total > b.total;
      if (a.parent != b.parent) return a.parent < b.parent;
      return a.label < b.label;
    });
    candidates.resize(std::min(beam, candidates.size()));
    kept[i] = candidates;
    if (gold.empty()) continue;
    // The label alone is not enough: the same label reached from another parent belongs to a
    // different path.
    const auto g = std::find_if(kept[i].begin(), kept[i].end(), [&](const Node& n) {
      return n.label == gold[i] && (i == 0 || n.parent == goldAt);
    });
    // The nodes of this token stay in `kept`, so the walk back can start from the token where the
    // gold path was lost.
    if (g == kept[i].end()) {
      path.stop = i;
      break;
    }
    goldAt = static_cast<std::uint32_t>(g - kept[i].begin());
  }
  // Needs at least one token, as the subtraction would wrap on an empty sentence.
  const std::size_t last = path.stop == tokens.size() ? tokens.size() - 1 : path.stop;
  path.labels.assign(tokens.size(), 0);
  path.margins.assign(tokens.size(), 0);
  // Node 0 is the best after sorting. The walk follows parents from there to the first token, and
  // tokens past `last` keep label and margin 0.
  std::uint32_t at = 0;
  for (std::size_t i = last + 1; i-- > 0;) {
    path.labels[i] = kept[i][at].label;
    path.margins[i] = kept[i][at].margin;
    at = kept[i][at].parent;
  }
  return path;
}

// The seed is fixed, so every run draws the same 60 sentences of 1 to 14 tokens.
TEST(NameSearchTest, KeepsTheBestHypothesesAsAWholeSortWouldWithTiesToTheEarlierAndLower) {
  const LabelRules rules(kLabels);
  const std::string_view words[] = {"Anna", "met", "Bob", "in",  "Paris", "at",
                                    "IBM",  "and", "the", "Red", "Cross"};
  std::uint64_t seed = 7;
  // Gives a value from 0 to bound - 1 and moves the shared seed on, so adding or reordering draws
  // changes all the sentences after them.
  const auto next = [&](std::uint64_t bound) {
    seed = combine(seed, 0x5eed);
    return seed % bound;
  };
  for (int sentence = 0; sentence < 60; ++sentence) {
    const std::size_t size = 1 + next(14);
    std::vector<TokenInfo> tokens;
    std::vector<std::uint8_t> classes, gold;
    for (std::size_t k = 0; k < size; ++k) {
      tokens.push_back(describe(words[next(std::size(words))]));
      classes.push_back(static_cast<std::uint8_t>(next(17)));
      gold.push_back(static_cast<std::uint8_t>(next(2) == 0 ? 0 : 1 + 2 * next(3)));  // "O" or a "B-"
    }
    // Beam 1 keeps a single path, while 8 is more than the seven candidates the first token can
    // have, so a beam that is not full is covered too.
    for (const std::size_t beam : {1u, 2u, 3u, 8u}) {
      for (const bool training : {false, true}) {
        // An empty gold span turns the early stop off.
        const std::span<const std::uint8_t> wanted =
            training ? std::span<const std::uint8_t>(gold) : std::span<const std::uint8_t>();
        const Path expected = plainBeam(tokens, classes, rules, beam, wanted);
        Path got;
        got.stop = decodeNames<std::int32_t>(tokens, classes, TieScorer{}, rules, beam, got.labels, wanted,
                                             {}, 0, &got.margins);
        // Past the stop plainBeam has only filler zeros, so the comparison ends with the stop
        // token itself: a stop at 3 in 10 tokens compares the first 4.
        const std::size_t upTo = expected.stop == size ? size : expected.stop + 1;
        EXPECT_EQ(got.stop, expected.stop) << sentence << " beam " << beam;
        EXPECT_EQ(std::vector(got.labels.begin(), got.labels.begin() + upTo),
                  std::vector(expected.labels.begin(), expected.labels.begin() + upTo))
            << sentence << " beam " << beam << " training " << training;
        EXPECT_EQ(std::vector(got.margins.begin(), got.margins.begin() + upTo),
                  std::vector(expected.margins.begin(), expected.margins.begin() + upTo))
            << sentence << " beam " << beam << " training " << training;
      }
    }
  }
}

}  // namespace
