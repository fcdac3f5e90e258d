// `corvanel serve` as the real executable: its start, its log, its errors and its stop on a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ServeTestSupport.h"

// Handed to posix_spawn so that the tool runs with the test's own environment.
extern char** environ;

namespace corvanel::serve {
namespace {

using testing::bodyOf;
using testing::Socket;
using testing::statusOf;

// The tool, started with `arguments`, its standard output and error on pipes.
class Tool {
 public:
  // Starts the tool with its standard output and error tied to two pipes whose read ends stay here
  // as out_ and err_.
  explicit Tool(std::vector<std::string> arguments) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // The program's own path goes in as argv[0]. This has to precede the loop below, because
    // inserting moves the strings and would leave the collected pointers dangling.
    arguments.insert(arguments.begin(), CORVANEL_TOOL);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, CORVANEL_TOOL, &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start " CORVANEL_TOOL);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copies of the write ends. Otherwise the pipes would stay open after
    // the tool exits, and errors() would wait forever for an end of file.
    close(out[1]);
    close(err[1]);
    out_ = fdopen(out[0], "r");
    err_ = fdopen(err[0], "r");
  }
  ~Tool() {
    // Zero means that wait() has already collected the child; a test that stopped early leaves a
    // running one to kill and reap.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::fclose(out_);
    std::fclose(err_);
  }

  // The port from "corvanel serve: listening on http://127.0.0.1:PORT/api.cgi?", or 0.
  std::uint16_t port() {
    char line[256];
    // Blocks until the tool has printed its line, which also tells the test that it listens. A
    // tool that exits without printing gives end of file, hence 0.
    if (std::fgets(line, sizeof line, out_) == nullptr) return 0;
    const std::string text = line;
    // The last colon is the one before the port; the earlier ones follow "serve" and "http".
    const auto colon = text.rfind(':'), slash = text.find("/api.cgi");
    if (colon == std::string::npos || slash == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1, slash - colon - 1)));
  }
  // Call it before wait(): afterwards pid_ is 0, and kill would signal the test's own process
  // group.
  void signal(int number) { kill(pid_, number); }
  // The exit status (-1 for a death by signal); waits for it.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // Keeps the destructor from killing a process id that the system may have given to another
    // process.
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Reads until end of file, so it returns once the tool has exited; the tests call wait() first.
  std::string errors() {
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, err_)) > 0;) text.append(chunk, n);
    return text;
  }

 private:
  pid_t pid_ = 0;
  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
};

TEST(ServeCommand, ASignalLetsInFlightRequestsFinishThenExitsZero) {
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    // Port 0 lets the system pick a free port, which port() then reads from the tool's output.
    Tool tool({"serve", "--listen", "127.0.0.1:0", "--threads", "2"});
    const auto port = tool.port();
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<Socket>> inFlight;
    for (int i = 0; i < 16; ++i) {
      inFlight.push_back(std::make_unique<Socket>(port));
      inFlight.back()->send(
          "GET /api.cgi?string=a%20lovely%20film&classifier=WSD-SentiWordNet HTTP/1.1\r\n\r\n");
    }
    // Its head lacks the closing blank line, so there is no request to answer, and the stop must
    // close it without sending a byte.
    Socket partial(port);
    partial.send("GET /api.cgi?string=x HTTP/1.1\r\n");
    tool.signal(number);
    for (auto& socket : inFlight) {
      const std::string response = socket->readAll();
      EXPECT_EQ(statusOf(response), 200);
      EXPECT_NE(bodyOf(response).find("\"label\":\"pos\""), std::string::npos);
    }
    EXPECT_EQ(partial.readAll(), "");
    EXPECT_EQ(tool.wait(), 0);
  }
}

TEST(ServeCommand, ATakenPortIsOneLineAndExitStatusOne) {
  // Holds a port for the length of the test so that the tool's attempt to listen on it fails.
  const testing::RunningService holder;
  Tool tool({"serve", "--listen", "127.0.0.1:" + std::to_string(holder.port())});
  EXPECT_EQ(tool.wait(), 1);
  const std::string errors = tool.errors();
  EXPECT_EQ(errors, "corvanel serve: cannot listen on 127.0.0.1:" + std::to_string(holder.port()) +
                        ": Address already in use\n");
}

TEST(ServeCommand, BadArgumentsAreRefusedBeforeServing) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string inMessage;
  };
  // Status 2 is for arguments that are wrong as written, such as port 70000, which is above 65535.
  // Status 1 is for well-formed ones that fail in use, such as an unknown host or an absent file.
  const std::vector<Case> cases = {
      {{"serve", "--listen", "nowhere"}, 2, "HOST:PORT"},
      {{"serve", "--listen", "127.0.0.1:70000"}, 2, "HOST:PORT"},
      {{"serve", "--listen", "no.such.host.invalid:0"}, 1, "cannot listen"},
      {{"serve", "--model", "movies/NaiveBayes=/nonexistent"}, 1, "/nonexistent"},
      {{"serve", "--threads", "0"}, 2, "threads"},
      {{"serve", "--no-such-option", "x"}, 2, "no-such-option"},
  };
  for (const auto& c : cases) {
    // Every case therefore needs at least three arguments.
    SCOPED_TRACE(c.arguments[1] + " " + c.arguments[2]);
    Tool tool(c.arguments);
    const int status = tool.wait();
    const std::string errors = tool.errors();
    EXPECT_EQ(status, c.status);
    EXPECT_NE(errors.find(c.inMessage), std::string::npos) << errors;
  }
}

TEST(ServeCommand, LogWritesOneLineARequestWithoutTheQuery) {
  Tool tool({"serve", "--listen", "127.0.0.1:0", "--log", "--threads", "1"});
  const auto port = tool.port();
  ASSERT_NE(port, 0);
  EXPECT_EQ(statusOf(testing::get(port, "/api.cgi?string=secret%20words")), 200);
  EXPECT_EQ(statusOf(testing::get(port, "/nowhere")), 404);
  tool.signal(SIGTERM);
  EXPECT_EQ(tool.wait(), 0);
  // Read after the exit, when the log is complete.
  const std::string log = tool.errors();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find(" 200 "), std::string::npos);
  // The line break straight after the path shows that the query was cut off.
  EXPECT_NE(log.find(" ms GET /api.cgi\n"), std::string::npos);
  EXPECT_NE(log.find(" 404 "), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace corvanel::serve
