// Gathered progress dots: written before the next message, before a read and
// at every end of the process. Each case runs in a child process whose
// standard output is a file, as in a scripted run.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/fatal.h"
#include "platform/signals.h"
#include "platform/terminal_text.h"
#include "testkit/test_support.h"

namespace {

// Child exit statuses that are not the case's own.
constexpr int NotGathered = 77;    // the dot came more than 30 ms after "x": try again
constexpr int WrittenAtOnce = 78;  // the dot was gathered but already written

struct ChildRun {
  std::string out;
  std::string err;
  int status = -1;
};

// Writes "x" and one dot, checks that the dot is gathered (not yet written),
// then does action. typed is what arrives on standard input, and only once
// standard output shows "x." (so a read that comes first blocks).
ChildRun RunGatheredDot(const std::function<void()>& action, const std::string& typed = "") {
  TempDir dir;
  for (int attempt = 0; attempt < 5; ++attempt) {
    int typing[2];
    if (pipe(typing) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
      close(typing[1]);
      dup2(typing[0], STDIN_FILENO);
      const std::string out = dir / "out";
      const std::string err = dir / "err";
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(1);
      ConsoleWrite("x");
      ConsoleWriteProgressDot();
      if (ConsolePendingDots() != 1) _exit(NotGathered);
      if (lseek(STDOUT_FILENO, 0, SEEK_CUR) != 1) _exit(WrittenAtOnce);
      action();
      _exit(0);
    }
    close(typing[0]);
    if (!typed.empty()) {
      // The answer is typed only after the dot is on the screen.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (ReadFile(dir / "out").size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const ssize_t written = write(typing[1], typed.data(), typed.size());
      EXPECT_EQ(written, static_cast<ssize_t>(typed.size()));
    }
    close(typing[1]);
    int status = 0;
    waitpid(child, &status, 0);
    ChildRun run{ReadFile(dir / "out"), ReadFile(dir / "err"), -1};
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.status = 128 + WTERMSIG(status);
    if (run.status != NotGathered) return run;
  }
  ADD_FAILURE() << "the dot was never gathered";
  return {};
}

}  // namespace

TEST(ProgressDots, AGatheredDotIsWrittenBeforeWhatFollows) {
  struct Case {
    const char* what;
    std::function<void()> action;
    std::string typed;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"next message", [] { ConsoleWriteLine("Error reading input file."); }, "", "x.Error reading input file.\n", "", 0},
      {"line end", [] { ConsoleWriteLineEnd(); }, "", "x.\n", "", 0},
      {"number", [] { ConsoleWriteNumber(12); }, "", "x.12", "", 0},
      {"read, which blocks until the dot is shown",
       [] {
         const std::string answer = ConsoleReadLine();
         const ssize_t written = write(STDERR_FILENO, answer.data(), answer.size());
         (void)written;
       },
       "yes\n", "x.", "yes", 0},
      {"fatal end", [] { FatalFailure(ShortWriteStatus(), FailureSite::OutputWrite); }, "", "x.",
       "Runtime error 101 at 0002:0010.\n", 101},
      {"normal end", [] { ConsoleEndProcess(0); }, "", "x.", "", 0},
      {"interrupt",
       [] {
         InstallInterruptHandlers();
         raise(SIGTERM);
       },
       "", "x.", "", InterruptExitStatus},
  };
  for (const Case& c : cases) {
    const ChildRun run = RunGatheredDot(c.action, c.typed);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
  }
}

TEST(ProgressDots, ADotLongAfterTheLastWriteIsWrittenAtOnce) {
  TempDir dir;
  const pid_t child = fork();
  if (child == 0) {
    const std::string out = dir / "out";
    if (!freopen(out.c_str(), "w", stdout)) _exit(1);
    ConsoleWrite("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * ProgressGatherMilliseconds));
    ConsoleWriteProgressDot();
    _exit(ConsolePendingDots() == 0 && lseek(STDOUT_FILENO, 0, SEEK_CUR) == 2 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(dir / "out"), "x.");
}

TEST(ConsoleNames, ControlBytesAreShownInAVisibleForm) {
  struct Case {
    std::string name, visible;
  };
  const Case cases[] = {
      {"notes.lmn", "notes.lmn"},
      {"bad\033]0;owned\007.lmn", "bad\\033]0;owned\\a.lmn"},
      {"two\nlines\r\n", "two\\nlines\\r\\n"},
      {"\b\t\v\f", "\\b\\t\\v\\f"},
      {std::string("nul\0", 4), "nul\\000"},
      {"\001\037\177", "\\001\\037\\177"},
      // Blanks, backslashes and 8-bit bytes are text.
      {"my notes\\old \xe9\xff", "my notes\\old \xe9\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(VisibleControlBytes(c.name), c.visible) << c.visible;
}
