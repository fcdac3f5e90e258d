// The arithmetic of the naive Bayes and Robinson scores, step by step in single precision, shared
// by Bayes and Model so that both give the same bits: each operation here is rounded where the
// scores' definition rounds it, and nothing may be reordered or fused.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace corvanel::scoring {

// Totals are signed 32-bit. They are summed in 64 bits and narrowed here, which C++20 defines
// as reduction modulo 2^32: a total past the 32-bit range wraps instead of overflowing.
inline std::int32_t narrow(std::uint64_t sum) { return static_cast<std::int32_t>(sum); }
inline std::int32_t narrow(std::int64_t sum) { return static_cast<std::int32_t>(sum); }

// N + 1 for a label whose counted set has the total `total`, in 32 bits.
inline float labelDenominator(std::int64_t total) {
  return static_cast<float>(narrow(static_cast<std::uint64_t>(total) + 1));
}

// The naive Bayes factor pS: the total of allFrequencies over N + 1.
inline float naivePS(std::int64_t allTotal, float denominator) {
  return static_cast<float>(narrow(allTotal)) / denominator;
}

// trunc(q) as a signed 64-bit integer. q is finite and non-negative for every count that fits
// 32 bits; the guards keep the conversion defined for totals that wrapped.
inline std::int64_t truncate(float q) {
  if (std::isnan(q)) return 0;
  if (q >= 0x1p63f) return std::numeric_limits<std::int64_t>::max();
  if (q <= -0x1p63f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(q);
}

// The term a = trunc(T / I) / N of an f score.
inline float fScoreA(std::int32_t total, std::int64_t labelSize, std::int32_t in) {
  const float q = static_cast<float>(total) / static_cast<float>(in);
  return static_cast<float>(truncate(q)) / static_cast<float>(labelSize);
}

// The f score r / (a + r) with r = I / O.
inline float fScoreFromA(float a, std::int32_t in, std::int32_t out) {
  const float r = static_cast<float>(in) / static_cast<float>(out);
  const float sum = a + r;
  return r / sum;
}

// One f score: (I / O) / (trunc(T / I) / N + I / O), each step rounded to a 32-bit float.
inline float fScore(std::int32_t total, std::int64_t labelSize, std::int32_t in, std::int32_t out) {
  return fScoreFromA(fScoreA(total, labelSize, in), in, out);
}

// The exponent 1 / n of Robinson's combination: a 32-bit division, widened.
inline double robinsonExponent(std::size_t size) {
  const std::int32_t n = narrow(static_cast<std::uint64_t>(size));
  return static_cast<double>(1.0f / static_cast<float>(n));
}

// (P - Q) / (P + Q) in 32-bit floats.
inline float robinsonFromPowers(float p, float q) {
  const float difference = p - q;
  const float sum = p + q;
  return difference / sum;
}

// Robinson's combination of n f scores, given the product F of the scores and the product G of
// their complements (each multiplied in list order in 32-bit floats); double precision only in
// the power step.
inline float robinsonFromProducts(float product, float complementProduct, std::size_t size) {
  const double exponent = robinsonExponent(size);
  const float p = static_cast<float>(1.0 - std::pow(static_cast<double>(complementProduct), exponent));
  const float q = static_cast<float>(1.0 - std::pow(static_cast<double>(product), exponent));
  return robinsonFromPowers(p, q);
}

}  // namespace corvanel::scoring
