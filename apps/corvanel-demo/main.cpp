// The demonstration: one sentiment client sends three fixed sentences to the service at the
// default address and logs each answer on standard error, "(null)" where there is none.
// Arguments are ignored; the exit status is always 0.
#include <corvanel/Api.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace {

struct Row {
  std::string_view sentence;
  std::string_view classifier;
  std::string_view domain;
  std::string_view label;
};

constexpr Row kRows[] = {
    {"This was one of the bad movies. Will Never watch it again", "MaxentClassifier", "movies",
     "Maxent Classifier"},
    {"This was one of the best movies. Will surely watch it again", "NaiveBayes", "tweets", "Naive Bayes"},
    {"This was one of the best movies. Will surely watch it again", "WSD-SentiWordNet", "movies", "WSD"},
};

// "2026-12-22 04:00:00.123", local time.
std::string timeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(millis));
  return text;
}

long threadId() {
#ifdef SYS_gettid
  return static_cast<long>(syscall(SYS_gettid));
#else
  return static_cast<long>(getpid());
#endif
}

// One line: time stamp, process name and pid:thread id, then the message. Written with a single
// call so that lines from several processes do not interleave.
void log(std::string_view processName, std::string_view message) {
  const std::string line = timeStamp() + " " + std::string(processName) + "[" + std::to_string(getpid()) +
                           ":" + std::to_string(threadId()) + "] " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string_view processName(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') return "corvanel-demo";
  const std::string_view path = argv[0];
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const auto name = processName(argc, argv);
  corvanel::Api api;
  for (const Row& row : kRows) {
    api.sentiClassifier(row.sentence, row.classifier, row.domain);
    const auto& answer = api.jsonOutputDict();
    log(name, std::string(row.label) + " " + (answer ? answer->toString() : "(null)"));
  }
  return 0;
}
