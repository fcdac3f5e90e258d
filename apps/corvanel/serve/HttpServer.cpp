/*
 * Answers HTTP requests on several threads, each running a Loop with its own epoll set and its own
 * connections, so a connection needs no lock. Bytes go from readAvailable() into `in`, process()
 * parses heads and queues answers in `out`, and flush() sends them and returns to process() if
 * input is left. The loops share State: the listening socket, the stop event, the handler and the
 * connection count. listen() must succeed before run(), which blocks until stop() is called and
 * the loops have drained.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ResponseText.h"

namespace corvanel::serve {

using Clock = std::chrono::steady_clock;

// While the loops run, only `connections` changes, hence the atomic; the rest is set before the
// threads start. The handler and the log function are called from the loops' threads, possibly at
// the same time, so both must allow that.
struct HttpServer::State {
  ServerOptions options;
  Handler handler;
  int listenFd = -1;
  int stopFd = -1;
  std::uint16_t port = 0;
  std::atomic<std::size_t> connections{0};
};

namespace {

// Tags that tell the listening socket and the stop event from connections in epoll's data.
char kListenTag;
char kStopTag;

constexpr std::size_t kReadChunk = 16 * 1024;
// Answers queued beyond this stop the reading of further pipelined requests until they leave.
constexpr std::size_t kOutputHighWater = 64 * 1024;
constexpr auto kTick = std::chrono::milliseconds(50);
constexpr auto kLinger = std::chrono::milliseconds(1000);
// A loop takes a few waiting connections a wake-up and leaves the rest to the other loops, so
// that a burst of connections spreads over the threads.
constexpr std::size_t kAcceptsPerWake = 4;

// `in` holds bytes not yet parsed, and `out` from outAt on holds bytes not yet sent. The single
// deadline covers whichever phase is current: waiting for a head, a blocked write or the linger.
struct Connection {
  int fd;
  std::string in;
  std::string out;
  std::size_t outAt = 0;
  Clock::time_point deadline;
  Clock::time_point requestStart;
  bool closeAfterWrite = false;
  bool lingering = false;  // answered an error: discarding input until the client closes
  bool watchingOutput = false;
  bool peerClosed = false;  // the client shut its side: no more input
};

class Loop {
 public:
  explicit Loop(HttpServer::State& state) : s_(state) {}
  ~Loop() {
    for (auto& [fd, connection] : connections_) close(fd);
    if (epoll_ >= 0) close(epoll_);
  }

  void run() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return;
    // EPOLLEXCLUSIVE keeps a new connection from waking every loop. The stop event is watched
    // without it, since each loop has to see it.
    watch(s_.listenFd, EPOLLIN | EPOLLEXCLUSIVE, &kListenTag);
    watch(s_.stopFd, EPOLLIN, &kStopTag);
    bool stopping = false;
    while (!stopping) stopping = turn(Clock::now() + kTick);
    drain();
  }

 private:
  void watch(int fd, std::uint32_t events, void* tag) {
    epoll_event event{};
    event.events = events;
    event.data.ptr = tag;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }

  // One wait and what it brings; true when stop() was called.
  bool turn(Clock::time_point until) {
    epoll_event events[128];
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // A negative timeout would make epoll_wait() block without limit, so a time already past
    // becomes 0.
    const int n = epoll_wait(epoll_, events, 128, static_cast<int>(std::max<long long>(0, wait)));
    bool stopped = false;
    for (int i = 0; i < n; ++i) {
      void* tag = events[i].data.ptr;
      if (tag == &kStopTag) {
        stopped = true;
      } else if (tag == &kListenTag) {
        accept(kAcceptsPerWake);
      } else {
        onEvent(*static_cast<Connection*>(tag), events[i].events);
      }
    }
    sweep();
    return stopped;
  }

  // Takes up to `limit` waiting connections.
  void accept(std::size_t limit) {
    const auto now = Clock::now();
    if (now < acceptPausedUntil_) return;
    for (std::size_t taken = 0; taken < limit; ++taken) {
      const int fd = accept4(s_.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of descriptors: leave the queue alone for a moment rather than spin on it.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          acceptPausedUntil_ = now + std::chrono::milliseconds(100);
          // The socket would stay ready and wake the loop at once, so it leaves the epoll set
          // until sweep() puts it back after the 100 ms.
          epoll_ctl(epoll_, EPOLL_CTL_DEL, s_.listenFd, nullptr);
          listenWatched_ = false;
        }
        return;
      }
      // The count spans all loops. Beyond the limit the client gets one non-blocking attempt at a
      // 503 and no Connection is made.
      if (s_.connections.load() >= s_.options.maxConnections) {
        const std::string busy =
            responseText(SentimentService::error(503, "too many connections"), false, false);
        [[maybe_unused]] auto sent = send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
        continue;
      }
      const int one = 1;
      // Turns off Nagle's algorithm, so a short answer does not wait for an acknowledgement of
      // earlier data.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto connection = std::make_unique<Connection>();
      connection->fd = fd;
      connection->deadline = now + s_.options.readTimeout;
      // The map holds a unique_ptr, so this address stays the same when the map rehashes and epoll
      // can keep it.
      Connection* raw = connection.get();
      connections_.emplace(fd, std::move(connection));
      ++s_.connections;
      watch(fd, EPOLLIN | EPOLLRDHUP, raw);
    }
  }

  void onEvent(Connection& c, std::uint32_t events) {
    // Copied first, because the calls below can close the connection and destroy c; afterwards
    // only the descriptor can be looked up.
    const int fd = c.fd;
    if (!c.peerClosed && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
      const Input input = readAvailable(c);
      if (input == Input::Failed || (input == Input::PeerClosed && c.lingering)) return closeConnection(fd);
      if (input == Input::PeerClosed) return answerLast(c);
      if (!c.lingering) process(c, false);
    }
    if (connections_.count(fd) && (events & EPOLLOUT)) flush(c);
  }

  // The client will send no more: what it sent whole is answered, then the connection closes.
  void answerLast(Connection& c) {
    const int fd = c.fd;
    c.peerClosed = true;
    process(c, true);
    if (!connections_.count(fd)) return;
    if (c.out.empty()) return closeConnection(fd);
    c.closeAfterWrite = true;
    c.lingering = false;
    // Output only: a socket whose peer has closed stays readable, and EPOLLIN would wake the loop
    // again and again until the answer has left.
    setInterest(c, EPOLLOUT);
    c.watchingOutput = true;
  }

  enum class Input { Open, PeerClosed, Failed };

  // Reads what the socket holds.
  Input readAvailable(Connection& c) {
    char chunk[kReadChunk];
    for (;;) {
      const ssize_t n = recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        // Input after an error is read and dropped, because closing a TCP socket with unread data
        // can send a reset that costs the client the answer.
        if (c.lingering) continue;
        // The logged time starts at the first byte of a request, which leaves out idle time on a
        // kept connection.
        if (c.in.empty()) c.requestStart = Clock::now();
        c.in.append(chunk, static_cast<std::size_t>(n));
        // A head can be no longer than its limits, and parseHead says so well before this:
        // the rest stays in the socket until the head is answered.
        if (c.in.size() > s_.options.limits.requestLine + s_.options.limits.headerFields + kReadChunk)
          return Input::Open;
        continue;
      }
      if (n == 0) return Input::PeerClosed;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? Input::Open : Input::Failed;
    }
  }

  // Answers the whole requests at the head of the input, in order.
  void process(Connection& c, bool draining) {
    // With 65,536 bytes or more unsent the loop pauses and leaves the requests in `in`; flush()
    // calls process() again once everything has gone out.
    while (!c.closeAfterWrite && c.out.size() - c.outAt < kOutputHighWater) {
      const RequestHead head = parseHead(c.in, s_.options.limits);
      if (head.state == RequestHead::State::Incomplete) break;
      if (head.state == RequestHead::State::Error) {
        queue(c, SentimentService::error(head.status, head.error), "-", "-", false, false);
        // After a malformed head there is no telling where the next request begins, so the
        // remaining input is given up.
        c.in.clear();
        c.lingering = true;
        break;
      }
      const bool keepAlive = head.keepAlive && !draining;
      // Copied before the erase takes the head's bytes out of c.in.
      const std::string method(head.method), target(head.target);
      c.in.erase(0, head.length);
      // The handler runs on the loop's own thread, so a slow one holds up the loop's other
      // connections.
      queue(c, s_.handler(method, target), method, target, method == "HEAD", keepAlive);
      if (!c.in.empty()) c.requestStart = Clock::now();
    }
    // Nothing may use c after this call, as flush() can destroy it.
    flush(c);
  }

  void queue(Connection& c, const Answer& answer, std::string_view method, std::string_view target, bool head,
             bool keepAlive) {
    c.out += responseText(answer, head, keepAlive);
    if (!keepAlive) c.closeAfterWrite = true;
    if (s_.options.log) s_.options.log(logLine(answer.status, Clock::now() - c.requestStart, method, target));
  }

  void flush(Connection& c) {
    while (c.outAt < c.out.size()) {
      const ssize_t n =
          send(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        c.outAt += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The deadline is set when the socket first fills, not at each partial send, so
        // writeTimeout covers the whole time until the queue is empty.
        if (!c.watchingOutput) {
          c.watchingOutput = true;
          c.deadline = Clock::now() + s_.options.writeTimeout;
          setInterest(c, EPOLLIN | EPOLLOUT | EPOLLRDHUP);
        }
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      return closeConnection(c.fd);
    }
    // Nothing was queued, so the deadline stays: a head that arrives in pieces gains no time with
    // each piece.
    if (c.out.empty()) return;
    c.out.clear();
    c.outAt = 0;
    if (c.watchingOutput) {
      c.watchingOutput = false;
      setInterest(c, EPOLLIN | EPOLLRDHUP);
    }
    // Tested before closeAfterWrite, which queue() has set too for an error answer. Only the
    // sending side is shut; the client then has 1000 ms to read the answer and close.
    if (c.lingering) {
      shutdown(c.fd, SHUT_WR);
      c.deadline = Clock::now() + kLinger;
      return;
    }
    if (c.closeAfterWrite) return closeConnection(c.fd);
    c.deadline = Clock::now() + s_.options.readTimeout;
    if (!c.in.empty()) process(c, false);
  }

  void setInterest(Connection& c, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.ptr = &c;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &event);
  }

  void sweep() {
    const auto now = Clock::now();
    // Added anew rather than modified, because epoll accepts EPOLLEXCLUSIVE only when a descriptor
    // is added.
    if (!listenWatched_ && now >= acceptPausedUntil_) {
      watch(s_.listenFd, EPOLLIN | EPOLLEXCLUSIVE, &kListenTag);
      listenWatched_ = true;
    }
    // A busy loop gets here after every wait, so the scan of all connections is held to one per 50
    // ms; a deadline may be noticed that much late.
    if (now < nextSweep_) return;
    nextSweep_ = now + kTick;
    // Collected first, since closeConnection() erases from the map being walked.
    std::vector<int> expired;
    for (auto& [fd, c] : connections_)
      if (now >= c->deadline) expired.push_back(fd);
    for (const int fd : expired) {
      Connection& c = *connections_.at(fd);
      // A head begun but not finished in time is told why; an idle connection just closes.
      if (c.out.empty() && !c.in.empty() && !c.lingering) {
        const std::string late = responseText(
            SentimentService::error(408, "the request head did not arrive in time"), false, false);
        [[maybe_unused]] auto sent = send(fd, late.data(), late.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      closeConnection(fd);
    }
  }

  // After stop(): no new connections; what has arrived whole is answered, with "Connection:
  // close"; the rest closes once its answers have left, or at the drain deadline.
  void drain() {
    // Connections the system has completed but nobody accepted yet were sent before the stop.
    acceptPausedUntil_ = {};
    accept(std::numeric_limits<std::size_t>::max());
    if (listenWatched_) epoll_ctl(epoll_, EPOLL_CTL_DEL, s_.listenFd, nullptr);
    // A true flag keeps sweep() from adding the socket back, and the endless pause makes any later
    // accept() return at once.
    listenWatched_ = true;  // never again
    acceptPausedUntil_ = Clock::time_point::max();
    // The event is never read and so stays ready; left in the set, it would end every wait below
    // immediately.
    epoll_ctl(epoll_, EPOLL_CTL_DEL, s_.stopFd, nullptr);
    std::vector<int> fds;
    for (auto& [fd, c] : connections_) fds.push_back(fd);
    for (const int fd : fds) {
      Connection& c = *connections_.at(fd);
      const Input input = c.peerClosed ? Input::PeerClosed : readAvailable(c);
      if (input == Input::Failed) {
        closeConnection(fd);
        continue;
      }
      if (!c.lingering) process(c, true);
      if (!connections_.count(fd)) continue;
      if (c.out.empty() && !c.lingering)
        closeConnection(fd);
      else
        c.closeAfterWrite = true;
    }
    // Connections still open when this time runs out are closed by the destructor of Loop.
    const auto until = Clock::now() + s_.options.drainTimeout;
    while (!connections_.empty() && Clock::now() < until) turn(std::min(until, Clock::now() + kTick));
  }

  // Destroys the Connection, so callers must not touch their reference to it afterwards.
  void closeConnection(int fd) {
    const auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    connections_.erase(it);
    --s_.connections;
  }

  HttpServer::State& s_;
  int epoll_ = -1;
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  Clock::time_point acceptPausedUntil_{};
  Clock::time_point nextSweep_{};
  bool listenWatched_ = true;
};

}  // namespace

HttpServer::HttpServer(ServerOptions options, Handler handler) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  if (state_->options.threads == 0) state_->options.threads = 1;
  state_->handler = std::move(handler);
  // Created here so that stop() has an event to write to even before run(); a failure is reported
  // by listen().
  state_->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

HttpServer::~HttpServer() {
  if (state_->listenFd >= 0) close(state_->listenFd);
  if (state_->stopFd >= 0) close(state_->stopFd);
}

std::optional<std::string> HttpServer::listen(const std::string& host, std::uint16_t port) {
  // An IPv6 address is bracketed to keep its colons apart from the port: "::1" and 80 give
  // "[::1]:80".
  const std::string where =
      (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
  if (state_->stopFd < 0) return "cannot listen on " + where + ": " + std::strerror(errno);
  if (state_->listenFd >= 0) return "cannot listen on " + where + ": the server listens already";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
    return "cannot listen on " + where + ": " + gai_strerror(rc);
  std::string failure = "cannot listen on " + where;
  // A name can resolve to several addresses; the first that can be bound and listened on is used,
  // and the others are not tried.
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1024) == 0) {
      // The port is read back from the socket because with port 0 the system chooses one.
      sockaddr_storage bound{};
      socklen_t length = sizeof bound;
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
      state_->port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                       : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
      state_->listenFd = fd;
      freeaddrinfo(found);
      return std::nullopt;
    }
    // The message is built before close(), which may change errno.
    failure = "cannot listen on " + where + ": " + std::strerror(errno);
    close(fd);
  }
  freeaddrinfo(found);
  return failure;
}

std::uint16_t HttpServer::port() const { return state_->port; }

void HttpServer::run() {
  if (state_->listenFd < 0) return;
  std::vector<std::thread> others;
  // The calling thread runs a loop as well, so 4 threads means 3 started here.
  for (unsigned i = 1; i < state_->options.threads; ++i) others.emplace_back([this] { Loop(*state_).run(); });
  Loop(*state_).run();
  for (auto& thread : others) thread.join();
  // From now on a connection is refused rather than left waiting in the queue.
  close(state_->listenFd);
  state_->listenFd = -1;
}

void HttpServer::stop() noexcept {
  const std::uint64_t one = 1;
  // The counter is not read back, so one write reaches every loop, and a run() that starts later
  // goes straight to draining.
  [[maybe_unused]] auto written = write(state_->stopFd, &one, sizeof one);
}

}  // namespace corvanel::serve
