#include "classifier/RobinsonBest.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "classifier/ComplementPower.h"
#include "classifier/ScoreArithmetic.h"
#include "classifier/VectorLoops.h"

namespace corvanel::scoring {

namespace {

// The error of the estimate, the error of the exact step, and the margin kept beside them.
//
// The estimate of P = 1 - x^e has a relative error below 2^-19: ln x below 3 x 2^-24 (the series
// below leaves 2^-28, each of the dozen float operations adds at most 2^-24 of a sum whose terms
// do not cancel by more than half), e x ln x another 2^-23, 1 - e^-a from its series below 2^-22
// for a < 1/4, and from 2^-n e^-g elsewhere below 2^-22 of e^-a, which is at most 3.6 times P
// there; the error of a itself reaches P as a e^-a / P <= 1 times its relative error. The exact
// step's float p has a relative error of 2^-24 from its rounding and 2^-53 / P from pow, and P
// is at least e 2^-24 >= 2^-34 for a product below 1 when e >= 2^-10: below 2^-19 too. A score
// S = (P - Q) / (P + Q) moves by 2PQ / (P + Q)^2 = (1 - S^2) / 2 times the relative errors of P
// and Q, and the three float operations of either side add 3 x 2^-24 of |S| <= 1: the estimate
// is within (1 - S^2) 2^-18 + 2^-21 of the exact step's score. (The scores of many labels crowd
// near -1, where 1 - S^2 is small, so the bound must shrink with it.) The margin takes twice
// that, from the estimate's own S (whose 1 - S^2 differs from the exact one's by far less than the
// bound): the scores of a thousand labels can lie within 10^-5 of each other, so a wider margin
// would leave many of them to the exact step.
[[gnu::always_inline]] inline float marginOf(float s) { return (1.0f - s * s) * 0x1p-17f + 0x1p-20f; }

constexpr double kSmallestExponent = 0x1p-10;
constexpr std::size_t kFewestLabels = 32;

[[gnu::always_inline]] inline float choose(bool condition, float a, float b) {
  const std::uint32_t mask = 0u - static_cast<std::uint32_t>(condition);
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & mask) |
                              (std::bit_cast<std::uint32_t>(b) & ~mask));
}

constexpr float kLn2 = 0x1.62e43p-1f;
constexpr float kInverseLn2 = 0x1.715476p0f;

// ln x for a positive float: x = 2^k m with sqrt(1/2) <= m < sqrt(2) (a subnormal x scaled by
// 2^24 first, exactly), and ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| < 0.1716, from its
// series to s^9 (what it leaves is below 2^-28 of ln m).
[[gnu::always_inline]] inline float logOf(float x) {
  const bool subnormal = x < 0x1p-126f;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(choose(subnormal, x * 0x1p24f, x));
  const std::int32_t k = static_cast<std::int32_t>(bits - 0x3f3504f3u) >> 23;  // 0x3f3504f3: sqrt(1/2)
  const float m = std::bit_cast<float>(bits - (static_cast<std::uint32_t>(k) << 23));
  const float s = (m - 1.0f) / (m + 1.0f);
  const float z = s * s;
  const float series = 1.0f + z * (1.0f / 3 + z * (1.0f / 5 + z * (1.0f / 7 + z * (1.0f / 9))));
  return static_cast<float>(k - (subnormal ? 24 : 0)) * kLn2 + 2.0f * s * series;
}

// 1 - e^-a for a >= 0: below 1/4 the series of -expm1(-a) to a^6 (what it leaves is below 2^-24
// of the sum); elsewhere e^-a = 2^-n e^-g with n the nearest integer to a / ln 2 (at most 126,
// past which 1 - e^-a is 1 in a float) and |g| <= ln 2 / 2, e^-g from its series to g^6.
[[gnu::always_inline]] inline float oneMinusExp(float a) {
  const float small =
      a * (1.0f - a * (0.5f - a * (1.0f / 6 - a * (1.0f / 24 - a * (1.0f / 120 - a * (1.0f / 720))))));
  // Clamped to [0, 126] by selects, which also take a NaN (of a product outside the estimate's
  // range) to a number that converts.
  float t = a * kInverseLn2;
  t = choose(t < 126.0f, t, 126.0f);
  t = choose(t > 0.0f, t, 0.0f);
  const auto n = static_cast<std::int32_t>(t + 0.5f);
  const float g = (t - static_cast<float>(n)) * kLn2;
  const float expG =
      1.0f - g * (1.0f - g * (0.5f - g * (1.0f / 6 - g * (1.0f / 24 - g * (1.0f / 120 - g * (1.0f / 720))))));
  const float power = std::bit_cast<float>(static_cast<std::uint32_t>(127 - n) << 23);
  return choose(a < 0.25f, small, 1.0f - power * expG);
}

