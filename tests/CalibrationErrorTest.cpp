// The evaluation's calibration figures: the expected calibration error and the error that a
// calibrated model shows by chance, which tells whether an error is larger than the sample explains.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <utility>
#include <vector>

#include "CalibrationError.h"

namespace {

using corvanel::tools::calibrationError;
using corvanel::tools::chanceCalibrationError;
using corvanel::tools::shareOfCalibratedAbove;
using Pairs = std::vector<std::pair<float, bool>>;

// `count` decisions of confidence `p`, of which `right` are right.
Pairs decisions(float p, int count, int right) {
  Pairs out;
  for (int k = 0; k < count; ++k) out.emplace_back(p, k < right);
  return out;
}

Pairs joined(Pairs a, const Pairs& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CalibrationErrorTest, WeighsEachBinsGapByItsDecisions) {
  struct Case {
    const char* what;
    Pairs pairs;
    double error;
  };
  const std::vector<Case> cases = {
      {"none", {}, 0.0},
      {"as often right as sure", decisions(0.8f, 10, 8), 0.0},
      {"sure and always wrong", decisions(0.9f, 4, 0), 0.9},
      // 10 at 0.5 with 8 right (gap 3 decisions) and 30 at 0.95 with 27 right (gap 1.5).
      {"two bins", joined(decisions(0.5f, 10, 8), decisions(0.95f, 30, 27)), 4.5 / 40},
      // Gaps of opposite sign within one bin cancel: 0.92 and 0.98 share [0.9, 1.0].
      {"within one bin", joined(decisions(0.92f, 10, 10), decisions(0.98f, 10, 9)), 0.0},
      // A confidence of 1 falls in the top bin, below 0 in the first.
      {"the ends", joined(decisions(1.0f, 5, 5), decisions(-0.5f, 5, 0)), 0.5 * 5 / 10},
  };
  for (const Case& c : cases) EXPECT_NEAR(calibrationError(c.pairs), c.error, 1e-6) << c.what;
}

TEST(CalibrationErrorTest, ChanceErrorFollowsTheSpreadOfEachBin) {
  // 100 decisions at 0.5: sqrt(2/pi * 25) / 100.
  EXPECT_NEAR(chanceCalibrationError(decisions(0.5f, 100, 0)), std::sqrt(2 / std::numbers::pi * 25) / 100,
              1e-9);
  // Certain decisions cannot stray; four times the decisions halve the chance error.
  EXPECT_EQ(chanceCalibrationError(decisions(1.0f, 50, 50)), 0.0);
  EXPECT_NEAR(chanceCalibrationError(decisions(0.7f, 400, 0)),
              chanceCalibrationError(decisions(0.7f, 100, 0)) / 2, 1e-9);
  EXPECT_EQ(chanceCalibrationError({}), 0.0);
}

// A group for each of `count` pairs, or one for them all.
std::vector<std::size_t> groupsApart(std::size_t count) {
  std::vector<std::size_t> groups(count);
  std::iota(groups.begin(), groups.end(), 0);
  return groups;
}
std::vector<std::size_t> oneGroup(std::size_t count) { return std::vector<std::size_t>(count, 7); }

TEST(CalibrationErrorTest, DecisionsThatStandOrFallTogetherStrayAsOne) {
  const Pairs mixed = joined(decisions(0.5f, 100, 0), decisions(0.9f, 60, 0));
  EXPECT_NEAR(chanceCalibrationError(mixed, groupsApart(mixed.size())), chanceCalibrationError(mixed), 1e-12);
  // A hundred mentions alike stray as far as one decision does: sqrt(2/pi * 0.25).
  EXPECT_NEAR(chanceCalibrationError(decisions(0.5f, 100, 0), oneGroup(100)),
              std::sqrt(2 / std::numbers::pi / 4), 1e-9);
  // A group split across bins is a trial in each.
  const Pairs split = joined(decisions(0.5f, 10, 0), decisions(0.95f, 10, 0));
  EXPECT_NEAR(
      chanceCalibrationError(split, oneGroup(split.size())),
      (10 * std::sqrt(2 / std::numbers::pi * 0.25) + 10 * std::sqrt(2 / std::numbers::pi * 0.95 * 0.05)) / 20,
      1e-6);
}

TEST(CalibrationErrorTest, ShareOfCalibratedDrawsAboveAnError) {
  // One group at 0.5 is all right or all wrong: its error is 0.5 in every draw.
  EXPECT_EQ(shareOfCalibratedAbove(decisions(0.5f, 100, 0), oneGroup(100), 0.4), 1.0);
  EXPECT_EQ(shareOfCalibratedAbove(decisions(0.5f, 100, 0), oneGroup(100), 0.6), 0.0);
  // 400 apart at 0.5: above 0.05 takes 20 right more or fewer than 200, two spreads (4.6% of draws).
  const double share = shareOfCalibratedAbove(decisions(0.5f, 400, 0), groupsApart(400), 0.05);
  EXPECT_GT(share, 0.02);
  EXPECT_LT(share, 0.08);
  EXPECT_EQ(shareOfCalibratedAbove({}, {}, 0.01), 0.0);
}

}  // namespace
