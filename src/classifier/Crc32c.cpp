/*
 * Computes a running CRC-32C over bytes, either with a processor instruction or with tables built
 * at compile time. Both loops take eight bytes a step, finish the tail bytewise, and work on the
 * complemented register, so the public functions invert the CRC on the way in and out. The two
 * must agree bit for bit, since the processor alone decides which one crc32c runs.
 */
#include "classifier/Crc32c.h"

#include <array>
#include <cstring>

namespace corvanel {

namespace {

constexpr std::uint32_t kPolynomial = 0x82f63b78;  // reflected

// Eight tables of 256 entries: table k gives the CRC of a byte followed by k zero bytes, so that
// eight bytes are folded in at once.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables makeTables() {
  Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i;
    // For i = 0x80, seven plain shifts leave 1 and the eighth gives kPolynomial, so t[0][128] is
    // 0x82f63b78.
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    t[0][i] = crc;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    // Pushes one more zero byte through the previous table's entry, which is why table 0 must be
    // complete first.
    for (std::uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
  }
  return t;
}

constexpr Tables kTables = makeTables();

std::uint32_t byteAt(const std::byte* p) { return std::to_integer<std::uint32_t>(*p); }

std::uint32_t portable(const std::byte* p, std::size_t n, std::uint32_t crc) {
  for (; n >= 8; n -= 8, p += 8) {
    // Assembled by shifts, so the result depends on neither the host's byte order nor the
    // alignment of p.
    const std::uint32_t low =
        crc ^ (byteAt(p) | byteAt(p + 1) << 8 | byteAt(p + 2) << 16 | byteAt(p + 3) << 24);
    // The first byte still has seven after it, hence table 7; the last has none, hence table 0.
    crc = kTables[7][low & 0xff] ^ kTables[6][(low >> 8) & 0xff] ^ kTables[5][(low >> 16) & 0xff] ^
          kTables[4][low >> 24] ^ kTables[3][byteAt(p + 4)] ^ kTables[2][byteAt(p + 5)] ^
          kTables[1][byteAt(p + 6)] ^ kTables[0][byteAt(p + 7)];
  }
  for (; n > 0; --n, ++p) crc = (crc >> 8) ^ kTables[0][(crc ^ byteAt(p)) & 0xff];
  return crc;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The processor's CRC-32C instruction (SSE 4.2), eight bytes a step, where the processor has it.
__attribute__((target("sse4.2"))) std::uint32_t hardware(const std::byte* p, std::size_t n,
                                                         std::uint32_t crc) {
  std::uint64_t wide = crc;
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t word;
    // memcpy because p may be unaligned.
    std::memcpy(&word, p, sizeof word);
    wide = __builtin_ia32_crc32di(wide, word);
  }
  auto narrow = static_cast<std::uint32_t>(wide);
  for (; n > 0; --n, ++p) narrow = __builtin_ia32_crc32qi(narrow, std::to_integer<unsigned char>(*p));
  return narrow;
}

bool haveHardware() {
  static const bool have = __builtin_cpu_supports("sse4.2");
  return have;
}
#endif

}  // namespace

std::uint32_t crc32c(std::span<const std::byte> bytes, std::uint32_t crc) noexcept {
  // Undoes the final inversion of the preceding call, so chunks chain; empty input returns crc
  // unchanged.
  crc = ~crc;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (haveHardware()) return ~hardware(bytes.data(), bytes.size(), crc);
#endif
  return ~portable(bytes.data(), bytes.size(), crc);
}

std::uint32_t detail::crc32cPortable(std::span<const std::byte> bytes, std::uint32_t crc) noexcept {
  return ~portable(bytes.data(), bytes.size(), ~crc);
}

}  // namespace corvanel
