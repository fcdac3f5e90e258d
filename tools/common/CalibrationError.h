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

}  // namespace corvanel::tools
