#include "platform/console.h"

#include <fcntl.h>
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
};

ConsoleState console;

// Writes all of text to standard output, ignoring failures.
void WriteAll(std::string_view text) {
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

// Gives each closed standard stream the null device, so that no file opened
// later takes its number and receives console text.
void KeepStandardStreamsOpen() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = open("/dev/null", O_RDWR | O_NOCTTY);
    if (null >= 0 && null != stream) close(null);  // the lowest free number is this stream's
  }
}

}  // namespace

void ConsoleOpen(std::string_view title) {
  KeepStandardStreamsOpen();
  const char* term = std::getenv("TERM");
  console.isTerminal = isatty(STDOUT_FILENO) == 1 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
  console.title = std::string(title.substr(0, ConsoleTitleLimit));
  WriteTitle(console.title);
}

void ConsoleWrite(std::string_view text) { WriteAll(text); }

void ConsoleWriteLineEnd() { WriteAll("\n"); }

void ConsoleWriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  WriteAll(line);
}

void ConsoleWriteNumber(std::uint32_t number) { WriteAll(std::to_string(number)); }

std::string ConsoleReadLine() {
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
  WriteTitle("(Inactive " + console.title + ")");
  std::exit(status);
}
