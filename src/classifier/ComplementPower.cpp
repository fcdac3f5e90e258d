#include "classifier/ComplementPower.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "classifier/VectorLoops.h"

namespace corvanel::scoring {

namespace {

// log2(1 + j / 128) and 1 / (1 + j / 128), the mantissa's top seven bits picking the interval;
// and 2^(i / 128).
struct Tables {
  std::array<double, 128> log2;
  std::array<double, 128> inverse;
  std::array<double, 128> exp2;
};

// Made on first use (so that a model scored while a host's statics start finds them filled), and
// fetched once a call of the loops below.
const Tables& tables() {
  static const Tables t = [] {
    Tables made;
    for (int j = 0; j < 128; ++j) {
      const double c = 1.0 + j / 128.0;
      made.log2[j] = std::log2(c);
      made.inverse[j] = 1.0 / c;
      made.exp2[j] = std::exp2(j / 128.0);
    }
    return made;
  }();
  return t;
}

// `condition ? a : b` by bits: a select that a vector register can make, where a branch would
// keep the loop out of one.
[[gnu::always_inline]] inline double choose(bool condition, double a, double b) {
  const std::uint64_t mask = 0 - static_cast<std::uint64_t>(condition);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) |
                               (std::bit_cast<std::uint64_t>(b) & ~mask));
}

constexpr double kLn2 = 0x1.62e42fefa39efp-1;
constexpr double kInverseLn2 = 0x1.71547652b82fep0;
// Bounds on the error of the approximations (relative) and of the library's pow (absolute, for
// a result below 1: 0.52 units in the last place of a double below 1 are less than 2^-53).
constexpr double kRelative = 0x1p-39;
constexpr double kPow = 0x1p-53;

// The approximations need errors well inside these bounds, so the series are short, evaluated in
// pairs (Estrin's scheme) so that the multiplications of one call overlap. They are branch-free,
// so that a loop of calls runs in vector registers, and give a finite value for every float;
// they decide the result only for 0 < x < 1 not subnormal.
//
// ln x, to a relative error below 2^-42: x = 2^k (1 + j/128)(1 + r) with 0 <= r < 2^-7 and
// log(1 + r) from its series to r^5; near 1, where that sum would cancel, log(1 + u) with
// u = x - 1 (exact) from its series to u^6, for |u| < 2^-8.
[[gnu::always_inline]] inline double logOf(float x, const Tables& t) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t exponent = bits >> 23;
  const std::uint32_t mantissa = bits & 0x7fffff;
  const std::uint32_t j = mantissa >> 16;
  const double m = 1.0 + static_cast<double>(mantissa) * 0x1p-23;
  const double r = m * t.inverse[j] - 1.0;
  const double r2 = r * r;
  const double rSeries = r * (1 - r * 0.5) + r2 * r * ((1.0 / 3 - r * 0.25) + r2 * 0.2);
  const double log2 =
      static_cast<double>(static_cast<std::int32_t>(exponent) - 127) + (t.log2[j] + rSeries * kInverseLn2);
  const double u = static_cast<double>(x) - 1.0;
  const double u2 = u * u;
  const double uSeries = u * (1 - u * 0.5) + u2 * u * ((1.0 / 3 - u * 0.25) + u2 * (0.2 - u * (1.0 / 6)));
  return choose(std::fabs(u) < 0x1p-8, uSeries, log2 * kLn2);
}

