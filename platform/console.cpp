#include "platform/console.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fatal.h"
#include "platform/line_editor.h"
#include "platform/process.h"
#include "platform/terminal_text.h"

namespace {

// The terminal is one per process, so its state is too.
struct ConsoleState {
  int descriptor = STDOUT_FILENO;  // where console text goes
  bool isTerminal = false;  // output is a terminal that takes escapes: the title is set
  bool quotesNames = false;       // the console is a terminal: names are shown with visible control bytes
  bool quotesNamesOnError = false;  // so is standard error
  // The standard streams that are regular files, to be kept apart from the run's files.
  FileIdentity outputFile;
  FileIdentity errorFile;
  bool canEdit = false;     // input too, and the locale is more than ASCII: names are edited
  char input[4096];
  std::size_t inputUsed = 0;
  std::size_t inputLength = 0;
  bool inputEnded = false;
  // Milliseconds (coarse monotonic clock) of the last write to the console.
  long lastWrite = 0;
  // Dots to come before the clock is read again, and how many dots apart the
  // readings are now: further apart while the dots come quickly.
  long dotsUntilClock = 1;
  long dotsPerClockReading = 1;
  // The fatal report writes gathered dots first: registered at the first dot.
  bool dotsFlushRegistered = false;
};

ConsoleState console;

// Gathered dots; read and cleared by the interrupt handler too.
volatile sig_atomic_t pendingDots = 0;

// For the interrupt handler: whether standard output is a terminal, whether
// the console's line is at its start, whether the editor has the line (it
// shows the prompt and the typed text itself), and the escape of the inactive
// title (empty when no title is set), made at the opening.
volatile sig_atomic_t onTerminal = 0;
volatile sig_atomic_t atLineStart = 1;
volatile sig_atomic_t editorHasLine = 0;
char inactiveTitle[ConsoleTitleLimit + 32];
// A line on standard error ended the console's line where the two meet, and
// nothing went to the console after it.
bool lineEndedForError = false;
volatile sig_atomic_t inactiveTitleLength = 0;

// Dots go out in blocks of at most this many, one write each.
constexpr long DotBlock = 4096;

// While dots come quickly, the clock is read only once in this many dots.
constexpr long MostDotsPerClockReading = 32;

constexpr auto DotBlockText = [] {
  std::array<char, DotBlock> dots{};
  dots.fill('.');
  return dots;
}();

// A clock of a few milliseconds' resolution.
long NowMilliseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes all of text to descriptor with nothing but write(), so that a
// signal handler may use it too; failures are ignored.
void WriteRaw(std::string_view text, int descriptor = console.descriptor) {
  while (!text.empty()) {
    const ssize_t written = write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Writes count dots to standard output, a block per write, ignoring failures.
void WriteDots(long count) {
  if (count > 0) {
    atLineStart = 0;
    lineEndedForError = false;
  }
  for (; count > 0; count -= DotBlock) {
    WriteRaw(std::string_view(DotBlockText.data(), static_cast<std::size_t>(std::min(count, DotBlock))));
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
  sigaddset(&interrupts, SIGQUIT);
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
  console.dotsUntilClock = 1;
  if (text.empty()) return;
  lineEndedForError = false;
  // Not at a line's start while the text is on its way: an interrupt then
  // ends the line rather than leave it unfinished.
  atLineStart = 0;
  WriteRaw(text);
  atLineStart = text.back() == '\n';
}

std::string TitleEscape(std::string_view title) {
  std::string escape = "\033]0;";
  escape += title;
  escape += '\007';
  return escape;
}

// Writes a title escape, which moves no cursor, on a terminal that takes it.
void WriteTitle(std::string_view escape) {
  if (!console.isTerminal) return;
  FlushDots();
  console.lastWrite = NowMilliseconds();
  WriteRaw(escape);
}

// Refills the input buffer from standard input; false at end of input.
// A line read plainly on a terminal, stopped by Ctrl+Z: the prompt and the
// bytes typed so far, which the terminal would lose while the shell has it.
char plainPrompt[256];
volatile std::sig_atomic_t plainPromptLength = 0;
char typedBeforeStop[4096];
// Bytes of typedBeforeStop that the terminal could not take back: the line
// read starts with them.
volatile std::sig_atomic_t typedKeptLength = 0;
// The terminal's settings before the plain reading changed them, and whether it did.
termios plainReading{};
volatile std::sig_atomic_t plainReadingChanged = 0;

// Gives the terminal back the settings the plain reading found; discardTyped
// drops the typed part of the line, as a signal key would have without the
// plain reading's change. Safe in a signal handler.
void RestorePlainReading(bool discardTyped) {
  if (plainReadingChanged == 0) return;
  plainReadingChanged = 0;
  tcsetattr(STDIN_FILENO, discardTyped ? TCSAFLUSH : TCSANOW, &plainReading);
}

// SIGQUIT's handling before the plain reading.
struct sigaction quitBeforeReading {};

// Ctrl+\ while a line is read plainly: the terminal as it was, then the
// signal's former outcome.
void EndQuitWhileReading(int signal) {
  RestorePlainReading(true);
  sigaction(signal, &quitBeforeReading, nullptr);
  raise(signal);  // delivered once this handler returns
}

bool RefillInput() {
  if (console.inputEnded) return false;
  for (;;) {
    if (typedKeptLength > 0) {
      const auto kept = static_cast<std::size_t>(typedKeptLength);
      std::memcpy(console.input, typedBeforeStop, kept);
      typedKeptLength = 0;
      console.inputUsed = 0;
      console.inputLength = kept;
      return true;
    }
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
// later takes its number and receives console text. Standard input, and
// standard output when it is not the console's, may carry the notes: closed,
// they get it only the other way round, so that they still cannot be used.
void KeepStandardStreamsOpen(ConsoleStream consoleStream) {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    int mode = O_RDWR;
    if (stream == STDIN_FILENO) mode = O_WRONLY;
    if (stream == STDOUT_FILENO && consoleStream != ConsoleStream::StandardOutput) mode = O_RDONLY;
    const int null = open("/dev/null", mode | O_NOCTTY);
    if (null >= 0 && null != stream) close(null);  // the lowest free number is this stream's
  }
}

// The regular file on stream, if it is one.
FileIdentity RegularFileOn(int stream) {
  struct stat status {};
  if (fstat(stream, &status) != 0 || !S_ISREG(status.st_mode)) return FileIdentity{};
  return FileIdentity{status.st_dev, status.st_ino, true, false};
}

}  // namespace

void ConsoleShowNamesAsStreamsAre() {
  console.quotesNames = isatty(STDOUT_FILENO) == 1;
  console.quotesNamesOnError = isatty(STDERR_FILENO) == 1;
  console.outputFile = RegularFileOn(STDOUT_FILENO);
  console.errorFile = RegularFileOn(STDERR_FILENO);
}

namespace {

// The console's end when the output's reader closed the pipe: as an
// interrupted run's, the line ended on a terminal and the title restored.
void EndConsoleAfterClosedPipe() { ConsoleEndInterrupted(false, false); }

}  // namespace

void ConsoleOpen(std::string_view title, ConsoleStream stream) {
  KeepStandardStreamsOpen(stream);
  console.descriptor = stream == ConsoleStream::StandardError ? STDERR_FILENO : STDOUT_FILENO;
  console.outputFile = RegularFileOn(STDOUT_FILENO);
  console.errorFile = RegularFileOn(STDERR_FILENO);
  console.quotesNames = isatty(console.descriptor) == 1;
  console.quotesNamesOnError = isatty(STDERR_FILENO) == 1;
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  console.isTerminal = isatty(console.descriptor) == 1 && !dumb;
  // The editor needs to know the terminal: a dumb or unnamed one reads plainly.
  // It shows the line on standard output, so not while that holds the notes.
  console.canEdit = console.isTerminal && console.descriptor == STDOUT_FILENO && isatty(STDIN_FILENO) == 1 &&
                    term != nullptr && *term != '\0';
  console.canEdit = console.canEdit && LineEditorSuitsLocale();
  onTerminal = isatty(console.descriptor) == 1;
  const std::string_view shown = title.substr(0, ConsoleTitleLimit);
  const std::string inactive = TitleEscape("(Inactive " + std::string(shown) + ")");
  static_assert(sizeof inactiveTitle >= ConsoleTitleLimit + sizeof "\033]0;(Inactive )\007");
  inactive.copy(inactiveTitle, inactive.size());
  inactiveTitleLength = console.isTerminal ? static_cast<sig_atomic_t>(inactive.size()) : 0;
  WriteTitle(TitleEscape(shown));
  RegisterClosedPipeEnd(EndConsoleAfterClosedPipe);
}

void ConsoleWrite(std::string_view text) { WriteAll(text); }

void ConsoleWriteProgressDot() {
  if (!console.dotsFlushRegistered) {
    RegisterFatalFlush(FatalFlush::ConsoleText, ConsoleWritePending);
    console.dotsFlushRegistered = true;
  }
  pendingDots = pendingDots + 1;
  const long pending = pendingDots;
  console.dotsUntilClock -= 1;
  if (pending < DotBlock && console.dotsUntilClock > 0) return;
  const long now = NowMilliseconds();
  if (pending < DotBlock && now - console.lastWrite < ProgressGatherMilliseconds) {
    // Still within the gathering time: the next reading comes after more dots.
    console.dotsPerClockReading = std::min(2 * console.dotsPerClockReading, MostDotsPerClockReading);
  } else {
    // Dots that each come after the time has passed are written one by one.
    console.dotsPerClockReading = std::min(console.dotsPerClockReading, pending);
    FlushDots();
    console.lastWrite = now;
  }
  console.dotsUntilClock = console.dotsPerClockReading;
}

void ConsoleWritePending() { FlushDots(); }

std::size_t ConsolePendingDots() { return static_cast<std::size_t>(pendingDots); }

namespace {

// True when the console and standard error are one terminal.
bool ConsoleSharesStandardError() {
  if (isatty(STDERR_FILENO) != 1) return false;
  if (console.descriptor == STDERR_FILENO) return true;
  struct stat consoleStatus {};
  struct stat errorStatus {};
  return isatty(console.descriptor) == 1 && fstat(console.descriptor, &consoleStatus) == 0 &&
         fstat(STDERR_FILENO, &errorStatus) == 0 && consoleStatus.st_rdev == errorStatus.st_rdev;
}

}  // namespace

bool ConsoleMeetsStandardError() {
  if (console.descriptor == STDERR_FILENO || ConsoleSharesStandardError()) return true;
  struct stat consoleStatus {};
  struct stat errorStatus {};
  return fstat(console.descriptor, &consoleStatus) == 0 && fstat(STDERR_FILENO, &errorStatus) == 0 &&
         consoleStatus.st_dev == errorStatus.st_dev && consoleStatus.st_ino == errorStatus.st_ino;
}

void ConsoleWriteError(std::string_view text) {
  FlushDots();
  // Where the console's text and standard error meet, a line of dots is
  // ended first, so that the text starts a line of its own; the dots go on
  // below it.
  if (atLineStart == 0 && ConsoleMeetsStandardError()) {
    WriteAll("\n");
    lineEndedForError = true;
  }
  WriteRaw(text, STDERR_FILENO);
}

void ConsoleWriteReason(std::string_view line, bool onlyRepeats) {
  if (onlyRepeats && ConsoleSharesStandardError()) return;
  std::string text(line);
  text += '\n';
  ConsoleWriteError(text);
}

void ConsoleWriteLineEnd() { WriteAll("\n"); }

void ConsoleEndLine() {
  FlushDots();
  if (lineEndedForError) {
    lineEndedForError = false;
    return;
  }
  WriteAll("\n");
}

void ConsoleWriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  WriteAll(line);
}

void ConsoleWriteNumber(std::uint32_t number) { WriteAll(std::to_string(number)); }

std::string ConsoleVisibleName(std::string_view name, ConsoleChannel channel) {
  const bool quotes = channel == ConsoleChannel::Output ? console.quotesNames : console.quotesNamesOnError;
  return quotes ? VisibleControlBytes(name) : std::string(name);
}

ConsoleOnFile ConsoleIsOnFile(const FileIdentity& file) {
  if (console.errorFile.regular && SameFile(console.errorFile, file)) return ConsoleOnFile::StandardError;
  if (console.outputFile.regular && SameFile(console.outputFile, file)) return ConsoleOnFile::StandardOutput;
  return ConsoleOnFile::No;
}

bool ConsoleIsOnFileIn(int directory) {
  if (!ConsoleIsOnAnyFile()) return false;
  struct stat folder {};
  const int reading = fstat(directory, &folder) == 0 ? openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  DIR* entries = reading >= 0 ? fdopendir(reading) : nullptr;
  if (entries == nullptr) {
    if (reading >= 0) close(reading);
    return true;
  }
  bool found = false;
  // An entry's inode number, without a look-up of each.
  for (const dirent* entry = readdir(entries); entry != nullptr && !found; entry = readdir(entries)) {
    for (const FileIdentity& file : {console.outputFile, console.errorFile}) {
      found = found || (file.regular && file.device == folder.st_dev && file.inode == entry->d_ino);
    }
  }
  closedir(entries);
  return found;
}

bool ConsoleIsOnAnyFile() { return console.outputFile.regular || console.errorFile.regular; }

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
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
  }
}

namespace {

void CatchPlainSuspend();

// Ctrl+Z while a line is read plainly: the typed part of the line is taken
// out of the terminal, the process stops as it would have, and when it goes on
// the prompt is shown again and the typed bytes given back to the terminal,
// to be edited as before (or, where the terminal refuses, kept as the start
// of the line and shown).
void SuspendPlainReading(int) {
  const int savedErrno = errno;
  std::size_t typed = 0;
  termios reading{};
  if (tcgetattr(STDIN_FILENO, &reading) == 0) {
    termios draining = reading;
    draining.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    draining.c_cc[VMIN] = 0;
    draining.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &draining) == 0) {
      for (ssize_t got = 0; typed < sizeof typedBeforeStop &&
                            (got = read(STDIN_FILENO, typedBeforeStop + typed, sizeof typedBeforeStop - typed)) > 0;) {
        typed += static_cast<std::size_t>(got);
      }
      tcsetattr(STDIN_FILENO, TCSANOW, &reading);
    }
  }
  StopUntilContinued();
  CatchPlainSuspend();
  WriteRaw("\n");
  WriteRaw(std::string_view(plainPrompt, static_cast<std::size_t>(plainPromptLength)));
  std::size_t given = 0;
  while (given < typed && ioctl(STDIN_FILENO, TIOCSTI, typedBeforeStop + given) == 0) ++given;
  if (given < typed) {
    std::memmove(typedBeforeStop, typedBeforeStop + given, typed - given);
    WriteRaw(std::string_view(typedBeforeStop, typed - given));
    typedKeptLength = static_cast<std::sig_atomic_t>(typed - given);
  }
  errno = savedErrno;
}

