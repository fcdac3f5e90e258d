// The library's worker threads, kept between its batch calls so that a call does not start and
// join threads of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>

namespace corvanel {

/// A pool of worker threads that every batch call of the process shares:
///
///     ThreadPool::shared().forEach(documents.size(), threads, 16, [&](std::size_t d) {
///       results[d] = predict(documents[d]);
///     });
///
/// Workers start when a call first asks for them (never more than kMostWorkers) and then wait
/// for the next call; at exit they are stopped and joined, and calls made after that (from a
/// static object's destructor, say) run on the calling thread alone. Any number of threads may
/// call at once: each call runs on the calling thread and on the workers that are free, so that
/// calls made together share the workers instead of each starting its own. A fork()ed child
/// starts workers of its own when it first calls; the parent's are left as the fork found them.
class ThreadPool {
 public:
  /// The most workers the pool keeps: a call that asks for more threads runs on these.
  static constexpr unsigned kMostWorkers = 255;

  /// The process's pool.
  static ThreadPool& shared();

  ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  /// Stops and joins the workers.
  ~ThreadPool();

  /// Calls work(i) for every i in [0, count), on `threads` threads (0: one a core), the calling
  /// thread among them, and never more threads than there are batches of `batch` indexes.
  /// Indexes go out in runs to whichever thread asks next: a share of what is left, never fewer
  /// than `batch`, so that runs are long at first and short at the end, threads that meet costly
  /// items take fewer, and a worker busy with another call leaves its share to the others. The
  /// first exception that `work` throws stops every thread at its next item, and is thrown again
  /// once every thread has left the call.
  template <class Work>
  void forEach(std::size_t count, unsigned threads, std::size_t batch, Work&& work);

  /// Stops the workers and joins them; later calls run on the calling thread alone.
  void stop();

 private:
  struct Crew;
  struct Job;

  // Calls task(context) on this thread and on up to `helpers` workers at once; returns when
  // every call has returned. The task must finish the work alone if no worker comes.
  void run(unsigned helpers, void (*task)(void*) noexcept, void* context);
  // This process's crew, made afresh in a fork()ed child.
  Crew& crew();
  // A worker's loop: takes a share of the oldest job queued, until the crew stops.
  static void serve(Crew& crew);

  std::atomic<Crew*> crew_;
};

template <class Work>
void ThreadPool::forEach(std::size_t count, unsigned threads, std::size_t batch, Work&& work) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t batches = (count + batch - 1) / batch;
  const std::size_t helpers = std::min<std::size_t>(threads, batches) - (batches == 0 ? 0 : 1);
  struct Share {
    Share(Work& work, std::size_t count, std::size_t batch, std::size_t threads)
        : work(work), count(count), batch(batch), spread(2 * threads) {}

    // The next run of indexes, [from, to): a spread-th of what is left and never fewer than
    // `batch`. Runs are long while much is left, so that each thread's items lie side by side
    // and the shared cursor is seldom touched, and short at the end, so that the threads finish
    // together. False once every index is handed out.
    bool nextRun(std::size_t& from, std::size_t& to) {
      from = next.load(std::memory_order_relaxed);
      do {
        if (from >= count) return false;
        to = from + std::max(batch, (count - from) / spread);
      } while (!next.compare_exchange_weak(from, to, std::memory_order_relaxed));
      to = std::min(to, count);
      return true;
    }

    Work& work;
    const std::size_t count;
    const std::size_t batch;
    const std::size_t spread;
    std::atomic<std::size_t> next{0};
    alignas(64) std::atomic<bool> failed{false};  // read at every item: a line of its own
    std::mutex failureMutex;
    std::exception_ptr failure;
  } share(work, count, batch, std::min<std::size_t>(helpers, kMostWorkers) + 1);
  const auto take = [](void* context) noexcept {
    Share& s = *static_cast<Share*>(context);
    try {
      for (std::size_t from, to; s.nextRun(from, to);) {
        for (std::size_t i = from; i < to && !s.failed.load(std::memory_order_relaxed); ++i) s.work(i);
      }
    } catch (...) {
      const std::lock_guard lock(s.failureMutex);
      if (!s.failure) s.failure = std::current_exception();
      s.next.store(s.count, std::memory_order_relaxed);  // the others stop too
      s.failed.store(true, std::memory_order_relaxed);
    }
  };
  if (helpers == 0) {
    take(&share);
  } else {
    run(static_cast<unsigned>(std::min<std::size_t>(helpers, kMostWorkers)), take, &share);
  }
  if (share.failure) std::rethrow_exception(share.failure);
}

}  // namespace corvanel
