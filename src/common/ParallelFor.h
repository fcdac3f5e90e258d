// Runs a loop over indexes on several threads, for the library's batch calls.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace corvanel {

/// Calls work(i) for every i in [0, count), on `threads` threads (0: one a core; never more than
/// there are batches), the calling thread among them. Indexes go out `batch` at a time to
/// whichever thread asks next, so that threads that meet costly items take fewer. Should a
/// thread fail to start, the others do its share. The first exception that `work` throws stops
/// the handing out and is thrown again once every thread has finished.
template <class Work>
void parallelFor(std::size_t count, unsigned threads, std::size_t batch, Work&& work) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t batches = (count + batch - 1) / batch;
  const std::size_t helpers = std::min<std::size_t>(threads, batches) - (batches == 0 ? 0 : 1);
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  const auto run = [&] {
    try {
      for (std::size_t from; (from = next.fetch_add(batch, std::memory_order_relaxed)) < count;) {
        const std::size_t to = std::min(from + batch, count);
        for (std::size_t i = from; i < to; ++i) work(i);
      }
    } catch (...) {
      const std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
      next.store(count, std::memory_order_relaxed);  // the others stop too
    }
  };
  {
    std::vector<std::jthread> pool;
    pool.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
      try {
        pool.emplace_back(run);
      } catch (const std::system_error&) {
        break;  // no more threads to be had: those running, and this one, share the work
      }
    }
    run();
  }  // joins
  if (failure) std::rethrow_exception(failure);
}

}  // namespace corvanel
