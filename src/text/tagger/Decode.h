// Greedy decoding of a token sequence, shared by the tagger and its trainer: the trainer decodes
// with the weights it is learning, the tagger with the compiled model, both by these steps.
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/tagger/Features.h"
#include "text/tagger/LabelRules.h"
#include "text/tagger/TagRows.h"
#include "text/tagger/TaggerModel.h"

namespace corvanel::tagger {

/// Index of the highest score; the first one wins a tie, so decoding is deterministic.
template <typename Score>
std::size_t argmax(std::span<const Score> scores) {
  std::size_t best = 0;
  for (std::size_t c = 1; c < scores.size(); ++c)
    if (scores[c] > scores[best]) best = c;
  return best;
}

/// How far the chosen class's score lies above the best other one: what the confidence of a
/// decision is calibrated from. A token fixed to its class by the lexicon has kFixedMargin.
inline constexpr std::int32_t kFixedMargin = INT32_MAX;

/// argmax() of integer scores together with the margin of its choice: its score less the highest
/// score of any other class (0 for a tie), INT32_MAX with one class. One pass over the scores.
inline std::pair<std::size_t, std::int32_t> argmaxWithMargin(std::span<const std::int32_t> scores) {
  std::size_t best = 0;
  std::int64_t other = INT64_MIN;  // the best score but the chosen one
  for (std::size_t c = 1; c < scores.size(); ++c) {
    if (scores[c] > scores[best]) {
      other = scores[best];
      best = c;
    } else if (scores[c] > other) {
      other = scores[c];
    }
  }
  if (scores.size() < 2) return {best, INT32_MAX};
  return {best, static_cast<std::int32_t>(
                    std::clamp<std::int64_t>(scores[best] - other, INT32_MIN, INT32_MAX - 1))};
}

/// Per token, the model's rows of summed weights (WordRows): of the word's own features and of
/// those that read it as a neighbour; empty when there are none (as while training).
struct OwnRows {
  std::span<const StoredRows> tokens;  ///< per token
  std::size_t width = 0;               ///< weights a row (WordRows::width)
};

/// Starts `scores` from the stored rows, at `offset` (in weights), of token i and of the
/// neighbours around it that have them, and tells which features those rows stand for; with
/// none, the scores start at zero and every feature is to be scored.
template <typename Score>
Summed startScores(OwnRows own, std::size_t i, std::size_t offset, std::span<Score> scores) {
  std::fill(scores.begin(), scores.end(), Score{});
  Summed summed;
  if (own.tokens.empty()) return summed;
  if (const unsigned char* row = own.tokens[i].own) {
    addWeights(row + offset * 4, scores);
    summed.word = true;
  }
  for (std::size_t k = 0; k < 4; ++k) {
    const auto j = static_cast<std::ptrdiff_t>(i) + kNeighbourOffsets[k];
    if (j < 0 || j >= static_cast<std::ptrdiff_t>(own.tokens.size())) continue;
    if (const unsigned char* rows = own.tokens[static_cast<std::size_t>(j)].around) {
      addWeights(rows + (k * own.width + offset) * 4, scores);
      summed.neighbour[k] = true;
    }
  }
  return summed;
}

/// Chooses a lexical class for every token, left to right. `fixed(i)` gives the dictionary class
/// of token i or -1; `right` is empty for the first pass and holds its classes for the second;
/// `own` and `offset` give the rows of known words for this pass.
template <typename Score, typename Scorer, typename Fixed>
void decodeClasses(std::span<const TokenInfo> tokens, const Scorer& scorer, Fixed&& fixed,
                   std::span<const std::uint8_t> right, std::vector<std::uint8_t>& out, OwnRows own = {},
                   std::size_t offset = 0) {
  out.assign(tokens.size(), 0);
  std::vector<Feature> features;
  std::vector<Score> scores(scorer.classCount());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (const int c = fixed(i); c >= 0) {
      out[i] = static_cast<std::uint8_t>(c);
      continue;
    }
    features.clear();
    const Summed summed = startScores<Score>(own, i, offset, std::span(scores));
    classFeatures(tokens, i, std::span(out).first(i), right, summed, features);
    scorer.score(features, scores);
    out[i] = static_cast<std::uint8_t>(argmax<Score>(scores));
  }
}