// 0 <= a < 1 and 0 <= b < 1: no sign, no NaN, in one comparison of their bits.
[[gnu::always_inline]] inline bool bothBelowOne(float a, float b) {
  return std::max(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)) < 0x3f800000u;
}

// 1 - x^e for 0 <= x < 1: exactly 1 for 0, as the exact step gives it.
[[gnu::always_inline]] inline float complementPowerOf(float x, float e) {
  return choose(x == 0.0f, 1.0f, oneMinusExp(-(e * logOf(x))));
}

[[gnu::always_inline]] inline float estimate(float product, float complementProduct, float e) {
  const float p = complementPowerOf(complementProduct, e);
  const float q = complementPowerOf(product, e);
  const float s = (p - q) / (p + q);
  const bool valid = bothBelowOne(product, complementProduct);
  return choose(valid, s, std::numeric_limits<float>::quiet_NaN());
}

// Each label's bounds: the estimate less and plus its margin; NaN and +infinity where the
// estimate does not apply.
void boundAll(const float* product, const float* complementProduct, float e, float* lower, float* upper,
              std::size_t n) {
  inVectors([=]() CORVANEL_INLINE_LOOP {
    const float* f = product;
    const float* g = complementProduct;
    float* low = lower;
    float* high = upper;
    const float exponent = e;
    for (std::size_t l = 0, size = n; l < size; ++l) {
      const float s = estimate(f[l], g[l], exponent);
      const float margin = marginOf(s);
      const bool valid = s == s;
      low[l] = s - margin;
      high[l] = choose(valid, s + margin, std::numeric_limits<float>::infinity());
    }
  });
}

// The highest of the lower bounds that are numbers (NaN when none is), sixteen lanes at a time:
// a comparison the loop carries from element to element would keep it out of vector registers.
float highest(const float* lower, std::size_t n) {
  constexpr std::size_t kLanes = 16;
  float lanes[kLanes];
  inVectors([&]() CORVANEL_INLINE_LOOP {
    float most[kLanes];
    for (float& m : most) m = -std::numeric_limits<float>::infinity();
    std::size_t l = 0;
    for (; l + kLanes <= n; l += kLanes) {
      for (std::size_t j = 0; j < kLanes; ++j) most[j] = lower[l + j] > most[j] ? lower[l + j] : most[j];
    }
    for (; l < n; ++l) most[0] = lower[l] > most[0] ? lower[l] : most[0];
    for (std::size_t j = 0; j < kLanes; ++j) lanes[j] = most[j];
  });
  float top = lanes[0];
  for (const float m : lanes) top = m > top ? m : top;
  return top == -std::numeric_limits<float>::infinity() ? std::numeric_limits<float>::quiet_NaN() : top;
}

// The k-th highest of the lower bounds that are numbers; NaN when fewer than k are.
float kthHighest(const std::vector<float>& lower, std::size_t k) {
  if (k == 1) return highest(lower.data(), lower.size());
  thread_local std::vector<float> numbers;
  numbers.clear();
  for (const float s : lower) {
    if (!std::isnan(s)) numbers.push_back(s);
  }
  if (numbers.size() < k) return std::numeric_limits<float>::quiet_NaN();
  std::nth_element(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(k - 1), numbers.end(),
                   std::greater<>());
  return numbers[k - 1];
}

}  // namespace

float estimatedRobinson(float product, float complementProduct, float e) {
  return estimate(product, complementProduct, e);
}

bool bestRobinsonScores(const float* product, const float* complementProduct, std::size_t labels, double e,
                        std::size_t k, float* scores) {
  if (labels < kFewestLabels || k == 0 || k >= labels || !(e >= kSmallestExponent && e <= 1.0)) return false;
  thread_local std::vector<float> lower;
  thread_local std::vector<float> upper;
  lower.resize(labels);
  upper.resize(labels);
  // e is 1 / n in single precision, widened: exact as a float.
  boundAll(product, complementProduct, static_cast<float>(e), lower.data(), upper.data(), labels);
  // At least k labels score at least the k-th highest lower bound: a label whose upper bound is
  // below it cannot be among the k best; one without an estimate always can.
  const float threshold = kthHighest(lower, k);
  if (std::isnan(threshold)) return false;
  thread_local std::vector<std::uint32_t> candidates;
  candidates.clear();
  for (std::size_t l = 0; l < labels; ++l) {
    if (!(upper[l] < threshold)) candidates.push_back(static_cast<std::uint32_t>(l));
  }
  if (candidates.size() > k + labels / 8) return false;
  std::fill(scores, scores + labels, -std::numeric_limits<float>::infinity());
  for (const std::uint32_t l : candidates)
    scores[l] = robinsonFromPowers(complementPower(complementProduct[l], e), complementPower(product[l], e));
  return true;
}

}  // namespace corvanel::scoring
