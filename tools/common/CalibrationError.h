// How well confidences match what share of decisions is right: the expected calibration error over
// equal bins of confidence, and what a perfectly calibrated model would show by chance.
//
//   std::vector<std::pair<float, bool>> pairs = {{0.9f, true}, {0.6f, false}};  // (confidence, right)
//   if (calibrationError(pairs) > 2 * chanceCalibrationError(pairs)) ...  // more than chance explains
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace corvanel::tools {

/// The expected calibration error of (confidence, right) pairs over `bins` equal bins of [0, 1]:
/// the mean over the pairs of |share right in its bin - mean confidence in its bin|.
double calibrationError(const std::vector<std::pair<float, bool>>& pairs, std::size_t bins = 10);

/// The calibration error that a perfectly calibrated model would show on these confidences by
/// chance alone: in each bin, the expected distance of a sum of independent trials from its mean,
/// sqrt(2/pi) times its spread (the normal approximation), summed and divided by the pairs. An
/// error near it is as small as this many decisions can tell.
double chanceCalibrationError(const std::vector<std::pair<float, bool>>& pairs, std::size_t bins = 10);

/// The same for decisions that come in groups which stand or fall together, such as the mentions
/// of one name in one text: `groups[i]` is the group of pairs[i], and the decisions of a group
/// that share a bin are one trial, so that its spread grows with their number, not with its root.
/// With a group for each pair it is the figure above.
double chanceCalibrationError(const std::vector<std::pair<float, bool>>& pairs,
                              const std::vector<std::size_t>& groups, std::size_t bins = 10);

/// The share of `draws` samples in which a perfectly calibrated model, each group of decisions
/// right with the probability of its confidence, shows a calibration error above `error` on
/// these confidences; the draws are the same from run to run.
double shareOfCalibratedAbove(const std::vector<std::pair<float, bool>>& pairs,
                              const std::vector<std::size_t>& groups, double error, std::size_t draws = 2000,
                              std::size_t bins = 10);

}  // namespace corvanel::tools
