#include "Input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Failure.h"

namespace corvanel::cli {
namespace {

constexpr std::string_view kStandardInputName = "(standard input)";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string readAll(std::FILE* file, const std::string& name) {
  std::string bytes;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  if (std::ferror(file)) throw Failure(name + ": cannot read: " + std::strerror(errno));
  return bytes;
}

}  // namespace

bool isStandardInput(std::string_view path) { return path.empty() || path == "-"; }

InputText readInput(const std::string& path) {
  if (isStandardInput(path)) {
    std::string name(kStandardInputName);
    return {name, readAll(stdin, name)};
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw Failure(path + ": cannot read: " + std::strerror(errno));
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
