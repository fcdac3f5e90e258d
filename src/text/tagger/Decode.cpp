#include "text/tagger/Decode.h"

namespace corvanel::tagger {
namespace {

// The two class passes over one token sequence, with what they share: the list of features and
// the scores of both passes side by side.
class ClassPasses {
 public:
  ClassPasses(std::span<const TokenInfo> tokens, const LinearModel& passes,
              std::span<const std::int8_t> fixed, OwnRows own, const TagRows* tagRows, PassBuffers& buffers)
      : tokens_(tokens),
        passes_(passes),
        tagRows_(tagRows),
        fixed_(fixed),
        own_(own),
        classes_(passes.classCount() / 2),
        later_(buffers.later),
        features_(buffers.features),
        scores_(buffers.scores) {
    // later_ is written for a token before it is read, and scores_ is started for every token.
    later_.resize(tokens.size() * classes_);
    scores_.resize(2 * classes_);
  }

  // The first pass, left to right; keeps every token's sums of the second pass's weights of the
  // same features.
  void first(std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      if (const int c = fixed_[i]; c >= 0) {
        out[i] = static_cast<std::uint8_t>(c);
        continue;
      }
      features_.clear();
      const Summed summed = start(i);
      classFeatures(tokens_, i, std::span(out).first(i), {}, summed, features_);
      if (summed.tags)
        addTagRow(tagRows_->row(TagGroup::kLeft, tagBefore(out, i, 1), tagBefore(out, i, 2)),
                  std::span(scores_));
      passes_.score(features_, scores_);
      out[i] = static_cast<std::uint8_t>(argmax<std::int32_t>(firstHalf()));
      std::copy(secondHalf().begin(), secondHalf().end(),
                later_.begin() + static_cast<std::ptrdiff_t>(i * classes_));
    }
  }

  // The second pass, left to right, from the first pass's classes `right` and its sums.
  void second(std::span<const std::uint8_t> right, std::vector<std::uint8_t>& out,
              std::vector<std::int32_t>* margins) {
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      if (const int c = fixed_[i]; c >= 0) {
        out[i] = static_cast<std::uint8_t>(c);
        if (margins) (*margins)[i] = kFixedMargin;
        continue;
      }
      features_.clear();
      const bool sameLeft = (i < 1 || out[i - 1] == right[i - 1]) && (i < 2 || out[i - 2] == right[i - 2]);
      if (sameLeft) {
        std::copy_n(later_.begin() + static_cast<std::ptrdiff_t>(i * classes_), classes_,
                    secondHalf().begin());
        Summed summed;
        summed.tags = tagRows_ != nullptr;
        classRightFeatures(tokens_, i, std::span(out).first(i), right, features_, summed);
      } else {
        const Summed summed = start(i);
        classFeatures(tokens_, i, std::span(out).first(i), right, summed, features_);
        if (summed.tags)
          addTagRow(tagRows_->row(TagGroup::kLeft, tagBefore(out, i, 1), tagBefore(out, i, 2)),
                    std::span(scores_));
      }
      if (tagRows_) {
        const std::uint64_t r1 = tagAfter(right, i, 1);
        addTagRow(tagRows_->row(TagGroup::kRight, r1, tagAfter(right, i, 2)), std::span(scores_));
        addTagRow(tagRows_->row(TagGroup::kAround, tagBefore(out, i, 1), r1), std::span(scores_));
      }
      passes_.score(features_, scores_);
      const auto [best, margin] = argmaxWithMargin(secondHalf());
      out[i] = static_cast<std::uint8_t>(best);
      if (margins) (*margins)[i] = margin;
    }
  }

 private:
  // Starts the scores of token i from its stored rows, and tells what they and the tag rows stand
  // for.
  Summed start(std::size_t i) {
    Summed summed = startScores<std::int32_t>(own_, i, 0, std::span(scores_));
    summed.tags = tagRows_ != nullptr;
    return summed;
  }

  // A token's class as the tag groups take it: its index + 1, 0 beyond the text.
  static std::uint64_t tagBefore(std::span<const std::uint8_t> tags, std::size_t i, std::size_t back) {
    return i >= back ? std::uint64_t{tags[i - back]} + 1 : 0;
  }
  static std::uint64_t tagAfter(std::span<const std::uint8_t> tags, std::size_t i, std::size_t on) {
    return i + on < tags.size() ? std::uint64_t{tags[i + on]} + 1 : 0;
  }

  std::span<std::int32_t> firstHalf() { return std::span(scores_).first(classes_); }
  std::span<std::int32_t> secondHalf() { return std::span(scores_).subspan(classes_); }

  std::span<const TokenInfo> tokens_;
  const LinearModel& passes_;
  const TagRows* tagRows_;  // nullptr: every feature is looked up
  std::span<const std::int8_t> fixed_;
  OwnRows own_;
  std::size_t classes_;
  // In the caller's buffers:
  std::vector<std::int32_t>& later_;  // per token: the second half of the first pass's sums
  std::vector<Feature>& features_;
  std::vector<std::int32_t>& scores_;
};

}  // namespace

void decodePasses(std::span<const TokenInfo> tokens, const LinearModel& passes,
                  std::span<const std::int8_t> fixed, OwnRows own, std::vector<std::uint8_t>& first,
                  std::vector<std::uint8_t>& out, std::vector<std::int32_t>* margins, const TagRows* tagRows,
                  PassBuffers* buffers) {
  first.assign(tokens.size(), 0);
  out.assign(tokens.size(), 0);
  if (margins) margins->assign(tokens.size(), 0);
  PassBuffers local;
  ClassPasses run(tokens, passes, fixed, own, tagRows, buffers ? *buffers : local);
  run.first(first);
  run.second(first, out, margins);
}

}  // namespace corvanel::tagger