/// What decodePasses() works in, beside its tokens and results (see NameBuffers).
struct PassBuffers {
  std::vector<std::int32_t> later;  ///< per token: the second half of the first pass's sums
  std::vector<Feature> features;
  std::vector<std::int32_t> scores;
};

/// Both class passes over the shared section: `passes` scores 2n classes, the first n for the
/// first pass and the rest for the second. The first pass sums the second pass's weights of the
/// same features on the way; the second pass then adds only its right-context templates, unless
/// its own choices to the left differ from the first pass's (then it scores the token afresh).
/// `fixed` holds the dictionary class of every token or -1. Gives the same classes as
/// decodeClasses run twice with the two halves. `margins`, when given, receives each token's
/// margin in the second pass (kFixedMargin for a fixed token). `tagRows`, when given, holds the
/// summed rows of the features that read only tags (`passes`' own, as Model::tagRows). `buffers`,
/// when given, is worked in instead of buffers of its own.
void decodePasses(std::span<const TokenInfo> tokens, const LinearModel& passes,
                  std::span<const std::int8_t> fixed, OwnRows own, std::vector<std::uint8_t>& first,
                  std::vector<std::uint8_t>& out, std::vector<std::int32_t>* margins = nullptr,
                  const TagRows* tagRows = nullptr, PassBuffers* buffers = nullptr);

/// Whether the name search gives token `t` "O" alone, without scoring its other labels: a word in
/// small letters only or a number without letters, in a sentence with capitals, that the training
/// data saw in annotated text and never inside a name in any spelling, and that no name list
/// holds, is no part of a name (as the lexicon fixes a frequent word to its class). The search
/// still scores its "O" after each label before it, so the hypotheses keep their order; what it
/// leaves out, the features of the token and its context that read no label, adds the same to
/// every hypothesis.
inline bool outsideNames(const TokenInfo& t) {
  constexpr std::uint32_t kCase = kHasUpper | kHasLower | kSentenceNoUpper;
  const std::uint32_t letters = t.flags & kCase;
  const bool plain = letters == kHasLower || (letters == 0 && (t.flags & kHasDigit));
  constexpr std::uint32_t kOutside = 1u << LabelRules::kOutside;
  return plain && t.classes != 0 && ((t.names | t.lowerNames) & ~kOutside) == 0 && neverNamed(t.nameShare) &&
         neverNamed(t.lowerNameShare) && t.listed == 0;
}

namespace detail {

/// A hypothesis of the name search: its total score, its last label, the hypothesis of the token
/// before that it extends and the label's own score at its token.
template <typename Score>
struct NameNode {
  using Total = std::conditional_t<std::is_floating_point_v<Score>, double, std::int64_t>;
  Total total;
  std::uint8_t label;
  std::uint32_t parent;  // index in the previous step
  Score score;
};

/// The best two scores of the labels allowed after one hypothesis.
template <typename Score>
struct NameTop {
  Score best{}, second{};
  std::size_t count = 0;
  void add(Score s) {
    if (count == 0 || s > best) {
      second = count == 0 ? s : best;
      best = s;
    } else if (count == 1 || s > second) {
      second = s;
    }
    ++count;
  }
  std::int32_t marginOf(Score s) const {
    if (count < 2) return INT32_MAX;
    const double gap = double(s) - double(s == best ? second : best);
    return static_cast<std::int32_t>(std::clamp(gap, double(INT32_MIN), double(INT32_MAX - 1)));
  }
};

}  // namespace detail

/// What decodeNames() works in, beside its tokens and results. A caller that keeps one from call
/// to call allocates the buffers once rather than once a sentence; it holds nothing between
/// calls that changes a result.
template <typename Score>
struct NameBuffers {
  std::vector<detail::NameNode<Score>> nodes;
  std::vector<detail::NameTop<Score>> tops;
  std::vector<std::size_t> kept;
  std::vector<Feature> features;
  std::vector<Score> context, scores, byPrevious;
  std::vector<std::uint8_t> scored;
};