// 1 - e^z for -150 ln 2 < z < 0, to a relative error below 2^-42 where |z| < 2^-6 (the series of
// -expm1 to z^6), and to an absolute error below 2^-42 elsewhere: e^z = 2^k 2^(i/128) e^g with
// 0 <= g < ln 2 / 128 and e^g from its series to g^4. floor and ldexp by hand: without SSE 4.1
// the library's are calls.
[[gnu::always_inline]] inline double oneMinusExp(double z, bool& small, const Tables& tables) {
  const double t = z * kInverseLn2;
  std::int32_t whole = static_cast<std::int32_t>(t);
  whole -= static_cast<double>(whole) > t;
  const double scaled = (t - static_cast<double>(whole)) * 128;
  const auto i = static_cast<std::int32_t>(scaled);
  const double g = (scaled - static_cast<double>(i)) * (kLn2 / 128);
  const double g2 = g * g;
  const double expSeries = (1 + g) + g2 * ((0.5 + g * (1.0 / 6)) + g2 * (1.0 / 24));
  const auto power =
      std::bit_cast<double>(static_cast<std::uint64_t>(static_cast<std::int64_t>(1023 + whole)) << 52);
  const double y = tables.exp2[static_cast<std::size_t>(i)] * expSeries * power;
  const double z2 = z * z;
  const double expm1 =
      z * (1 + z * 0.5) + z2 * z * ((1.0 / 6 + z * (1.0 / 24)) + z2 * (1.0 / 120 + z * (1.0 / 720)));
  small = std::fabs(z) < 0x1p-6;
  return choose(small, -expm1, 1.0 - y);
}

// float(1 - g) for every g that the library's pow may give, decided from the approximation
// p = 1 - x^e: where p is small, 1 - g is exact and within p 2^-39 + 2^-53 of p; elsewhere
// g is within 2^-39 of x^e, relatively, and 1 - g is rounded, monotonically.
[[gnu::always_inline]] inline float approximately(float x, double e, bool& decided, const Tables& t) {
  bool small;
  const double p = oneMinusExp(e * logOf(x, t), small, t);
  const double y = 1.0 - p;
  const double spread = p * kRelative + kPow;
  const auto low = static_cast<float>(choose(small, p - spread, 1.0 - y * (1 + kRelative)));
  const auto high = static_cast<float>(choose(small, p + spread, 1.0 - y * (1 - kRelative)));
  const bool normal = (std::bit_cast<std::uint32_t>(x) >> 23) != 0;
  decided = (x > 0.0f) & (x < 1.0f) & normal & (low == high);
  return low;
}

void approximateAll(const float* x, float* out, std::uint32_t* decided, std::size_t n, double e) {
  // Captured by value: the loop's stores (bytes among them) could otherwise alias the captures.
  const Tables* t = &tables();
  inVectors([=]() CORVANEL_INLINE_LOOP {
    const Tables& fixed = *t;
    const float* in = x;
    float* result = out;
    std::uint32_t* known = decided;
    const std::size_t size = n;
    const double exponent = e;
    for (std::size_t i = 0; i < size; ++i) {
      bool ok;
      result[i] = approximately(in[i], exponent, ok, fixed);
      known[i] = ok;
    }
  });
}

float exactly(float x, double e) { return static_cast<float>(1.0 - std::pow(static_cast<double>(x), e)); }

// What the approximation leaves open: 0 and 1, whose powers need no pow, and the rest from pow.
float undecided(float x, double e) {
  if (x == 0.0f && e > 0) return 1.0f;  // 0^e = 0
  if (x == 1.0f) return 0.0f;           // 1^e = 1, for any e
  return exactly(x, e);
}

}  // namespace

float complementPower(float x, double e) {
  if (x == 0.0f || x == 1.0f || !(e > 0 && e <= 1)) return undecided(x, e);
  // The float is decided when both ends of the bounds narrow to the same one.
  bool decided;
  const float fast = approximately(x, e, decided, tables());
  return decided ? fast : exactly(x, e);
}

void complementPowers(const float* x, float* out, std::size_t n, double e) {
  if (!(e > 0 && e <= 1)) {
    for (std::size_t i = 0; i < n; ++i) out[i] = complementPower(x[i], e);
    return;
  }
  thread_local std::vector<std::uint32_t> decided;  // not bytes, which could alias the tables
  decided.resize(n);
  approximateAll(x, out, decided.data(), n, e);
  for (std::size_t i = 0; i < n; ++i) {
    if (!decided[i]) out[i] = undecided(x[i], e);
  }
}

}  // namespace corvanel::scoring
