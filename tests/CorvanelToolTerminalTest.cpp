// The tool's progress bar: drawn on a real pseudo-terminal, absent when standard error is a pipe
// or a file, and absent with --quiet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.h"

namespace corvanel::testing {
namespace {

struct TerminalRun {
  int status = -1;
  std::string terminal;  // what the tool wrote to its standard error, the terminal
};

// Runs the tool with standard error on the slave side of a new pseudo-terminal of 100 columns,
// standard input from `inputFile` (or, with `piped`, from a pipe that a thread writes it into)
// and standard output to `outputFile`, and reads everything it draws from the master side.
TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::string& inputFile,
                          const std::string& outputFile, const std::string* piped = nullptr) {
  TerminalRun run;
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 100;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  int pipe[2] = {-1, -1};
  if (piped && ::pipe2(pipe, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (piped)
    posix_spawn_file_actions_adddup2(&actions, pipe[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addclose(&actions, master);
  std::vector<std::string> all = {CORVANEL_TOOL};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, CORVANEL_TOOL, &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  std::jthread writer;
  if (piped) {
    ::close(pipe[0]);
    // A tool that stops reading early makes the write fail (EPIPE, SIGPIPE ignored), not hang.
    ::signal(SIGPIPE, SIG_IGN);
    writer = std::jthread([&, into = pipe[1]] {
      for (std::size_t at = 0; at < piped->size();) {
        const ssize_t wrote = ::write(into, piped->data() + at, piped->size() - at);
        if (wrote <= 0) break;
        at += static_cast<std::size_t>(wrote);
      }
      ::close(into);
    });
  }
  if (spawned) {
    // Once the child has exited and the slave is closed, the master reads end of file (EIO).
    char buffer[4096];
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) run.terminal.append(buffer, got);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(master);
  return run;
}

class CorvanelToolTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string lines;
    for (int i = 0; i < 3000; ++i)
      lines += (i % 2 ? "__label__neg a dull boring film number " : "__label__pos a wonderful film number ") +
               std::to_string(i) + "\n";
    writeFile(input, lines);
  }

  ScratchFolder scratch;
  const std::string input = scratch / "input.txt";
  const std::string output = scratch / "output.txt";
  const std::string model = scratch / "m.model";
};

TEST_F(CorvanelToolTerminalTest, TrainTestAndPredictDrawProgressOnATerminal) {
  const struct {
    std::vector<std::string> args;
    std::string total;
  } cases[] = {
      {{"train", input, "-o", model}, "3000/3000 docs"},
      {{"test", model, input}, "3000/3000 docs"},
      {{"predict", model, input}, "3000/3000 lines"},
      {{"cross-validate", input, "--folds", "3"}, "3000/3000 docs"},
  };
  for (const auto& c : cases) {
    const TerminalRun run = runOnTerminal(c.args, "/dev/null", output);
    ASSERT_EQ(run.status, 0) << c.args[0] << ": " << run.terminal;
    // Each frame starts with a carriage return and ends by clearing the rest of the line; the
    // last frame shows the whole count, and the line is cleared at the end.
    EXPECT_EQ(run.terminal.rfind("\r" + c.args[0] + "  ", 0), 0u) << run.terminal;
    EXPECT_NE(run.terminal.find(c.total), std::string::npos) << run.terminal;
    EXPECT_NE(run.terminal.find("100% ["), std::string::npos) << run.terminal;
    EXPECT_NE(run.terminal.find("/s"), std::string::npos) << run.terminal;
    const std::size_t cleared = run.terminal.rfind("\r\033[K");
    ASSERT_NE(cleared, std::string::npos) << run.terminal;
    EXPECT_EQ(run.terminal.substr(0, cleared).find('\n'), std::string::npos) << run.terminal;
    if (c.args[0] == "train") {
      // After the cleared bar, train's one-line summary.
      EXPECT_NE(run.terminal.find("3000 documents, 2 labels", cleared), std::string::npos) << run.terminal;
    } else {
      EXPECT_EQ(cleared + 4, run.terminal.size()) << run.terminal;
    }
    for (std::size_t frame = 0; (frame = run.terminal.find('\r', frame + 1)) != std::string::npos;) {
      const std::size_t end = run.terminal.find('\033', frame);
      if (end != std::string::npos) {
        EXPECT_LT(end - frame - 1, 100u) << "a frame wider than the terminal";
      }
    }
  }
}

TEST_F(CorvanelToolTerminalTest, InputOfUnknownSizeCountsWithoutABarUntilTheEnd) {
  // A pipe's size is not known ahead: the frames count the lines and their rate, and the last
  // shows the total.
  ASSERT_EQ(runTool(scratch, {"train", input, "-o", model}).status, 0);
  const std::string lines = readFile(input);
  const TerminalRun run = runOnTerminal({"predict", model}, "", output, &lines);
  ASSERT_EQ(run.status, 0) << run.terminal;
  EXPECT_EQ(run.terminal.rfind("\rpredict  ", 0), 0u) << run.terminal;
  // Every frame before the last (the drawer draws at once, then ten times a second).
  const std::size_t last = run.terminal.rfind("\rpredict  ");
  for (std::size_t frame = 0; frame < last; frame = run.terminal.find("\rpredict  ", frame + 1)) {
    const std::string text = run.terminal.substr(frame, run.terminal.find('\033', frame) - frame);
    EXPECT_EQ(text.find('%'), std::string::npos) << text;
    EXPECT_EQ(text.find("left"), std::string::npos) << text;
  }
  EXPECT_NE(run.terminal.find("3000/3000 lines  100% ["), std::string::npos) << run.terminal;
  EXPECT_EQ(linesOf(readFile(output)).size(), 3000u);
}

TEST_F(CorvanelToolTerminalTest, NoProgressWhenQuietOrNotATerminal) {
  const TerminalRun quiet = runOnTerminal({"train", input, "-o", model, "--quiet"}, "/dev/null", output);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.terminal, "");
  const TerminalRun quietFirst = runOnTerminal({"-q", "predict", model, input}, "/dev/null", output);
  EXPECT_EQ(quietFirst.status, 0);
  EXPECT_EQ(quietFirst.terminal, "");

  // Standard error a pipe: the tool's own run helper captures it through a file, and a shell
  // pipe gives the same.
  const ToolRun piped = runTool(scratch, {"predict", model, input});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  const std::string command =
      std::string("'") + CORVANEL_TOOL + "' test '" + model + "' '" + input + "' 2>&1 >/dev/null | cat";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string err;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) err.append(buffer, got);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(err, "");
}

// Reads from `master` until `wanted` has come or 30 s have passed (a deadline, so that a tool
// that never answers fails the test instead of hanging it).
std::string readUntil(int master, const std::string& wanted) {
  std::string got;
  char buffer[1024];
  pollfd ready{master, POLLIN, 0};
  while (got.find(wanted) == std::string::npos && ::poll(&ready, 1, 30000) == 1) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// The tool with its standard input and output on a new pseudo-terminal, as when a user types
// to it, and its standard error to the file `errors`.
struct Typed {
  pid_t pid = 0;
  int master = -1;
};

Typed startTyped(const std::vector<std::string>& args, const std::string& errors) {
  Typed typed;
  int slave = -1;
  if (::openpty(&typed.master, &slave, nullptr, nullptr, nullptr) != 0) return typed;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 0);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addclose(&actions, typed.master);
  std::vector<std::string> all = {CORVANEL_TOOL};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (posix_spawn(&typed.pid, CORVANEL_TOOL, &actions, nullptr, argv.data(), environ) != 0) typed.pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  return typed;
}

// Types `line`, then reads what the terminal shows until `awaited`.
std::string type(const Typed& typed, const std::string& line, const std::string& awaited) {
  if (::write(typed.master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
  return readUntil(typed.master, awaited);
}

// Ends the input and gives the tool's exit status (-1 when it did not exit normally).
int endTyped(const Typed& typed) {
  if (::write(typed.master, "\x04", 1) != 1) return -1;
  int status = 0;
  ::waitpid(typed.pid, &status, 0);
  ::close(typed.master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CorvanelToolTerminalTest, PredictAnswersEachLineTypedAtATerminalAsItComes) {
  ASSERT_EQ(runTool(scratch, {"train", input, "-o", model}).status, 0);
  const Typed typed = startTyped({"predict", model}, output);
  ASSERT_NE(typed.pid, 0);
  // The terminal echoes each typed line; the answer follows it while the input is still open.
  EXPECT_NE(type(typed, "a wonderful film\n", "film\r\npos\r\n").find("film\r\npos\r\n"), std::string::npos);
  EXPECT_NE(type(typed, "a dull boring film\n", "film\r\nneg\r\n").find("film\r\nneg\r\n"),
            std::string::npos);
  EXPECT_EQ(endTyped(typed), 0);
  EXPECT_EQ(readFile(output), "");
}

TEST_F(CorvanelToolTerminalTest, TagDocumentsAnswersTheLinesTypedAtATerminalAtTheBlankLine) {
  const Typed typed = startTyped({"tag", "--documents"}, output);
  ASSERT_NE(typed.pid, 0);
  // Nothing is answered before the blank line: the document may name more later.
  std::string typing = type(typed, "Senator Mark Quarvelk spoke at noon.\n", "noon.\r\n");
  typing += type(typed, "Quarvelk left early.\n", "early.\r\n");
  EXPECT_EQ(typing.find("/PersonalName"), std::string::npos) << typing;
  const std::string answer = "Quarvelk/PersonalName left/Verb early/Adverb\r\n\r\n";
  const std::string shown = type(typed, "\n", answer);
  EXPECT_NE(shown.find("Mark Quarvelk/PersonalName"), std::string::npos) << shown;
  EXPECT_NE(shown.find(answer), std::string::npos) << shown;
  EXPECT_EQ(endTyped(typed), 0);
  EXPECT_EQ(readFile(output), "");
}

}  // namespace
}  // namespace corvanel::testing
