// The bytes of an HTTP answer, and the log line of a request.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "SentimentService.h"

namespace corvanel::serve {

/// Status line, Content-Type (JSON), Content-Length, Allow (for 405), Connection, the blank line
/// and, unless `head`, the body.
std::string responseText(const Answer& answer, bool head, bool keepAlive);

/// "2026-12-25T07:40:01.123Z 200 0.087 ms GET /api.cgi": UTC time, status, latency, method and
/// path (the query, which carries the user's text, is left out).
std::string logLine(int status, std::chrono::steady_clock::duration latency, std::string_view method,
                    std::string_view target);

}  // namespace corvanel::serve
