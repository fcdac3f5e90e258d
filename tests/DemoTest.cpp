// The demonstration program, run as a child process, and the library's exported surface.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct DemoRun {
  int status = -1;
  std::vector<std::string> lines;  // standard error, line by line
};

// Runs the demonstration with some arguments it must ignore, standard output discarded.
DemoRun runDemo() {
  const std::string command = std::string("'") + CORVANEL_DEMO + "' --verbose -x 42 2>&1 >/dev/null";
  DemoRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  run.status = pclose(pipe);
  for (std::size_t start = 0; start < output.size();) {
    const auto end = output.find('\n', start);
    run.lines.push_back(output.substr(start, end - start));
    start = end == std::string::npos ? output.size() : end + 1;
  }
  return run;
}

// "2026-12-22 04:00:00.123 corvanel-demo[4242:4242] <message>": gives the message.
std::string messageOf(const std::string& line) {
  static const std::regex kLine(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} corvanel-demo\[\d+:\d+\] (.*)$)");
  std::smatch match;
  return std::regex_match(line, match, kLine) ? match[1].str() : "malformed line: " + line;
}

constexpr int kDefaultPort = 8765;  // the port of the client's default base address

TEST(DemoTest, ThreeRowsInOrderWithAndWithoutAService) {
  httplib::Server server;
  std::mutex mutex;
  std::vector<std::string> targets;
  server.Get("/api.cgi", [&](const httplib::Request& request, httplib::Response& response) {
    const std::lock_guard lock(mutex);
    targets.push_back(request.target);
    response.set_content("{\"call\":" + std::to_string(targets.size()) + "}", "application/json");
  });
  if (!server.bind_to_port("127.0.0.1", kDefaultPort)) GTEST_SKIP() << "port 8765 is taken on 127.0.0.1";
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const DemoRun answered = runDemo();
  server.stop();
  thread.join();
  EXPECT_TRUE(WIFEXITED(answered.status) && WEXITSTATUS(answered.status) == 0);
  ASSERT_EQ(answered.lines.size(), 3u);
  EXPECT_EQ(messageOf(answered.lines[0]), R"(Maxent Classifier {"call":1})");
  EXPECT_EQ(messageOf(answered.lines[1]), R"(Naive Bayes {"call":2})");
  EXPECT_EQ(messageOf(answered.lines[2]), R"(WSD {"call":3})");
  const std::vector<std::string> expected = {
      "/api.cgi?string=This%20was%20one%20of%20the%20bad%20movies.%20Will%20Never%20watch%20it%20again"
      "&classifier=MaxentClassifier&domain=movies",
      "/api.cgi?string=This%20was%20one%20of%20the%20best%20movies.%20Will%20surely%20watch%20it%20again"
      "&classifier=NaiveBayes&domain=tweets",
      "/api.cgi?string=This%20was%20one%20of%20the%20best%20movies.%20Will%20surely%20watch%20it%20again"
      "&classifier=WSD-SentiWordNet&domain=movies",
  };
  EXPECT_EQ(targets, expected);

  // Nothing listens any more: three calls, three lines, each with the marker, and exit status 0.
  const DemoRun unanswered = runDemo();
  EXPECT_TRUE(WIFEXITED(unanswered.status) && WEXITSTATUS(unanswered.status) == 0);
  ASSERT_EQ(unanswered.lines.size(), 3u);
  EXPECT_EQ(messageOf(unanswered.lines[0]), "Maxent Classifier (null)");
  EXPECT_EQ(messageOf(unanswered.lines[1]), "Naive Bayes (null)");
  EXPECT_EQ(messageOf(unanswered.lines[2]), "WSD (null)");
}

// A shared library that defines `main` can capture the entry point of a host that links it.
TEST(DemoTest, LibraryExportsNoMain) {
  void* library = dlopen(CORVANEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_NE(dlsym(library, "CorvanelVersionNumber"), nullptr);
  EXPECT_NE(dlsym(library, "CorvanelVersionString"), nullptr);
  EXPECT_EQ(dlsym(library, "main"), nullptr);
  dlclose(library);
}

}  // namespace