namespace detail {

/// The beam of decodeNames(): for every token, the best hypotheses of labels up to it, each
/// held as its total score, its last label and the hypothesis of the token before that it
/// extends.
template <typename Score, typename Scorer>
class NameSearch {
 public:
  NameSearch(std::span<const TokenInfo> tokens, std::span<const std::uint8_t> classes, const Scorer& scorer,
             const LabelRules& rules, std::size_t width, OwnRows own, std::size_t offset,
             const TagRows* tagRows, std::span<const std::uint8_t> outside, NameBuffers<Score>& buffers)
      : tokens_(tokens),
        classes_(classes),
        outside_(outside),
        scorer_(scorer),
        rules_(rules),
        own_(own),
        tagRows_(tagRows),
        offset_(offset),
        width_(width),
        labels_(scorer.classCount()),
        nodes_(buffers.nodes),
        tops_(buffers.tops),
        kept_(buffers.kept),
        features_(buffers.features),
        context_(buffers.context),
        scores_(buffers.scores),
        byPrevious_(buffers.byPrevious),
        scored_(buffers.scored) {
    if (labels_ > LabelRules::kMaxLabels) throw std::length_error("the name search takes at most 64 labels");
    // Every element is written before it is read, so the buffers need only their sizes.
    nodes_.resize(tokens.size() * width);
    tops_.resize(tokens.size() * width);
    kept_.resize(tokens.size());
    context_.resize(labels_);
    scores_.resize(labels_);
    byPrevious_.resize((labels_ + 1) * labels_);
    scored_.resize(labels_ + 1);
  }

  /// Extends the hypotheses of the token before i by every label allowed after them, and keeps
  /// the best `width` of them for token i.
  void step(std::size_t i) {
    only_ = ~std::uint64_t{0};
    if (!outside_.empty() && outside_[i]) {
      std::fill(context_.begin(), context_.end(), Score{});
      only_ = std::uint64_t{1} << LabelRules::kOutside;
    } else {
      scoreContext(i);
    }
    std::fill(scored_.begin(), scored_.end(), std::uint8_t{0});
    kept_[i] = 0;
    const std::size_t hypotheses = i == 0 ? 1 : kept_[i - 1];
    for (std::size_t h = 0; h < hypotheses; ++h) extend(i, h);
  }

  /// Where among token i's hypotheses `label` extends hypothesis `parent` of the token before;
  /// kept(i) when none does.
  std::size_t find(std::size_t i, std::uint8_t label, std::uint32_t parent) const {
    const Node* step = &nodes_[i * width_];
    std::size_t g = 0;
    while (g < kept_[i] && !(step[g].label == label && (i == 0 || step[g].parent == parent))) ++g;
    return g;
  }

  /// How many hypotheses token i keeps.
  std::size_t kept(std::size_t i) const { return kept_[i]; }

  /// Writes into out[0..last] the labels of token last's best hypothesis, which comes first, and
  /// into margins[0..last], when given, how far each label's score lay above the best other
  /// label allowed after the same hypothesis.
  void readBest(std::size_t last, std::vector<std::uint8_t>& out, std::vector<std::int32_t>* margins) const {
    std::uint32_t at = 0;
    for (std::size_t i = last + 1; i-- > 0;) {
      out[i] = nodes_[i * width_ + at].label;
      if (margins)
        (*margins)[i] =
            tops_[i * width_ + nodes_[i * width_ + at].parent].marginOf(nodes_[i * width_ + at].score);
      at = nodes_[i * width_ + at].parent;
    }
  }

 private:
  using Node = NameNode<Score>;
  using Top = NameTop<Score>;
  using Total = typename Node::Total;

