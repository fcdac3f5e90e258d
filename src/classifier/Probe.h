// The probe sequence of the classifier's open-addressing tables: the counted sets and the
// model's token table.
#pragma once

#include <cstdint>

namespace corvanel {

// From the home slot, steps of 1, 2, 3, ... slots (triangular numbers), which visit every slot of
// a power-of-two table once in its first `capacity` steps. Unlike slot-by-slot probing, strings
// whose home slots are near each other follow different paths, so runs of occupied slots do not
// merge into long clusters. The model's bytes depend on it: changing it needs a new format
// version.
struct Probe {
  std::uint64_t slot;
  std::uint64_t mask;
  std::uint64_t step = 1;

  Probe(std::uint64_t hash, std::uint64_t capacity) : slot(hash & (capacity - 1)), mask(capacity - 1) {}
  void next() { slot = (slot + step++) & mask; }
};

}  // namespace corvanel
