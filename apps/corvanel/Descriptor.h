// A file descriptor that is closed when it goes out of scope, unless it was borrowed.
#pragma once

#include <unistd.h>

namespace corvanel::cli {

///     const Descriptor file(::open(path, O_RDONLY | O_CLOEXEC));  // closed at the end of scope
///     const Descriptor input = Descriptor::borrowed(STDIN_FILENO);  // left open
class Descriptor {
 public:
  explicit Descriptor(int value) : value_(value), owned_(true) {}
  static Descriptor borrowed(int value) { return Descriptor(value, false); }
  Descriptor(Descriptor&& other) noexcept : value_(other.value_), owned_(other.owned_) {
    other.owned_ = false;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (owned_ && value_ >= 0) ::close(value_);
  }
  int get() const { return value_; }

 private:
  Descriptor(int value, bool owned) : value_(value), owned_(owned) {}

  int value_;
  bool owned_;
};

}  // namespace corvanel::cli
