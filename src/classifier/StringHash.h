// A fast keyed 64-bit hash of short strings, the keys of every counted set and label table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace corvanel {

// The secret words mixed into every hash. Each word of input is xored with a key word before it
// is multiplied, so which strings collide depends on the key: with a key drawn at random per
// process, a list of colliding strings cannot be made offline, and one made against another
// key (another process, or the constants below) collides no more than random strings do.
struct HashKey {
  std::uint64_t seed;
  std::uint64_t word;
  std::uint64_t length;
};

// The process's key: drawn once from the system's random source, on first use.
const HashKey& processHashKey() noexcept;

// A key drawn anew from the system's random source (from the clock and addresses where it has
// none), for a table that outlives the process: a model's.
HashKey randomHashKey() noexcept;

// A fixed key, for what must hash the same in every process (tests, offline tools); never for a
// table that takes strings from outside.
inline constexpr HashKey kFixedHashKey{0xa0761d6478bd642fULL, 0xe7037ed1a0b428dbULL, 0x8ebc6af09c88c6e3ULL};

namespace detail {

inline std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint64_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Folds the 128-bit product of two words into one.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace detail

// Multiply-fold hashing: words of text are mostly under 16 bytes, which take two overlapping
// loads and two multiplications, with no call and no loop. For each length the two words read
// determine the string, so distinct strings collide only through the keyed multiplications.
inline std::size_t hashString(std::string_view s, const HashKey& key) noexcept {
  using detail::fold;
  using detail::load32;
  using detail::load64;
  const char* p = s.data();
  const std::size_t n = s.size();
  std::uint64_t seed = key.seed;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n <= 16) {
    if (n >= 4) {
      const std::size_t step = (n >> 3) << 2;  // 0 for 4..7 bytes, 4 for 8..16
      a = (load32(p) << 32) | load32(p + step);
      b = (load32(p + n - 4) << 32) | load32(p + n - 4 - step);
    } else if (n > 0) {
      a = (std::uint64_t{static_cast<unsigned char>(p[0])} << 16) |
          (std::uint64_t{static_cast<unsigned char>(p[n >> 1])} << 8) | static_cast<unsigned char>(p[n - 1]);
    }
  } else {
    std::size_t left = n;
    while (left > 16) {
      seed = fold(load64(p) ^ key.word, load64(p + 8) ^ seed);
      p += 16;
      left -= 16;
    }
    a = load64(p + left - 16);  // the last 16 bytes, overlapping what the loop read
    b = load64(p + left - 8);
  }
  return fold(key.length ^ n, fold(a ^ key.word, b ^ seed));
}

// The bytes of a string of at most sixteen as two little-endian words, zero past its end.
struct PaddedWords {
  std::uint64_t low;
  std::uint64_t high;
};

namespace detail {

// Masks that keep the first n bytes of sixteen, n from 0 to 16.
struct SixteenMasks {
  std::uint64_t low[17];
  std::uint64_t high[17];
  constexpr SixteenMasks() : low(), high() {
    for (int n = 0; n <= 16; ++n) {
      low[n] = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
      high[n] = n >= 16 ? ~std::uint64_t{0} : n <= 8 ? 0 : (std::uint64_t{1} << (8 * (n - 8))) - 1;
    }
  }
};
inline constexpr SixteenMasks kSixteenMasks{};

}  // namespace detail

// The words of `n` (at most 16) bytes at `p`. With `sixteenReadable` the caller vouches that
// sixteen bytes from `p` lie in memory it may read (a std::string's storage holds capacity() + 1
// chars, and its capacity is at least 15): two loads and two masks, with no branch on the length.
// Otherwise the bytes are copied.
inline PaddedWords paddedWords(const char* p, std::size_t n, bool sixteenReadable) noexcept {
  if (!sixteenReadable) {
    char buffer[16] = {};
    if (n != 0) std::memcpy(buffer, p, n);
    return {detail::load64(buffer), detail::load64(buffer + 8)};
  }
  return {detail::load64(p) & detail::kSixteenMasks.low[n],
          detail::load64(p + 8) & detail::kSixteenMasks.high[n]};
}

// Whether sixteen bytes from a std::string's data() lie in its storage: its capacity + 1 chars.
template <class String>
bool sixteenReadable(const String& s) noexcept {
  return s.capacity() >= 15;
}

// The hash of a string of at most sixteen bytes from its padded words: for each length the words
// determine the string, as in hashString.
inline std::size_t hashPaddedWords(PaddedWords w, std::size_t n, const HashKey& key) noexcept {
  return detail::fold(key.length ^ n, detail::fold(w.low ^ key.word, w.high ^ key.seed));
}

// A hash of the same strength as hashString whose short strings (up to sixteen bytes, nearly every
// word) take no branch on their length when sixteen bytes can be read: their bytes zero-padded to
// two words. Longer strings hash as in hashString. It gives other values than hashString.
inline std::size_t hashStringPadded(const char* p, std::size_t n, bool sixteenReadable,
                                    const HashKey& key) noexcept {
  if (n <= 16) return hashPaddedWords(paddedWords(p, n, sixteenReadable), n, key);
  return hashString(std::string_view(p, n), key);
}

inline std::size_t hashStringPadded(std::string_view s, const HashKey& key) noexcept {
  return hashStringPadded(s.data(), s.size(), false, key);
}

// Byte equality without a library call for the short strings that dominate; longer ones go to
// memcmp. Loads stay inside both strings.
inline bool equalStrings(std::string_view a, std::string_view b) noexcept {
  using detail::load32;
  using detail::load64;
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    if (n > 16) return std::memcmp(p, q, n) == 0;
    return ((load64(p) ^ load64(q)) | (load64(p + n - 8) ^ load64(q + n - 8))) == 0;
  }
  if (n >= 4) return ((load32(p) ^ load32(q)) | (load32(p + n - 4) ^ load32(q + n - 4))) == 0;
  if (n == 0) return true;
  // The first, middle and last bytes are every byte of a string of one to three.
  return ((p[0] ^ q[0]) | (p[n >> 1] ^ q[n >> 1]) | (p[n - 1] ^ q[n - 1])) == 0;
}

}  // namespace corvanel
