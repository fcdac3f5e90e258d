#include "text/tagger/Decode.h"

namespace corvanel::tagger {
namespace {

// The two class passes over one token sequence, with what they share: the list of features and
// the scores of both passes side by side.
class ClassPasses {
 public:
  ClassPasses(std::span<const TokenInfo> tokens, const LinearModel& passes,
              std::span<const std::int8_t> fixed, OwnRows own)
      : tokens_(tokens),
        passes_(passes),
        fixed_(fixed),
        own_(own),
        classes_(passes.classCount() / 2),
        later_(tokens.size() * classes_),
        scores_(2 * classes_) {}

  // The first pass, left to right; keeps every token's sums of the second pass's weights of the
  // same features.
  void first(std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      if (const int c = fixed_[i]; c >= 0) {
        out[i] = static_cast<std::uint8_t>(c);
        continue;
      }
      features_.clear();
      const bool started = startScores<std::int32_t>(own_, i, 0, std::span(scores_));
      classFeatures(tokens_, i, std::span(out).first(i), {}, !started, features_);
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
        classRightFeatures(tokens_, i, std::span(out).first(i), right, features_);
      } else {
        const bool started = startScores<std::int32_t>(own_, i, 0, std::span(scores_));
        classFeatures(tokens_, i, std::span(out).first(i), right, !started, features_);
      }
      passes_.score(features_, scores_);
      const auto [best, margin] = argmaxWithMargin(secondHalf());
      out[i] = static_cast<std::uint8_t>(best);
      if (margins) (*margins)[i] = margin;
    }
  }

 private:
  std::span<std::int32_t> firstHalf() { return std::span(scores_).first(classes_); }
  std::span<std::int32_t> secondHalf() { return std::span(scores_).subspan(classes_); }

  std::span<const TokenInfo> tokens_;
  const LinearModel& passes_;
  std::span<const std::int8_t> fixed_;
  OwnRows own_;
  std::size_t classes_;
  std::vector<std::int32_t> later_;  // per token: the second half of the first pass's sums
  std::vector<Feature> features_;
  std::vector<std::int32_t> scores_;
};

}  // namespace

void decodePasses(std::span<const TokenInfo> tokens, const LinearModel& passes,
                  std::span<const std::int8_t> fixed, OwnRows own, std::vector<std::uint8_t>& first,
                  std::vector<std::uint8_t>& out, std::vector<std::int32_t>* margins) {
  first.assign(tokens.size(), 0);
  out.assign(tokens.size(), 0);
  if (margins) margins->assign(tokens.size(), 0);
  ClassPasses run(tokens, passes, fixed, own);
  run.first(first);
  run.second(first, out, margins);
}

}  // namespace corvanel::tagger
