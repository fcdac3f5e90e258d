// Helpers of the service's tests: a real server on 127.0.0.1 and a port of the system's choosing,
// and raw HTTP over a socket.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "ClassifierSet.h"
#include "HttpServer.h"
#include "SentimentService.h"

namespace corvanel::serve::testing {

// The service with its built-in classifiers (built once: the lexicon takes a moment to parse),
// served on its own thread until destroyed.
class RunningService {
 public:
  explicit RunningService(ServerOptions options = {}) {
    static const SentimentService service(builtInClassifiers());
    server_ = std::make_unique<HttpServer>(
        std::move(options),
        [](std::string_view method, std::string_view target) { return service.answer(method, target); });
    if (const auto failure = server_->listen("127.0.0.1", 0)) throw std::runtime_error(*failure);
    thread_ = std::thread([this] { server_->run(); });
  }
  ~RunningService() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }
  std::uint16_t port() const { return server_->port(); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port()) + "/api.cgi?"; }

 private:
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
};

// A client socket to 127.0.0.1:port, with a receive time-out so that no test can hang on it.
class Socket {
 public:
  explicit Socket(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool connected() const { return connected_; }
  // The client sends no more; the server answers what it got whole, then closes.
  void shutdownWrite() { shutdown(fd_, SHUT_WR); }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Everything until the server closes (or the time-out).
  std::string readAll() {
    std::string out;
    char chunk[4096];
    for (ssize_t n; (n = recv(fd_, chunk, sizeof chunk, 0)) > 0;)
      out.append(chunk, static_cast<std::size_t>(n));
    return out;
  }
  // One response: the head and Content-Length bytes of body ("" on a close or time-out first).
  std::string readResponse(bool head = false) {
    for (;;) {
      const auto end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const auto at = buffer_.find("Content-Length: ");
        const std::size_t length = head || at == std::string::npos ? 0 : std::stoul(buffer_.substr(at + 16));
        if (buffer_.size() >= end + 4 + length) {
          std::string response = buffer_.substr(0, end + 4 + length);
          buffer_.erase(0, end + 4 + length);
          return response;
        }
      }
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

// The status of a raw response ("HTTP/1.1 404 Not Found..." gives 404; 0 for none).
inline int statusOf(std::string_view response) {
  return response.size() >= 12 && response.starts_with("HTTP/1.1 ")
             ? std::stoi(std::string(response.substr(9, 3)))
             : 0;
}
inline std::string bodyOf(std::string_view response) {
  const auto end = response.find("\r\n\r\n");
  return end == std::string_view::npos ? std::string() : std::string(response.substr(end + 4));
}

// A GET on a connection of its own, closed by the server after the answer.
inline std::string get(std::uint16_t port, std::string_view target, std::string_view method = "GET") {
  Socket socket(port);
  socket.send(std::string(method) + " " + std::string(target) +
              " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  return socket.readAll();
}

}  // namespace corvanel::serve::testing
