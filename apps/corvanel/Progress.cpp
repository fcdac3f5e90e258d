#include "Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace corvanel::cli {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr std::string_view kClearLine = "\r\033[K";

std::size_t terminalWidth() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string minutesAndSeconds(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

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
  if (enabled) drawer_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

Progress::~Progress() { finish(); }

void Progress::finish() {
  if (!drawer_.joinable()) return;
  drawer_.request_stop();
  drawer_.join();
}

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

void Progress::draw(bool last) {
  const std::uint64_t done = std::min(done_.load(std::memory_order_relaxed), total_);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const double fraction = total_ == 0 ? 1 : static_cast<double>(done) / static_cast<double>(total_);
  char head[160];
  std::snprintf(head, sizeof head, "%s  %llu/%llu %s  %3.0f%% ", what_.c_str(),
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_), unit_.c_str(),
                fraction * 100);
  char tail[96];
  const std::string left =
      last || rate <= 0 ? std::string("-:--") : minutesAndSeconds(static_cast<double>(total_ - done) / rate);
  std::snprintf(tail, sizeof tail, "  %.0f %s/s  %s left", rate, unit_.c_str(), left.c_str());

  // The line stays one character short of the terminal's width so that it never wraps.
  const std::size_t width = terminalWidth() - 1;
  std::string line(head);
  const std::size_t fixed = line.size() + std::string_view(tail).size();
  if (fixed + 12 <= width) line += bar(fraction, std::min<std::size_t>(width - fixed, 42) - 2);
  line += tail;
  if (line.size() > width) line.resize(width);
  std::fputc('\r', stderr);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputs("\033[K", stderr);
  std::fflush(stderr);
}

}  // namespace corvanel::cli
