#include "platform/console.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The terminal is one per process, so its state is too.
struct ConsoleState {
  bool isTerminal = false;
  std::string title;
  char input[4096];
  std::size_t inputUsed = 0;
  std::size_t inputLength = 0;
  bool inputEnded = false;
  // Milliseconds (coarse monotonic clock) of the last write to the console.
  long lastWrite = 0;
};

ConsoleState console;

// Gathered dots; read and cleared by the interrupt handler too.
volatile sig_atomic_t pendingDots = 0;

constexpr char Dots[] = "................................................................";

// A clock of a few milliseconds' resolution, cheap enough to read for every dot.
long NowMilliseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes count dots to standard output with nothing but write(), ignoring failures.
void WriteDots(long count) {
  while (count > 0) {
    const long chunk = std::min<long>(count, static_cast<long>(sizeof Dots - 1));
    const ssize_t written = write(STDOUT_FILENO, Dots, static_cast<std::size_t>(chunk));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    count -= written;
  }
}

// Writes the gathered dots with the interrupts held off, so that the interrupt
// handler neither repeats nor loses any of them.
void FlushDots() {
  if (pendingDots == 0) return;
  sigset_t interrupts;
  sigset_t previous;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGHUP);
  sigaddset(&interrupts, SIGTERM);
  sigprocmask(SIG_BLOCK, &interrupts, &previous);
  const long count = pendingDots;
  pendingDots = 0;
  WriteDots(count);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Writes the gathered dots, then all of text to standard output, ignoring failures.
void WriteAll(std::string_view text) {
  FlushDots();
  console.lastWrite = NowMilliseconds();
  while (!text.empty()) {
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void WriteTitle(std::string_view title) {
  if (!console.isTerminal) return;
  std::string escape = "\033]0;";
  escape += title;
  escape += '\007';
  WriteAll(escape);
}

// Refills the input buffer from standard input; false at end of input.
bool RefillInput() {
  if (console.inputEnded) return false;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, console.input, sizeof console.input);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      console.inputEnded = true;
      return false;
    }
    console.inputUsed = 0;
    console.inputLength = static_cast<std::size_t>(got);
    return true;
  }
}

}  // namespace

void ConsoleOpen(std::string_view title) {
  const char* term = std::getenv("TERM");
  console.isTerminal = isatty(STDOUT_FILENO) == 1 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
  console.title = std::string(title.substr(0, ConsoleTitleLimit));
  WriteTitle(console.title);
}

void ConsoleWrite(std::string_view text) { WriteAll(text); }

void ConsoleWriteProgressDot() {
  pendingDots = pendingDots + 1;
  const long now = NowMilliseconds();
  if (now - console.lastWrite < ProgressGatherMilliseconds) return;
  FlushDots();
  console.lastWrite = now;
}

void ConsoleWritePending() { FlushDots(); }

std::size_t ConsolePendingDots() { return static_cast<std::size_t>(pendingDots); }

void ConsoleWriteLineEnd() { WriteAll("\n"); }

void ConsoleWriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  WriteAll(line);
}

void ConsoleWriteNumber(std::uint32_t number) { WriteAll(std::to_string(number)); }

std::string ConsoleReadLine() {
  FlushDots();
  std::string line;
  for (;;) {
    if (console.inputUsed == console.inputLength && !RefillInput()) return line;
    const char* start = console.input + console.inputUsed;
    const std::size_t available = console.inputLength - console.inputUsed;
    const void* newline = std::memchr(start, '\n', available);
    const std::size_t take = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) : available;
    if (line.size() < ConsoleLineLimit) line.append(start, std::min(take, ConsoleLineLimit - line.size()));
    console.inputUsed += take;
    if (newline) {
      console.inputUsed += 1;
      return line;
    }
  }
}

void ConsoleEndProcess(int status) {
  FlushDots();
  WriteTitle("(Inactive " + console.title + ")");
  std::exit(status);
}
