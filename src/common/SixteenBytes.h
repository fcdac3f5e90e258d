// Finds a byte among sixteen at once: what the hash tables of the model formats compare their
// slots' one-byte tags with.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvanel {

/// How many bytes matchingBytes() compares.
inline constexpr std::size_t kSixteen = 16;

/// Bit k set where bytes[k] == byte, for the sixteen bytes from `bytes` (any alignment): one SSE2
/// compare where there is SSE2, a plain loop elsewhere.
inline std::uint32_t matchingBytes(const void* bytes, std::uint8_t byte) noexcept {
#if defined(__SSE2__)
  const __m128i group = _mm_loadu_si128(static_cast<const __m128i*>(bytes));
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(group, _mm_set1_epi8(static_cast<char>(byte)))));
#else
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::uint32_t mask = 0;
  for (std::size_t k = 0; k < kSixteen; ++k) mask |= std::uint32_t{p[k] == byte} << k;
  return mask;
#endif
}

}  // namespace corvanel
