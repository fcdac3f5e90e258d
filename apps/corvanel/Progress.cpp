/*
 * Draws a single status line on standard error from a background thread while other threads do the
 * work. Workers only add to atomic counters; the drawing thread wakes at a fixed interval, reads
 * them and turns them into a count, a share, a rate and a time left. The share comes from units
 * done against a known total, or from bytes read when the units cannot be counted ahead. Finishing
 * stops and joins the thread, which draws one last frame and then erases the line.
 */
#include "Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace corvanel::cli {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
// Carriage return to the first column, then the terminal sequence that erases to the end of the
// line.
constexpr std::string_view kClearLine = "\r\033[K";

// Asked again for each frame, so a resized window is followed. 80 stands in when the query fails
// or reports zero columns.
std::size_t terminalWidth() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Rounds to the nearest second and never carries into hours: 125.6 gives "2:06" and 3725 gives
// "62:05".
std::string minutesAndSeconds(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

// Expects a fraction from 0 to 1 and returns `width` + 2 characters, counting the brackets. With
// 0.37 and 40, 14.8 is cut to 14 '=', then '>' and 25 spaces; at 1 the bar is all '=' and has no
// head.
std::string bar(double fraction, std::size_t width) {
  const auto filled = static_cast<std::size_t>(fraction * static_cast<double>(width));
  std::string text = "[";
  text.append(filled, '=');
  if (filled < width) {
    text += '>';
    text.append(width - filled - 1, ' ');
  }
  return text + "]";
}

}  // namespace

bool progressWanted(bool quiet) { return !quiet && ::isatty(STDERR_FILENO) == 1; }

Progress::Progress(std::string what, std::uint64_t total, std::string unit, bool enabled)
    : what_(std::move(what)),
      total_(total),
      unit_(std::move(unit)),
      start_(std::chrono::steady_clock::now()) {
  // Started in the body, once the fields the thread reads are set. When disabled, drawer_ stays
  // unjoinable, which is what makes finish() return at once.
  if (enabled) drawer_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

Progress::Progress(std::string what, Bytes input, std::string unit, bool enabled)
    : what_(std::move(what)),
      total_(0),
      unit_(std::move(unit)),
      overBytes_(true),
      totalBytes_(input.total),
      start_(std::chrono::steady_clock::now()) {
  if (enabled) drawer_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

Progress::~Progress() { finish(); }

// After the join drawer_ is no longer joinable, so the destructor can call this again without
// effect. The stop request also wakes the wait in run(), so finishing does not sit out the
// interval.
void Progress::finish() {
  if (!drawer_.joinable()) return;
  drawer_.request_stop();
  drawer_.join();
}

// The mutex is there for the timed wait and guards no data, since the counters are atomic. The
// predicate is always false, so only the interval or a stop request ends the wait, not a spurious
// wake-up.
void Progress::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    draw(false);
    wake_.wait_for(lock, stop, kInterval, [] { return false; });
  }
  draw(true);
  std::fwrite(kClearLine.data(), 1, kClearLine.size(), stderr);
  std::fflush(stderr);
}

// "DONE/TOTAL UNIT", or "DONE UNIT" over input whose units are not counted ahead until the last
// frame, when DONE is the total.
std::string Progress::counted(bool last) const {
  const std::uint64_t done = done_.load(std::memory_order_relaxed);
  if (!overBytes_) return std::to_string(std::min(done, total_)) + "/" + std::to_string(total_) + " " + unit_;
  if (last) return std::to_string(done) + "/" + std::to_string(done) + " " + unit_;
  return std::to_string(done) + " " + unit_;
}

// The share of the work done; negative while it is not known (input of unknown size).
double Progress::fraction(bool last) const {
  if (overBytes_) {
    if (last) return 1;
    if (totalBytes_ == 0) return -1;
    const std::uint64_t bytes = std::min(bytes_.load(std::memory_order_relaxed), totalBytes_);
    return static_cast<double>(bytes) / static_cast<double>(totalBytes_);
  }
  const std::uint64_t done = std::min(done_.load(std::memory_order_relaxed), total_);
  // A total of zero counts as complete, which avoids dividing zero by zero.
  return total_ == 0 ? 1 : static_cast<double>(done) / static_cast<double>(total_);
}

void Progress::draw(bool last) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // The average since the start, not the speed of the moment.
  const double rate = seconds > 0 ? static_cast<double>(done_.load(std::memory_order_relaxed)) / seconds : 0;
  const double share = fraction(last);
  std::string line = what_ + "  " + counted(last);
  if (share >= 0) {
    char percent[16];
    std::snprintf(percent, sizeof percent, "  %3.0f%% ", share * 100);
    line += percent;
  }
  char rateText[64];
  std::snprintf(rateText, sizeof rateText, "  %.0f %s/s", rate, unit_.c_str());
  std::string tail = rateText;
  // The time left at the rate so far, when the share of the work done is known.
  if (share >= 0)
    tail += "  " +
            (!last && share > 0 && seconds > 0 ? minutesAndSeconds(seconds * (1 - share) / share)
                                               : std::string("-:--")) +
            " left";

  // The line stays one character short of the terminal's width so that it never wraps.
  const std::size_t width = terminalWidth() - 1;
  const std::size_t fixed = line.size() + tail.size();
  // The bar is left out unless it has at least 12 columns, and takes at most 42, brackets
  // included. With a width of 79 and 50 columns of text, 29 are free, so bar() is asked for 27 and
  // returns 29.
  if (share >= 0 && fixed + 12 <= width) line += bar(share, std::min<std::size_t>(width - fixed, 42) - 2);
  line += tail;
  if (line.size() > width) line.resize(width);
  // The new frame is written over the old one and only the leftover tail is erased afterwards, so
  // the line is not blank between frames.
  std::fputc('\r', stderr);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputs("\033[K", stderr);
  std::fflush(stderr);
}

}  // namespace corvanel::cli
