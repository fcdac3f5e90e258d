#include "Input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Descriptor.h"
#include "Failure.h"

namespace corvanel::cli {
namespace {

constexpr std::string_view kStandardInputName = "(standard input)";

// Standard input for "" or "-", else `path` opened for reading; throws Failure when it cannot be.
Descriptor openInput(const std::string& path) {
  if (isStandardInput(path)) return Descriptor::borrowed(STDIN_FILENO);
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw Failure(path + ": cannot read: " + std::strerror(errno));
  return file;
}

// One read(2), again when a signal interrupts it; 0 at the end of the input.
std::size_t readSome(int descriptor, char* into, std::size_t size, const std::string& name) {
  while (true) {
    const ssize_t got = ::read(descriptor, into, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw Failure(name + ": cannot read: " + std::strerror(errno));
  }
}

// Each line of `bytes` onto `lines`, as splitLines cuts them.
void appendLines(std::string_view bytes, std::vector<std::string_view>& lines) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
}

// Reads to the end, straight into the string: a regular file's size is known ahead, so its bytes
// are read into place without a copy; a pipe's buffer grows as it fills.
std::string readAll(int descriptor, const std::string& name) {
  struct stat facts {};
  std::size_t capacity = 1 << 16;
  if (::fstat(descriptor, &facts) == 0 && S_ISREG(facts.st_mode))
    capacity = static_cast<std::size_t>(facts.st_size) + 1;
  std::string bytes(capacity, '\0');
  std::size_t size = 0;
  while (true) {
    if (size == bytes.size()) bytes.resize(bytes.size() * 2);
    const std::size_t got = readSome(descriptor, bytes.data() + size, bytes.size() - size, name);
    if (got == 0) break;
    size += got;
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

bool isStandardInput(std::string_view path) { return path.empty() || path == "-"; }

InputText readInput(const std::string& path) {
  if (isStandardInput(path)) {
    std::string name(kStandardInputName);
    return {name, readAll(STDIN_FILENO, name)};
  }
  const Descriptor file = openInput(path);
  return {path, readAll(file.get(), path)};
}

bool isInteractive(std::string_view path) { return isStandardInput(path) && ::isatty(STDIN_FILENO) == 1; }

std::vector<std::string_view> splitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  appendLines(bytes, lines);
  return lines;
}

LineReader::LineReader(const std::string& path, std::size_t blockBytes)
    : name_(isStandardInput(path) ? std::string(kStandardInputName) : path), descriptor_(openInput(path)) {
  buffer_.resize(std::max<std::size_t>(blockBytes, 1));
  struct stat facts {};
  if (::fstat(descriptor_.get(), &facts) == 0 && S_ISREG(facts.st_mode))
    size_ = static_cast<std::uint64_t>(facts.st_size);
}

bool LineReader::next(LineBlock& block) {
  block.lines.clear();
  block.firstLine = nextLine_;
  while (true) {
    const std::string_view pending(buffer_.data() + begin_, end_ - begin_);
    const std::size_t last = pending.rfind('\n');
    if (last != std::string_view::npos || (atEnd_ && !pending.empty())) {
      const std::size_t taken = last == std::string_view::npos ? pending.size() : last + 1;
      appendLines(pending.substr(0, taken), block.lines);
      begin_ += taken;
      block.bytes = taken;
      nextLine_ += block.lines.size();
      return true;
    }
    if (atEnd_) return false;
    fill();
  }
}

// Moves the line cut by the end of the last block to the front, doubling the buffer when that
// line fills it, and reads until the buffer is full or the input ends.
void LineReader::fill() {
  const std::size_t pending = end_ - begin_;
  std::memmove(buffer_.data(), buffer_.data() + begin_, pending);
  begin_ = 0;
  end_ = pending;
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  while (end_ < buffer_.size()) {
    const std::size_t got = readSome(descriptor_.get(), buffer_.data() + end_, buffer_.size() - end_, name_);
    if (got == 0) {
      atEnd_ = true;
      return;
    }
    end_ += got;
  }
}

}  // namespace corvanel::cli