// Without SA_RESTART: the read that the stop interrupted starts again, after
// the kept bytes.
void CatchPlainSuspend() {
  struct sigaction action {};
  action.sa_handler = SuspendPlainReading;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

}  // namespace

std::string ConsoleReadName(std::string_view prompt) {
  std::string line;
  if (console.canEdit) {
    editorHasLine = 1;
    const bool edited = ReadEditedLine(prompt, LineEditorSetup{ConsoleLineLimit, ConsoleWrite}, line);
    editorHasLine = 0;
    if (edited) {
      atLineStart = 1;  // the editor ended the line at ENTER
      return line;
    }
  }
  struct sigaction before {};
  const bool stoppable = onTerminal != 0 && isatty(STDIN_FILENO) == 1 && prompt.size() <= sizeof plainPrompt &&
                         sigaction(SIGTSTP, nullptr, &before) == 0 && before.sa_handler != SIG_IGN &&
                         tcgetattr(STDIN_FILENO, &plainReading) == 0;
  if (stoppable) {
    prompt.copy(plainPrompt, prompt.size());
    plainPromptLength = static_cast<std::sig_atomic_t>(prompt.size());
    // Ctrl+Z would otherwise discard the typed part of the line at once.
    termios keeping = plainReading;
    keeping.c_lflag |= NOFLSH;
    plainReadingChanged = tcsetattr(STDIN_FILENO, TCSANOW, &keeping) == 0 ? 1 : 0;
    CatchPlainSuspend();
    sigaction(SIGQUIT, nullptr, &quitBeforeReading);
    if (quitBeforeReading.sa_handler != SIG_IGN) {
      struct sigaction quit {};
      quit.sa_handler = EndQuitWhileReading;
      sigemptyset(&quit.sa_mask);
      sigaction(SIGQUIT, &quit, nullptr);
    }
  }
  // The prompt after the catching, so that a key typed at it finds it in place.
  ConsoleWrite(prompt);
  line = ConsoleReadLine();
  if (stoppable) {
    sigaction(SIGTSTP, &before, nullptr);
    sigaction(SIGQUIT, &quitBeforeReading, nullptr);
    RestorePlainReading(false);
  }
  return line;
}

bool ConsoleHasLineEditing() { return LineEditingBuilt(); }

void ConsoleEndInterrupted(bool windowClosed, bool keyTyped) {
  // A terminal that echoes typed keys, and is not in the editor's mode, has
  // shown the interrupt key (as ^C) on the line.
  termios mode{};
  const bool keyShown = keyTyped && onTerminal != 0 && tcgetattr(STDIN_FILENO, &mode) == 0 &&
                        (mode.c_lflag & (ECHO | ECHOCTL)) == (ECHO | ECHOCTL);
  RestoreTerminalAfterEditing();
  RestorePlainReading(keyTyped);
  FlushDots();
  if (windowClosed) return;
  if (onTerminal != 0 && (atLineStart == 0 || editorHasLine != 0 || keyShown)) WriteRaw("\n");
  WriteRaw(std::string_view(inactiveTitle, static_cast<std::size_t>(inactiveTitleLength)));
}

void ConsoleEndProcess(int status) {
  FlushDots();
  WriteRaw(std::string_view(inactiveTitle, static_cast<std::size_t>(inactiveTitleLength)));
  ExitProcess(status);
}