  // The scores of the features of token i that read no label.
  void scoreContext(std::size_t i) {
    features_.clear();
    Summed summed = startScores<Score>(own_, i, offset_, std::span(context_));
    summed.tags = tagRows_ != nullptr;
    nameContextFeatures(tokens_, i, classes_, summed, features_);
    if (tagRows_) {
      const std::uint64_t c0 = classAt(i, 0), before = classAt(i, -1), after = classAt(i, 1);
      addTagRow(tagRows_->row(TagGroup::kNameLeft, before, c0), std::span(context_));
      addTagRow(tagRows_->row(TagGroup::kNameRight, c0, after), std::span(context_));
      addTagRow(tagRows_->row(TagGroup::kNameNext2, classAt(i, 2), 0), std::span(context_));
    }
    scorer_.score(features_, context_);
  }

  // The class of token i + offset as the tag groups take it: its index + 1, 0 beyond the text.
  std::uint64_t classAt(std::size_t i, int offset) const {
    const auto j = static_cast<std::ptrdiff_t>(i) + offset;
    if (j < 0 || j >= static_cast<std::ptrdiff_t>(classes_.size())) return 0;
    return std::uint64_t{classes_[static_cast<std::size_t>(j)]} + 1;
  }

  // The scores of token i after the label `previous`: hypotheses that end in the same label
  // share the scores of the features that read it, so each label's are summed once a token.
  std::span<const Score> afterPrevious(std::size_t i, int previous) {
    const auto slot = static_cast<std::size_t>(previous + 1);
    const auto shared = std::span(byPrevious_).subspan(slot * labels_, labels_);
    if (!scored_[slot]) {
      scored_[slot] = 1;
      std::copy(context_.begin(), context_.end(), shared.begin());
      features_.clear();
      Summed summed;
      summed.tags = tagRows_ != nullptr;
      namePreviousFeatures(tokens_, i, classes_, previous, features_, summed);
      if (tagRows_) addTagRow(tagRows_->row(TagGroup::kNameLabel, slot, classAt(i, 0)), shared);
      scorer_.score(features_, shared);
    }
    return shared;
  }

  // Offers token i a candidate for every label allowed after hypothesis h of the token before.
  void extend(std::size_t i, std::size_t h) {
    const Node* node = i == 0 ? nullptr : &nodes_[(i - 1) * width_ + h];
    const int previous = node ? node->label : kNoTag;
    const int beforePrevious = i >= 2 ? nodes_[(i - 2) * width_ + node->parent].label : kNoTag;
    std::span<const Score> scores = afterPrevious(i, previous);
    // With the tag rows, the labels' two-back weights are one more row, added label by label
    // below; without them, the feature is looked up.
    const std::int32_t* twoBack = nullptr;
    if (tagRows_) {
      twoBack = tagRows_
                    ->row(TagGroup::kNameTwoBack, static_cast<std::uint64_t>(previous + 1),
                          static_cast<std::uint64_t>(beforePrevious + 1))
                    .data();
    } else {
      scores_.assign(scores.begin(), scores.end());
      const Feature feature = nameTwoBackFeature(previous, beforePrevious);
      scorer_.score(std::span(&feature, 1), scores_);
      scores = scores_;
    }
    const Total base = node ? node->total : Total{};
    // The two best allowed scores after this hypothesis, from which readBest() tells the margin
    // of the label chosen.
    Top& top = tops_[i * width_ + h];
    top = {};
    for (std::uint64_t allowed = rules_.allowedAfter(previous) & only_; allowed != 0;
         allowed &= allowed - 1) {
      const auto c = static_cast<std::size_t>(std::countr_zero(allowed));
      Score score = scores[c];
      if (twoBack) score += static_cast<Score>(twoBack[c]);
      offer(i, {base + static_cast<Total>(score), static_cast<std::uint8_t>(c), static_cast<std::uint32_t>(h),
                score});
      top.add(score);
    }
  }

