// CRC-32C (Castagnoli), the checksum of the model format: it detects every error of up to 32
// adjacent bits, and any odd number of flipped bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvanel {

// The CRC-32C of `bytes`, continuing from `crc` (the CRC of what came before; 0 to start).
std::uint32_t crc32c(std::span<const std::byte> bytes, std::uint32_t crc = 0) noexcept;

namespace detail {
// The table-driven computation, which crc32c uses where the processor has no CRC instruction.
std::uint32_t crc32cPortable(std::span<const std::byte> bytes, std::uint32_t crc = 0) noexcept;
}  // namespace detail

}  // namespace corvanel
