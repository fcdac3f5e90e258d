/*
 * Turns the parsed options of the serve subcommand into a running HTTP server and blocks until it
 * stops. The subcommand's callback passes the options to serve, which checks the address, loads
 * the models, builds the service, starts listening and then runs the server. Signal handlers reach
 * that server through one atomic pointer, so it is set before they are installed and cleared once
 * the run ends. A failed start becomes an exit status, 2 for a malformed address and 1 for a model
 * or listening error.
 */
#include "ServeCommand.h"

#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClassifierSet.h"
#include "HttpServer.h"
#include "SentimentService.h"

namespace corvanel::serve {
namespace {

struct ServeOptions {
  std::string listen = "127.0.0.1:8765";
  std::vector<std::string> models;
  // hardware_concurrency may return 0 when the count is unknown, so max keeps at least one thread.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  double timeoutSeconds = 5.0;
  bool log = false;
};

struct Address {
  std::string host;
  std::uint16_t port;
};

// "HOST:PORT" or "[IPv6]:PORT".
std::optional<Address> parseAddress(std::string_view text) {
  // The last colon splits off the port: "[::1]:80" gives "[::1]" and "80".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    // Unbracketed IPv6 is refused, since in "::1:80" the port could be the last group of the
    // address.
    return std::nullopt;
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first character that is not a digit, so the end check refuses "80x";
  // 65536 fails the range check, and 0 passes.
  if (port.empty() || error != std::errc{} || end != port.data() + port.size() || value > 65535)
    return std::nullopt;
  return Address{std::string(host), static_cast<std::uint16_t>(value)};
}

std::atomic<HttpServer*> runningServer{nullptr};

extern "C" void onStopSignal(int) {
  // The pointer is null again after run returns, and a late signal then does nothing.
  if (HttpServer* server = runningServer.load()) server->stop();
}

void handleStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Writing to a connection that the peer has closed then fails with EPIPE instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
}

int serve(const ServeOptions& options) {
  const auto address = parseAddress(options.listen);
  if (!address) {
    std::cerr << "corvanel serve: --listen wants HOST:PORT, not \"" << options.listen << "\"\n";
    return 2;
  }
  ClassifierSet classifiers;
  try {
    classifiers = builtInClassifiers();
    for (const auto& assignment : options.models) putFromFile(classifiers, assignment);
  } catch (const std::exception& error) {
    std::cerr << "corvanel serve: " << error.what() << '\n';
    return 1;
  }
  // Declared before the server, whose handler holds it by reference, so it is destroyed after the
  // server; logMutex follows the same rule.
  const SentimentService service(std::move(classifiers));

  ServerOptions serverOptions;
  serverOptions.threads = options.threads;
  // The cast drops fractions of a millisecond; the option's minimum of 0.01 s still gives 10 ms.
  const auto timeout = std::chrono::milliseconds(static_cast<long long>(options.timeoutSeconds * 1000));
  serverOptions.readTimeout = serverOptions.writeTimeout = timeout;
  std::mutex logMutex;
  if (options.log)
    serverOptions.log = [&logMutex](std::string_view line) {
      // The line is completed before the lock is taken, so threads wait only for the write.
      const std::string text = std::string(line) + "\n";
      const std::lock_guard lock(logMutex);
      std::fwrite(text.data(), 1, text.size(), stderr);
    };
  HttpServer server(std::move(serverOptions), [&service](std::string_view method, std::string_view target) {
    return service.answer(method, target);
  });
  if (const auto failure = server.listen(address->host, address->port)) {
    std::cerr << "corvanel serve: " << *failure << '\n';
    return 1;
  }
  runningServer = &server;
  handleStopSignals();
  // parseAddress removed the brackets, so a colon in the host means IPv6 and the URL needs them
  // back.
  const bool v6 = address->host.find(':') != std::string::npos;
  std::cout << "corvanel serve: listening on http://" << (v6 ? "[" + address->host + "]" : address->host)
            << ':' << server.port() << "/api.cgi?" << std::endl;
  server.run();
  runningServer = nullptr;
  return 0;
}

}  // namespace

void addServeCommand(CLI::App& app) {
  // CLI11 writes into these fields during parsing, after this function has returned; the
  // callback's copy of the pointer keeps them alive.
  auto options = std::make_shared<ServeOptions>();
  CLI::App* command =
      app.add_subcommand("serve", "Serve the sentiment classifiers over HTTP (GET /api.cgi?string=...)");
  command->add_option("--listen", options->listen, "Address to listen on, HOST:PORT (port 0: any free one)")
      ->capture_default_str();
  command->add_option(
      "--model", options->models,
      "Replace a built-in model: DOMAIN/CLASSIFIER=FILE (NaiveBayes: a model from corvanel train; "
      "MaxentClassifier: a logistic model)");
  command->add_option("--threads", options->threads, "Worker threads (default: one a core)")
      ->check(CLI::Range(1u, 1024u));
  command
      ->add_option("--timeout", options->timeoutSeconds,
                   "Seconds a request head may take to arrive, and an answer to leave")
      ->check(CLI::Range(0.01, 3600.0))
      ->capture_default_str();
  command->add_flag("--log", options->log,
                    "One line a request on standard error: time, status, latency, path");
  command->callback([options] {
    if (const int status = serve(*options); status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace corvanel::serve
