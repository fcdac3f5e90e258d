#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/ThreadPool.h"

#if defined(__SANITIZE_THREAD__)
#define CORVANEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVANEL_TSAN 1
#endif
#endif

namespace corvanel {
namespace {

// How many times forEach called work(i) for each i, and on which threads.
struct Visits {
  explicit Visits(std::size_t count) : times(count) {}

  void operator()(std::size_t i) {
    times[i].fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
    kernelThreads.insert(gettid());  // unlike a std::thread::id, not the next thread's too
  }
  bool eachOnce() const {
    return std::all_of(times.begin(), times.end(), [](const auto& t) { return t.load() == 1; });
  }

  std::vector<std::atomic<int>> times;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::set<pid_t> kernelThreads;
};

TEST(ThreadPoolTest, VisitsEveryIndexOnceOnAtMostTheThreadsAsked) {
  struct Case {
    std::size_t count;
    unsigned threads;
    std::size_t batch;
  };
  ThreadPool pool;
  for (const Case& c : std::vector<Case>{{0, 4, 16},
                                         {1, 4, 16},
                                         {15, 4, 16},
                                         {17, 4, 16},
                                         {1000, 1, 16},
                                         {1000, 3, 7},
                                         {1000, 8, 1},
                                         {64, 64, 1},
                                         {100003, 8, 16},
                                         {5000, 0, 16}}) {
    Visits visits(c.count);
    pool.forEach(c.count, c.threads, c.batch, visits);
    const std::string what =
        std::to_string(c.count) + " on " + std::to_string(c.threads) + " by " + std::to_string(c.batch);
    EXPECT_TRUE(visits.eachOnce()) << what;
    const std::size_t batches = (c.count + c.batch - 1) / c.batch;
    const unsigned threads = c.threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : c.threads;
    EXPECT_LE(visits.threads.size(), std::min<std::size_t>(threads, batches)) << what;
    if (batches <= 1) {
      EXPECT_TRUE(c.count == 0 || visits.threads == std::set{std::this_thread::get_id()}) << what;
    }
  }
}

// The workers stay from call to call: a pool that started threads for each call would show new
// ones every time. Each call's items wait for a worker to come.
TEST(ThreadPoolTest, KeepsItsWorkersFromCallToCall) {
  ThreadPool pool;
  const std::thread::id caller = std::this_thread::get_id();
  std::set<pid_t> seen;
  for (int call = 0; call < 50; ++call) {
    Visits visits(400);
    std::atomic<bool> workerCame{false};
    pool.forEach(400, 4, 1, [&](std::size_t i) {
      visits(i);
      if (std::this_thread::get_id() != caller) workerCame = true;
      while (!workerCame) std::this_thread::yield();
    });
    ASSERT_TRUE(visits.eachOnce());
    seen.insert(visits.kernelThreads.begin(), visits.kernelThreads.end());
  }
  EXPECT_LE(seen.size(), 4u);
}

// An exception thrown on a worker stops the call and reaches the caller, and the pool serves the
// next call.
TEST(ThreadPoolTest, AWorkersExceptionReachesTheCaller) {
  ThreadPool pool;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> workerCame{false};
  std::atomic<std::size_t> calls{0};
  const auto work = [&](std::size_t) {
    calls.fetch_add(1);
    if (std::this_thread::get_id() != caller) {
      workerCame = true;
      throw std::runtime_error("on a worker");
    }
    while (!workerCame) std::this_thread::yield();  // the caller's share waits for a worker to throw
  };
  // Far more indexes than the caller goes through while the worker's exception is caught.
  constexpr std::size_t kMany = 50'000'000;
  try {
    pool.forEach(kMany, 2, 1, work);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "on a worker");
  }
  EXPECT_LT(calls.load(), kMany);  // the handing out stopped

  Visits visits(1000);
  pool.forEach(1000, 4, 8, visits);
  EXPECT_TRUE(visits.eachOnce());
}

// Calls from many threads at once, and a call made from inside another's work, share the
// workers; none waits for ever, and each sees its own indexes once.
TEST(ThreadPoolTest, ConcurrentAndNestedCallsShareTheWorkers) {
  ThreadPool pool;
  std::vector<std::atomic<int>> nested(16 * 200);
  std::vector<int> ok(16);
  {
    std::vector<std::jthread> hosts;
    for (std::size_t h = 0; h < ok.size(); ++h) {
      hosts.emplace_back([&, h] {
        bool all = true;
        for (int call = 0; call < 20; ++call) {
          Visits visits(2000);
          pool.forEach(2000, 1 + static_cast<unsigned>(h % 8), 16, visits);
          all = all && visits.eachOnce();
        }
        pool.forEach(200, 4, 50, [&](std::size_t i) {
          pool.forEach(8, 4, 1, [&](std::size_t) { nested[h * 200 + i].fetch_add(1); });
        });
        ok[h] = all;
      });
    }
  }
  EXPECT_EQ(ok, std::vector<int>(16, 1));
  EXPECT_TRUE(std::all_of(nested.begin(), nested.end(), [](const auto& n) { return n.load() == 8; }));
}

TEST(ThreadPoolTest, AfterStopCallsRunOnTheCallerAlone) {
  ThreadPool pool;
  Visits before(1000);
  pool.forEach(1000, 4, 1, before);
  pool.stop();
  Visits after(1000);
  pool.forEach(1000, 4, 1, after);
  EXPECT_TRUE(after.eachOnce());
  EXPECT_EQ(after.threads, std::set{std::this_thread::get_id()});
}

// The parent's workers do not exist in a fork()ed child, and the parent may have held the pool's
// lock at the fork: the child's calls start workers of its own, and its exit joins them.
TEST(ThreadPoolTest, AForkedChildStartsWorkersOfItsOwn) {
#ifdef CORVANEL_TSAN
  GTEST_SKIP() << "ThreadSanitizer stops a child of a threaded process that starts threads";
#endif
  ThreadPool& pool = ThreadPool::shared();
  std::atomic<bool> stop{false};
  std::jthread busy([&] {  // keeps the parent's workers and lock in use while it forks
    while (!stop) pool.forEach(256, 4, 1, [](std::size_t) { std::this_thread::yield(); });
  });
  for (int child = 0; child < 5; ++child) {
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      alarm(60);  // a child that hangs fails instead of holding up the run
      const std::thread::id caller = std::this_thread::get_id();
      std::atomic<bool> workerCame{false};
      Visits visits(4000);
      pool.forEach(4000, 4, 1, [&](std::size_t i) {
        visits(i);
        if (std::this_thread::get_id() != caller) workerCame = true;
        while (!workerCame) std::this_thread::yield();  // until one of the child's workers comes
      });
      std::exit(visits.eachOnce() && visits.threads.size() > 1 && visits.threads.size() <= 4 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child << ": " << status;
  }
  stop = true;
}

}  // namespace
}  // namespace corvanel
