// The trainer's parallel parts: independent jobs, each on its own thread, whose results are
// joined in order afterwards, so that the model is the same however the threads run.
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

namespace corvanel::tools {

/// Runs `work(i)` for every i below `count`, each on its own thread, and waits for all.
template <typename Work>
void forEachIndex(std::size_t count, Work&& work) {
  std::vector<std::jthread> threads;
  threads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) threads.emplace_back([&work, i] { work(i); });
}

}  // namespace corvanel::tools
