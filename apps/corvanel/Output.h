// Where a verb writes: standard output, or a file that appears whole or not at all.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvanel::cli {

/// Writes a file whole or not at all. The bytes go to a new file with a temporary name in the
/// same folder, which commit() flushes to disk and renames over `path`. If commit() is not
/// reached (a failure, an exception), the temporary file is removed and whatever `path` held
/// before stays as it was; a signal that ends the process (SIGINT, SIGTERM, SIGHUP) removes it
/// too. Throws Failure "PATH: cannot write: why".
class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  void write(std::string_view bytes);
  void commit();

 private:
  [[noreturn]] void fail() const;
  void writeBuffer();
  void discard();

  std::string path_;
  std::string buffer_;
  std::string temporary_;
  int descriptor_ = -1;
};

/// Writes `bytes` to `path` through an AtomicFile.
void writeFileAtomically(const std::string& path, std::span<const std::byte> bytes);

/// A verb's output: standard output when `path` is absent or "-", else an AtomicFile, so that
/// a failure before commit() leaves no partial file. commit() reports a write error on standard
/// output too (a full disk, a closed pipe) as a Failure.
class Output {
 public:
  explicit Output(const std::optional<std::string>& path);

  void write(std::string_view bytes);
  /// Pushes what is buffered for standard output to it now, for answers typed line by line.
  void flush();
  void commit();

 private:
  std::optional<AtomicFile> file_;
};

}  // namespace corvanel::cli
