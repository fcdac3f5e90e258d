/*
 * Parses an HTTP/1.x request head from the start of a buffer, keeping nothing between calls, so a
 * caller with more bytes parses the whole buffer again. The result is a complete head with its
 * length, an error with a status, or a default-made head when a line has not ended yet. The
 * request line is checked first, then the fields one by one up to a blank line; the first error
 * ends the parse. Size limits apply to unfinished lines too, so a client cannot make the buffer
 * grow by never ending a line.
 */
#include "RequestHead.h"

#include <algorithm>

namespace corvanel::serve {
namespace {

using State = RequestHead::State;

RequestHead fail(int status, std::string_view error) {
  RequestHead head;
  head.state = State::Error;
  head.status = status;
  head.error = error;
  return head;
}

// RFC 9110 token characters, which method and field names are made of.
bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower case. The neighbours stay out: "@" becomes 0x60,
  // just below "a", and "[" becomes 0x7B, just above "z".
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}
bool isToken(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}
// Folds ASCII letters alone; other bytes must match exactly, whatever the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    const auto lx = (x >= 'A' && x <= 'Z') ? x | 0x20 : x, ly = (y >= 'A' && y <= 'Z') ? y | 0x20 : y;
    if (lx != ly) return false;
  }
  return true;
}
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
// Whether a comma-separated field value lists `option` (case-insensitive).
bool listsOption(std::string_view value, std::string_view option) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    if (equalsIgnoringCase(trimmed(value.substr(0, comma)), option)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// The end of the line that starts at `from` (the index of its LF), or npos.
std::size_t lineEnd(std::string_view buffer, std::size_t from) { return buffer.find('\n', from); }
// Accepts a bare LF as well as CRLF. One CR at most is removed; another stays in the line for the
// later checks to reject.
std::string_view withoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// What the Connection fields have asked for so far. Both flags are kept because "close" outranks
// "keep-alive" whatever their order.
struct Fields {
  bool close = false;
  bool keepAlive = false;
};

// Checks one header field line; returns an error head or nothing.
bool readField(std::string_view line, Fields& fields, RequestHead& error) {
  const auto colon = line.find(':');
  // The name must run right up to the colon: "Host : x" fails because a space is no token
  // character.
  if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
    error = fail(400, "malformed header field");
    return false;
  }
  const auto name = line.substr(0, colon);
  const auto value = trimmed(line.substr(colon + 1));
  // Bytes from 0x80 up are let through, as are tabs inside the value.
  for (const unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      error = fail(400, "control character in a header field");
      return false;
    }
  if (equalsIgnoringCase(name, "Content-Length")) {
    if (value.empty() ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      error = fail(400, "malformed Content-Length");
      return false;
    }
    // Looks for a digit other than 0 instead of converting, so a long number cannot overflow. "0"
    // and "000" pass, "5" gets 413.
    if (value.find_first_not_of('0') != std::string_view::npos) {
      error = fail(413, "requests carry no body");
      return false;
    }
  } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
    error = fail(413, "requests carry no body");
    return false;
  } else if (equalsIgnoringCase(name, "Connection")) {
    // Or-ed in, so several Connection lines add up and a later one cannot clear an earlier option.
    fields.close = fields.close || listsOption(value, "close");
    fields.keepAlive = fields.keepAlive || listsOption(value, "keep-alive");
  }
  return true;
}

// "METHOD SP TARGET SP HTTP/1.x"
bool readRequestLine(std::string_view line, RequestHead& head) {
  const auto first = line.find(' ');
  const auto last = line.rfind(' ');
  // The first and last spaces bound the target; if they are the same one, a part is missing. Extra
  // spaces fall into the target and fail the checks below.
  if (first == std::string_view::npos || first == last) {
    head = fail(400, "malformed request line");
    return false;
  }
  const auto method = line.substr(0, first);
  const auto target = line.substr(first + 1, last - first - 1);
  const auto version = line.substr(last + 1);
  if (!isToken(method) || target.empty() || target.front() != '/' ||
      target.find_first_of(" \t") != std::string_view::npos) {
    head = fail(400, "malformed request line");
    return false;
  }
  for (const unsigned char c : target)
    if (c <= 0x20 || c >= 0x7F) {
      head = fail(400, "malformed request target");
      return false;
    }
  // Shape before value: "HTTP/1" is malformed and gets 400, while "HTTP/2.0" has the right shape
  // and gets 505.
  if (version.size() != 8 || !version.starts_with("HTTP/")) {
    head = fail(400, "malformed HTTP version");
    return false;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    head = fail(505, "only HTTP/1.0 and HTTP/1.1 are served");
    return false;
  }
  head.method = method;
  head.target = target;
  // The version's default, which parseHead then adjusts by the Connection fields.
  head.keepAlive = version == "HTTP/1.1";
  return true;
}

}  // namespace

RequestHead parseHead(std::string_view buffer, const HeadLimits& limits) {
  // Blank lines before a request are tolerated (RFC 9112, 2.2).
  std::size_t start = 0;
  while (start < buffer.size() && (buffer[start] == '\r' || buffer[start] == '\n')) {
    // Skipped bytes count against the limit, so an endless run of blank lines ends in 414.
    if (start >= limits.requestLine) return fail(414, "request line too long");
    ++start;
  }
  const auto firstEnd = lineEnd(buffer, start);
  if (firstEnd == std::string_view::npos)
    return buffer.size() - start > limits.requestLine ? fail(414, "request line over 8 KiB") : RequestHead{};
  const auto requestLine = withoutCr(buffer.substr(start, firstEnd - start));
  // Needed besides the check above, since an overlong line can arrive together with its end.
  if (requestLine.size() > limits.requestLine) return fail(414, "request line over 8 KiB");

  RequestHead head;
  if (!readRequestLine(requestLine, head)) return head;

  Fields fields;
  std::size_t at = firstEnd + 1;
  const std::size_t fieldsStart = at;
  for (;;) {
    const auto end = lineEnd(buffer, at);
    if (end == std::string_view::npos)
      return buffer.size() - fieldsStart > limits.headerFields ? fail(431, "header fields over 16 KiB")
                                                               : RequestHead{};
    if (end + 1 - fieldsStart > limits.headerFields + 2) return fail(431, "header fields over 16 KiB");
    const auto line = withoutCr(buffer.substr(at, end - at));
    // Moved on before the blank-line test, so that the blank line counts in head.length.
    at = end + 1;
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') return fail(400, "obsolete line folding");
    RequestHead error;
    if (!readField(line, fields, error)) return error;
  }
  head.state = State::Complete;
  // Counted from the start of the buffer, skipped blank lines included: "\r\nGET /
  // HTTP/1.1\r\n\r\n" gives 2 + 16 + 2 = 20. What follows that offset belongs to the next request.
  head.length = at;
  // HTTP/1.0 with "keep-alive" stays open; HTTP/1.1 with both options closes.
  head.keepAlive = !fields.close && (head.keepAlive || fields.keepAlive);
  return head;
}

}  // namespace corvanel::serve