  // Keeps a candidate among token i's best `width_` hypotheses, the best first. Candidates come
  // in the order of their hypothesis and then of their label, so placing each after every kept
  // one of an equal total gives ties to the earlier hypothesis and the lower label: the order of
  // sorting all candidates by total, hypothesis and label, without holding them all.
  void offer(std::size_t i, const Node& candidate) {
    Node* kept = &nodes_[i * width_];
    const std::size_t count = kept_[i];
    if (count == width_ && !(candidate.total > kept[count - 1].total)) return;
    std::size_t at = count < width_ ? count : count - 1;
    for (; at > 0 && kept[at - 1].total < candidate.total; --at) kept[at] = kept[at - 1];
    kept[at] = candidate;
    kept_[i] = std::min(count + 1, width_);
  }

  std::span<const TokenInfo> tokens_;
  std::span<const std::uint8_t> classes_;
  std::span<const std::uint8_t> outside_;  // per token: 1 for "O" alone (outsideNames), or empty
  std::uint64_t only_ = 0;                 // the labels that token i may take
  const Scorer& scorer_;
  const LabelRules& rules_;
  OwnRows own_;
  const TagRows* tagRows_;  // nullptr: every feature is looked up
  std::size_t offset_;
  std::size_t width_;
  std::size_t labels_;
  // In the caller's buffers:
  std::vector<Node>& nodes_;  // token i's hypotheses in [i * width_, i * width_ + kept_[i])
  std::vector<Top>& tops_;    // per token and hypothesis of the token before: the best two scores
  std::vector<std::size_t>& kept_;
  std::vector<Feature>& features_;
  std::vector<Score>&context_, &scores_;
  std::vector<Score>& byPrevious_;     // per previous label + 1: the scores after it
  std::vector<std::uint8_t>& scored_;  // per previous label + 1: whether byPrevious_ holds them
};

}  // namespace detail

/// Chooses a name label for every token by a left-to-right beam search of width `beam` (1 is
/// greedy), never breaking the IOB2 rules. Ties go to the earlier hypothesis and the lower
/// label, so the result is deterministic. Training passes the `gold` labels: the search then
/// stops at the first token where no hypothesis in the beam agrees with them, and returns that
/// token's index with `out` holding the best hypothesis up to it; otherwise it returns the
/// number of tokens. `margins`, when given, receives each label's margin on the best path.
/// `tagRows`, when given, holds the summed rows of the features that read only tags and labels
/// (`scorer`'s own, as Model::tagRows). `buffers`, when given, is worked in instead of buffers
/// of its own. `outside`, when not empty, holds 1 for each token that takes "O" alone
/// (outsideNames); such a token's margin is that of a label without a rival.
template <typename Score, typename Scorer>
std::size_t decodeNames(std::span<const TokenInfo> tokens, std::span<const std::uint8_t> classes,
                        const Scorer& scorer, const LabelRules& rules, std::size_t beam,
                        std::vector<std::uint8_t>& out, std::span<const std::uint8_t> gold = {},
                        OwnRows own = {}, std::size_t offset = 0,
                        std::vector<std::int32_t>* margins = nullptr, const TagRows* tagRows = nullptr,
                        NameBuffers<Score>* buffers = nullptr, std::span<const std::uint8_t> outside = {}) {
  const std::size_t n = tokens.size();
  out.assign(n, 0);
  if (margins) margins->assign(n, 0);
  if (n == 0) return 0;
  NameBuffers<Score> local;
  detail::NameSearch<Score, Scorer> search(tokens, classes, scorer, rules, beam == 0 ? 1 : beam, own, offset,
                                           tagRows, outside, buffers ? *buffers : local);
  std::size_t stop = n;
  std::uint32_t goldAt = 0;  // where the gold prefix sits among the previous token's hypotheses
  for (std::size_t i = 0; i < n; ++i) {
    search.step(i);
    if (gold.empty()) continue;
    const std::size_t g = search.find(i, gold[i], goldAt);
    if (g == search.kept(i)) {
      stop = i;
      break;
    }
    goldAt = static_cast<std::uint32_t>(g);
  }
  search.readBest(stop == n ? n - 1 : stop, out, margins);
  return stop;
}

}  // namespace corvanel::tagger
