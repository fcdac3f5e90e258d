#include "Output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Failure.h"

namespace corvanel::cli {
namespace {

// "dir/name" -> "dir/.name.XXXXXX": hidden, beside the target, so that rename stays within
// one file system.
std::string temporaryPattern(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) + "." + path.substr(start) + ".XXXXXX";
}

// The mode a new file gets from open(..., 0666): mkstemp makes 0600 files.
mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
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

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void installRemoval() {
  static const bool installed = [] {
    for (const int signal : kEndingSignals) {
      struct sigaction action {};
      action.sa_handler = removePendingAndDie;
      ::sigemptyset(&action.sa_mask);
      ::sigaction(signal, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// The ending signals held back on this thread while it lives, then delivered: a temporary file
// is made and its path held for the handler in one step, so that no signal finds it made but not
// yet known and leaves it behind.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    ::sigemptyset(&held);
    for (const int signal : kEndingSignals) ::sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

void holdPending(const std::string& path) {
  if (pending.load() || path.size() >= sizeof pendingPath) return;
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  pending.store(true);
}

void releasePending(const std::string& path) {
  if (pending.load() && path == pendingPath) pending.store(false);
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), temporary_(temporaryPattern(path_)) {
  installRemoval();
  std::vector<char> name(temporary_.begin(), temporary_.end());
  name.push_back('\0');
  int error = 0;
  {
    const EndingSignalsHeld held;
    descriptor_ = ::mkstemp(name.data());
    error = errno;
    if (descriptor_ >= 0) {
      temporary_.assign(name.data());
      holdPending(temporary_);
    }
  }
  if (descriptor_ < 0) {
    errno = error;
    fail();
  }
  if (::fchmod(descriptor_, newFileMode()) != 0) {
    const int error = errno;
    discard();
    errno = error;
    fail();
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
