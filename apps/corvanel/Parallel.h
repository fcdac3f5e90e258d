// Running a job over contiguous chunks of work on several threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace corvanel::cli {

/// `requested` threads, or one a core for 0.
inline unsigned resolveThreads(unsigned requested) {
  if (requested > 0) return requested;
  return std::max(1u, std::thread::hardware_concurrency());
}

/// Cuts [0, count) into `chunks` contiguous ranges of nearly equal size, in order, and calls
/// job(chunk, begin, end) for each on a thread of its own (the caller's thread for one chunk).
/// The first exception a job throws is rethrown here once every thread has ended.
template <typename Job>
void forEachChunk(std::size_t count, std::size_t chunks, Job&& job) {
  chunks = std::max<std::size_t>(1, chunks);
  const auto begin = [&](std::size_t chunk) { return count * chunk / chunks; };
  if (chunks == 1) {
    job(std::size_t{0}, std::size_t{0}, count);
    return;
  }
  std::exception_ptr failure;
  std::mutex mutex;
  {
    std::vector<std::jthread> threads;
    threads.reserve(chunks);
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
      threads.emplace_back([&, chunk] {
        try {
          job(chunk, begin(chunk), begin(chunk + 1));
        } catch (...) {
          const std::lock_guard lock(mutex);
          if (!failure) failure = std::current_exception();
        }
      });
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace corvanel::cli
