#include "Input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Failure.h"

namespace corvanel::cli {
namespace {

constexpr std::string_view kStandardInputName = "(standard input)";

class Descriptor {
 public:
  explicit Descriptor(int value) : value_(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (value_ >= 0) ::close(value_);
  }
  int get() const { return value_; }

 private:
  int value_;
};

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
    const ssize_t got = ::read(descriptor, bytes.data() + size, bytes.size() - size);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Failure(name + ": cannot read: " + std::strerror(errno));
    }
    size += static_cast<std::size_t>(got);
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
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw Failure(path + ": cannot read: " + std::strerror(errno));
  return {path, readAll(file.get(), path)};
}

bool isInteractive(std::string_view path) { return isStandardInput(path) && ::isatty(STDIN_FILENO) == 1; }

std::vector<std::string_view> splitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace corvanel::cli
