// A progress bar on standard error for long work: done/total, rate and time left.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace corvanel::cli {

/// True when a progress bar should be drawn: not `quiet`, and standard error is a terminal.
bool progressWanted(bool quiet);

/// Draws "WHAT  DONE/TOTAL UNIT  PCT% [====>   ]  RATE UNIT/s  M:SS left" on standard error,
/// redrawn in place by a thread of its own at most ten times a second, and clears the line when
/// finished (or destroyed). Disabled, it draws nothing and costs one atomic add an advance().
///
///     Progress progress("train", documents.size(), "docs", progressWanted(quiet));
///     for (...) { ...; progress.advance(1); }   // from any thread
///     progress.finish();
///
/// Over input that is read as the work goes, the number of units is not known ahead: the bar
/// then measures the bytes read against the input's size, and shows the units done ("train
/// 4200 docs  37% [...]"), with their total once finished.
///
///     Progress progress("train", Progress::Bytes{reader.size()}, "docs", progressWanted(quiet));
///     progress.advance(documents, bytes);
class Progress {
 public:
  /// The size of the input in bytes; 0 when it is not known (a pipe), which draws no bar.
  struct Bytes {
    std::uint64_t total;
  };

  Progress(std::string what, std::uint64_t total, std::string unit, bool enabled);
  Progress(std::string what, Bytes input, std::string unit, bool enabled);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  void advance(std::uint64_t n) { done_.fetch_add(n, std::memory_order_relaxed); }
  /// `n` units done, which took `bytes` bytes of the input.
  void advance(std::uint64_t n, std::uint64_t bytes) {
    done_.fetch_add(n, std::memory_order_relaxed);
    bytes_.fetch_add(bytes, std::memory_order_relaxed);
  }
  /// Draws the last state once more and clears the line; later calls do nothing.
  void finish();

 private:
  void run(std::stop_token stop);
  void draw(bool last);
  std::string counted(bool last) const;
  double fraction(bool last) const;

  std::string what_;
  std::uint64_t total_;
  std::string unit_;
  bool overBytes_ = false;
  std::uint64_t totalBytes_ = 0;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> bytes_{0};
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread drawer_;
};

}  // namespace corvanel::cli
