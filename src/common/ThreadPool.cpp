#include "common/ThreadPool.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

namespace corvanel {
namespace {

// The number of fork()s made since the library was loaded, counted in the child: a crew made
// before the last one belongs to another process.
std::atomic<std::uint64_t> forks{0};

void countFork() noexcept { forks.fetch_add(1, std::memory_order_relaxed); }

[[maybe_unused]] const int forksCounted = pthread_atfork(nullptr, nullptr, countFork);

}  // namespace

// One call's share of the workers, on the caller's stack; its counts under the crew's mutex.
struct ThreadPool::Job {
  Job(void (*task)(void*) noexcept, void* context) : task(task), context(context) {}

  void (*const task)(void*) noexcept;
  void* const context;
  unsigned wanted = 0;   // workers still to join; queued while it is not 0
  unsigned running = 0;  // workers in the task
  std::condition_variable done;
};

// The workers of one process and what they wait on; every field under `mutex`.
struct ThreadPool::Crew {
  Crew(std::uint64_t generation, Crew* parent) : generation(generation), parent(parent) {}

  const std::uint64_t generation;  // `forks` when made
  Crew* const parent;              // in a fork()ed child, the crew it was made after
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<Job*> queue;  // oldest first
  std::vector<std::thread> workers;
  bool stopped = false;
};

namespace {

// Stops the shared pool's workers at exit; the pool itself stays, for calls made later.
struct Stopper {
  ThreadPool& pool;
  ~Stopper() { pool.stop(); }
};

}  // namespace

ThreadPool& ThreadPool::shared() {
  // Never destroyed, so that a call from any static object's destructor still finds it. The
  // stopper, destroyed at exit as static objects are (the last made first), stops and joins its
  // workers; calls made after that run on the calling thread alone.
  static ThreadPool* const pool = std::make_unique<ThreadPool>().release();
  static const Stopper stopper{*pool};
  return *pool;
}

ThreadPool::ThreadPool() : crew_(std::make_unique<Crew>(forks.load(), nullptr).release()) {}

ThreadPool::~ThreadPool() {
  stop();
  // The crews of this process go; one that came through a fork() holds threads that do not
  // exist here, which its destructor would try to end: it is left as the fork found it.
  const std::uint64_t generation = forks.load();
  for (Crew* crew = crew_.load(); crew != nullptr && crew->generation == generation;) {
    const std::unique_ptr<Crew> own(crew);
    crew = crew->parent;
  }
}

ThreadPool::Crew& ThreadPool::crew() {
  Crew* crew = crew_.load(std::memory_order_acquire);
  const std::uint64_t generation = forks.load(std::memory_order_relaxed);
  while (crew->generation != generation) {
    // In a fork()ed child: the crew's workers stayed in the parent, and its mutex may have been
    // held there at the fork. Start afresh, keeping the old crew as it was.
    auto fresh = std::make_unique<Crew>(generation, crew);
    if (crew_.compare_exchange_strong(crew, fresh.get(), std::memory_order_acq_rel)) return *fresh.release();
  }
  return *crew;
}

void ThreadPool::serve(Crew& crew) {
  std::unique_lock lock(crew.mutex);
  for (;;) {
    crew.wake.wait(lock, [&] { return crew.stopped || !crew.queue.empty(); });
    if (crew.queue.empty()) return;
    Job& job = *crew.queue.front();
    if (--job.wanted == 0) crew.queue.erase(crew.queue.begin());
    ++job.running;
    lock.unlock();
    job.task(job.context);
    lock.lock();
    if (--job.running == 0) job.done.notify_one();
  }
}

void ThreadPool::run(unsigned helpers, void (*task)(void*) noexcept, void* context) {
  Crew& crew = this->crew();
  Job job(task, context);
  unsigned wanted = 0;
  {
    const std::lock_guard lock(crew.mutex);
    if (!crew.stopped) {
      while (crew.workers.size() < helpers) {
        try {
          crew.workers.emplace_back([&crew] { serve(crew); });
        } catch (const std::system_error&) {
          break;  // no more threads to be had: those running, and this one, share the work
        }
      }
      wanted = std::min(helpers, static_cast<unsigned>(crew.workers.size()));
      job.wanted = wanted;
      if (wanted != 0) crew.queue.push_back(&job);
    }
  }
  if (wanted == 1) {
    crew.wake.notify_one();
  } else if (wanted > 1) {
    crew.wake.notify_all();
  }
  task(context);
  std::unique_lock lock(crew.mutex);
  if (job.wanted != 0) std::erase(crew.queue, &job);  // the work is done: no one else need come
  job.done.wait(lock, [&] { return job.running == 0; });
}

void ThreadPool::stop() {
  Crew& crew = this->crew();
  std::vector<std::thread> workers;
  {
    const std::lock_guard lock(crew.mutex);
    crew.stopped = true;
    workers.swap(crew.workers);
  }
  crew.wake.notify_all();
  for (std::thread& worker : workers) worker.join();
}

}  // namespace corvanel
