// The error the tool reports with exit status 1.
#pragma once

#include <stdexcept>

namespace corvanel::cli {

/// A failure while doing what was asked (a file that cannot be read or written, a model file
/// that is not one, a bad input line): main prints "corvanel: " and the message on standard
/// error and exits with status 1. The message names the file, and the line where there is one.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvanel::cli
