/*
 * Turns an Answer into the text of an HTTP/1.1 response, and one handled request into a log line.
 * Both functions build a fresh string from their arguments and share no mutable state, so threads
 * may call them at once. The caller decides whether the connection stays open and whether the body
 * is held back.
 */
#include "ResponseText.h"

#include <cstdio>
#include <ctime>

namespace corvanel::serve {
namespace {

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

}  // namespace

// Content-Length counts the body even when `head` holds it back, so a HEAD answer announces what
// GET would send: {"status":"ok"} gives 15 either way.
std::string responseText(const Answer& answer, bool head, bool keepAlive) {
  std::string text =
      "HTTP/1.1 " + std::to_string(answer.status) + " " + std::string(reason(answer.status)) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n";
  if (!answer.allow.empty()) text += "Allow: " + std::string(answer.allow) + "\r\n";
  text += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (!head) text += answer.body;
  return text;
}

std::string logLine(int status, std::chrono::steady_clock::duration latency, std::string_view method,
                    std::string_view target) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Taken from the same `now` as the seconds, so that both parts of the stamp describe one reading
  // of the clock.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  // gmtime_r fills the caller's own struct, where gmtime would share a static one between threads.
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  const double ms = std::chrono::duration<double, std::milli>(latency).count();
  // Without a '?', find gives npos and substr keeps the whole target.
  const auto path = target.substr(0, target.find('?'));
  char line[96];
  std::snprintf(line, sizeof line, "%s.%03dZ %d %.3f ms ", stamp, static_cast<int>(millis), status, ms);
  // The path as sent is printable ASCII (parseHead checks it), so it cannot forge a line.
  return std::string(line) + std::string(method) + " " + std::string(path);
}

}  // namespace corvanel::serve
