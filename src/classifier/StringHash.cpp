#include "classifier/StringHash.h"

#include <corvanel/Bayes.h>

#include <chrono>
#include <random>

namespace corvanel {

namespace {

std::uint64_t draw(std::random_device& source) {
  return std::uint64_t{source()} << 32 | std::uint64_t{source()};
}

// What differs between processes when the system has no random source: the clock and where the
// loader put the stack and the library.
HashKey fallbackKey() {
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto wall = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  int onStack = 0;
  const auto stack = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&onStack));
  const auto code = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&fallbackKey));
  const HashKey& k = kFixedHashKey;
  return {detail::fold(now ^ k.seed, stack ^ k.word), detail::fold(wall ^ k.word, code ^ k.length),
          detail::fold(now ^ k.length, wall ^ stack ^ k.seed)};
}

}  // namespace

HashKey randomHashKey() noexcept {
  HashKey key;
  try {
    std::random_device source;
    key = {draw(source), draw(source), draw(source)};
  } catch (...) {
    key = fallbackKey();
  }
  // A string's length is xored into this word before a multiplication; with its top bit set the
  // factor is never zero, which would give every string of that length the same hash.
  key.length |= std::uint64_t{1} << 63;
  return key;
}

const HashKey& processHashKey() noexcept {
  static const HashKey key = randomHashKey();
  return key;
}

std::size_t StringHash::operator()(std::string_view s) const noexcept {
  return hashString(s, processHashKey());
}

}  // namespace corvanel
