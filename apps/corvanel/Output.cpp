#include "Output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Failure.h"

namespace corvanel::cli {
namespace {

// "dir/name" -> "dir/.name.PID.XXXXXX", XXXXXX drawn afresh each time: hidden, beside the
// target, so that rename stays within one file system, and this process's own, so that no other
// writer's file is ever taken for it.
std::string temporaryName(const std::string& path) {
  static constexpr char kLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  static thread_local std::mt19937_64 random(std::random_device{}());
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string name =
      path.substr(0, start) + "." + path.substr(start) + "." + std::to_string(::getpid()) + ".";
  for (int k = 0; k < 6; ++k) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

constexpr std::size_t kBufferSize = 1 << 16;

// The temporary file being written, removed when a signal ends the process before it is
// renamed (Ctrl-C, a kill). A handler may call only async-signal-safe functions, so the path
// waits in a fixed buffer; the tool writes one file at a time, and one is all it holds.
char pendingPath[4096];
std::atomic<bool> pending{false};

extern "C" void removePendingAndDie(int signal) {
  if (pending.load()) ::unlink(pendingPath);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void installRemoval() {
  static const bool installed = [] {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction action {};
      action.sa_handler = removePendingAndDie;
      ::sigemptyset(&action.sa_mask);
      ::sigaction(signal, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

void holdPending(const std::string& path) {
  if (pending.load() || path.size() >= sizeof pendingPath) return;
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  pending.store(true);
}

void releasePending(const std::string& path) {
  if (pending.load() && path == pendingPath) pending.store(false);
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  installRemoval();
  // The name is held for the handler before the file is made, so that a signal, on whichever
  // thread it lands, finds every temporary file that exists; removing one not yet made is
  // harmless, and a name taken already can only be a file left by a dead process of this number.
  for (int attempt = 0;; ++attempt) {
    temporary_ = temporaryName(path_);
    holdPending(temporary_);
    descriptor_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ >= 0) return;
    const int error = errno;
    releasePending(temporary_);
    errno = error;
    if (error != EEXIST || attempt == 99) fail();
  }
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  descriptor_ = -1;
  ::unlink(temporary_.c_str());
  releasePending(temporary_);
}

void AtomicFile::fail() const { throw Failure(path_ + ": cannot write: " + std::strerror(errno)); }

void AtomicFile::write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferSize) writeBuffer();
}

void AtomicFile::writeBuffer() {
  std::string_view bytes = buffer_;
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  buffer_.clear();
}

void AtomicFile::commit() {
  writeBuffer();
  if (::fsync(descriptor_) != 0) fail();
  const int descriptor = descriptor_;
  descriptor_ = -1;
  const bool renamed = ::close(descriptor) == 0 && ::rename(temporary_.c_str(), path_.c_str()) == 0;
  const int error = errno;
  if (!renamed) ::unlink(temporary_.c_str());
  releasePending(temporary_);
  errno = error;
  if (!renamed) fail();
}

void writeFileAtomically(const std::string& path, std::span<const std::byte> bytes) {
  AtomicFile file(path);
  file.write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  file.commit();
}

Output::Output(const std::optional<std::string>& path) {
  if (path && *path != "-") file_.emplace(*path);
}

void Output::write(std::string_view bytes) {
  if (file_) {
    file_->write(bytes);
  } else if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
    throw Failure(std::string("cannot write standard output: ") + std::strerror(errno));
  }
}

void Output::flush() {
  if (!file_ && std::fflush(stdout) != 0)
    throw Failure(std::string("cannot write standard output: ") + std::strerror(errno));
}

void Output::commit() {
  if (file_) {
    file_->commit();
  } else {
    flush();
  }
}

}  // namespace corvanel::cli
