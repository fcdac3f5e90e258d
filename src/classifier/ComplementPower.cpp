#include "classifier/ComplementPower.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace corvanel::scoring {

namespace {

// log2(1 + j / 128) and 1 / (1 + j / 128): the mantissa's top seven bits pick the interval.
struct LogTable {
  std::array<double, 128> log2;
  std::array<double, 128> inverse;
};

// 2^(i / 128).
using ExpTable = std::array<double, 128>;

// Filled when the library loads, so that a call checks no guard.
const LogTable kLogTable = [] {
  LogTable t;
  for (int j = 0; j < 128; ++j) {
    const double c = 1.0 + j / 128.0;
    t.log2[j] = std::log2(c);
    t.inverse[j] = 1.0 / c;
  }
  return t;
}();

const ExpTable kExpTable = [] {
  ExpTable t;
  for (int i = 0; i < 128; ++i) t[i] = std::exp2(i / 128.0);
  return t;
}();

constexpr double kLn2 = 0x1.62e42fefa39efp-1;
constexpr double kInverseLn2 = 0x1.71547652b82fep0;

// The approximations below need an error well inside the bound that complementPower allows
// (2^-36): short series, evaluated in pairs (Estrin's scheme) so that the multiplications of one
// call overlap.

// log2 of a positive, finite float, with an absolute error below 2^-44: x = 2^k (1 + j/128)(1 + r)
// with 0 <= r < 2^-7, and log(1 + r) from its series to r^5, whose remainder is below 2^-44.
double log2Of(float x) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  int exponent = static_cast<int>(bits >> 23);
  if (exponent == 0) {  // subnormal: scale by 2^24, exactly
    bits = std::bit_cast<std::uint32_t>(x * 0x1p24f);
    exponent = static_cast<int>(bits >> 23) - 24;
  }
  const std::uint32_t mantissa = bits & 0x7fffff;
  const auto j = static_cast<std::size_t>(mantissa >> 16);
  const double m = 1.0 + static_cast<double>(mantissa) * 0x1p-23;
  const double r = m * kLogTable.inverse[j] - 1.0;
  const double r2 = r * r;
  const double series = r * (1 - r * 0.5) + r2 * r * ((1.0 / 3 - r * 0.25) + r2 * 0.2);
  return static_cast<double>(exponent - 127) + (kLogTable.log2[j] + series * kInverseLn2);
}

// 2^t for -200 < t <= 0, with a relative error below 2^-44: t = k + i/128 + g, 0 <= g < 1/128,
// and 2^g from the series of exp(g ln 2) to the fourth power, whose remainder is below 2^-44.
// floor and ldexp by hand: without SSE 4.1 the library's are calls.
double exp2Of(double t) {
  double k = static_cast<double>(static_cast<std::int64_t>(t));
  if (k > t) k -= 1;
  const double scaled = (t - k) * 128;  // exact
  const auto i = static_cast<std::size_t>(scaled);
  const double z = (scaled - static_cast<double>(i)) * (kLn2 / 128);
  const double z2 = z * z;
  const double series = (1 + z) + z2 * ((0.5 + z * (1.0 / 6)) + z2 * (1.0 / 24));
  const auto power =
      std::bit_cast<double>(static_cast<std::uint64_t>(1023 + static_cast<std::int64_t>(k)) << 52);
  return kExpTable[i] * series * power;
}

float exactly(float x, double e) { return static_cast<float>(1.0 - std::pow(static_cast<double>(x), e)); }

}  // namespace

float complementPower(float x, double e) {
  if (x == 0.0f && e > 0) return 1.0f;  // 0^e = 0
  if (x == 1.0f) return 0.0f;           // 1^e = 1, for any e
  if (!(x > 0.0f && x < 1.0f && e > 0 && e <= 1)) return exactly(x, e);
  // With 0 < x < 1 and 0 < e <= 1: -150 < t < 0. The error of y is below 2^-42 relative; the
  // library's pow is within 2^-52 of x^e; the bound of 2^-36 leaves room for both and more.
  const double y = exp2Of(e * log2Of(x));
  const auto low = static_cast<float>(1.0 - y * (1 + 0x1p-36));
  const auto high = static_cast<float>(1.0 - y * (1 - 0x1p-36));
  return low == high ? low : exactly(x, e);
}

}  // namespace corvanel::scoring
