// Reads the head of one HTTP/1.x request (request line and header fields) from the bytes a
// connection has received so far.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvanel::serve {

/// Bounds on a request head, in bytes.
struct HeadLimits {
  std::size_t requestLine = 8 * 1024;    // over it: 414
  std::size_t headerFields = 16 * 1024;  // the fields together, over it: 431
};

/// What parseHead found. On `Complete`, the views point into the buffer it was given.
struct RequestHead {
  enum class State { Incomplete, Complete, Error };
  State state = State::Incomplete;
  int status = 0;          // on Error: the status to answer with (400, 413, 414, 431, 505)
  std::string_view error;  // on Error: what is wrong, for the answer's message
  std::size_t length = 0;  // on Complete: the bytes of the head, its blank line included
  std::string_view method;
  std::string_view target;  // as sent: path and query
  bool keepAlive = false;   // HTTP/1.1 unless "Connection: close"; HTTP/1.0 only on "keep-alive"
};

/// Reads the request head at the start of `buffer`:
///
///     RequestHead head = parseHead("GET /health HTTP/1.1\r\nHost: x\r\n\r\n", {});
///     // head.state == Complete, head.method == "GET", head.target == "/health"
///
/// Incomplete while more bytes may still make a valid head within the limits; an Error as soon as
/// they cannot. Lines end in CRLF or a bare LF. A request may carry no body: a Content-Length
/// other than 0, or any Transfer-Encoding, is an Error (413).
RequestHead parseHead(std::string_view buffer, const HeadLimits& limits);

}  // namespace corvanel::serve
