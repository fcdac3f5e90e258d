// A small HTTP/1.1 server for short GET requests without bodies: event loops on epoll, keep-alive,
// time-outs that free a connection whatever its client does, bounded heads, and a stop that lets
// in-flight requests finish.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "RequestHead.h"
#include "SentimentService.h"

namespace corvanel::serve {

struct ServerOptions {
  /// Event loops, each on a thread of its own, each serving its share of the connections.
  unsigned threads = 1;
  /// A request head must arrive whole within this time of the connection's opening or of the
  /// previous answer; otherwise the connection is closed (after a 408 if part of a head came).
  std::chrono::milliseconds readTimeout{5000};
  /// An answer must leave within this time, or the connection is closed.
  std::chrono::milliseconds writeTimeout{5000};
  /// On stop(), how long answers already due may take to leave.
  std::chrono::milliseconds drainTimeout{800};
  HeadLimits limits;
  /// At most this many open connections; one more is answered 503 and closed.
  std::size_t maxConnections = 10000;
  /// When set, called once per answered request with one line (no newline): time, status,
  /// latency, method and path.
  std::function<void(std::string_view)> log;
};

/// Serves one handler on one address:
///
///     HttpServer server(options, [&](std::string_view method, std::string_view target) {
///       return service.answer(method, target);
///     });
///     if (auto failure = server.listen("127.0.0.1", 0)) { /* *failure says why */ }
///     std::thread loop([&] { server.run(); });   // until stop()
///     ... server.port() ...
///     server.stop();                             // from any thread, or a signal handler
///     loop.join();
class HttpServer {
 public:
  using Handler = std::function<Answer(std::string_view method, std::string_view target)>;

  HttpServer(ServerOptions options, Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Binds and listens on `host` (an IPv4 or IPv6 literal, or "localhost") and `port` (0: any
  /// free one). Returns what went wrong, or nothing.
  std::optional<std::string> listen(const std::string& host, std::uint16_t port);
  /// The port listened on.
  std::uint16_t port() const;

  /// Serves until stop(); then answers what has arrived whole, waits up to drainTimeout for the
  /// answers to leave, closes every connection and returns.
  void run();
  /// Asks run() to return. Async-signal-safe: it only writes to an eventfd.
  void stop() noexcept;

  /// What the event loops share; defined in HttpServer.cpp.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace corvanel::serve
