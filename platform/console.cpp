#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef LMN_LINE_EDITING
#include <histedit.h>
#include <langinfo.h>

#include <clocale>
#include <cwchar>

#include "platform/path_completion.h"
#endif

namespace {

// The terminal is one per process, so its state is too.
struct ConsoleState {
  int descriptor = STDOUT_FILENO;  // where console text goes
  bool isTerminal = false;  // output is a terminal that takes escapes: the title is set
  bool canEdit = false;     // input too, and the locale is more than ASCII: names are edited
  std::string title;
  std::string prompt;       // the prompt of the line being edited
  char input[4096];
  std::size_t inputUsed = 0;
  std::size_t inputLength = 0;
  bool inputEnded = false;
  // Milliseconds (coarse monotonic clock) of the last write to the console.
  long lastWrite = 0;
};

ConsoleState console;

// The terminal's settings while a line is edited, for ConsoleRestoreTerminal.
volatile std::sig_atomic_t editingLine = 0;
termios settingsBeforeEditing{};
// Set when the process went on after a stop (Ctrl+Z) while a line was edited.
volatile std::sig_atomic_t resumedWhileEditing = 0;

// Gathered dots; read and cleared by the interrupt handler too.
volatile sig_atomic_t pendingDots = 0;

constexpr char Dots[] = "................................................................";

// A clock of a few milliseconds' resolution, cheap enough to read for every dot.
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

// Writes count dots to standard output, ignoring failures.
void WriteDots(long count) {
  for (; count > 0; count -= static_cast<long>(sizeof Dots - 1)) {
    WriteRaw(std::string_view(Dots, static_cast<std::size_t>(std::min<long>(count, sizeof Dots - 1))));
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
  WriteRaw(text);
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

#ifdef LMN_LINE_EDITING

// Width of the lines in which the choices of a completion are listed.
constexpr std::size_t ChoiceListWidth = 80;

char* EditorPrompt(EditLine*) { return console.prompt.data(); }

// Lists choices on lines under the edited one, two blanks between names.
void ShowChoices(const std::vector<std::string>& choices) {
  std::string list = "\n";
  std::size_t column = 0;
  for (const std::string& choice : choices) {
    if (column > 0 && column + 2 + choice.size() > ChoiceListWidth) {
      list += '\n';
      column = 0;
    }
    if (column > 0) {
      list += "  ";
      column += 2;
    }
    list += choice;
    column += choice.size();
  }
  list += '\n';
  WriteAll(list);
}

// Tab: completes the text before the cursor as a path, or lists the choices.
unsigned char CompleteTypedPath(EditLine* editor, int) {
  const LineInfo* line = el_line(editor);
  const PathCompletion completion =
      CompletePath(std::string_view(line->buffer, static_cast<std::size_t>(line->cursor - line->buffer)));
  if (!completion.addition.empty()) return el_insertstr(editor, completion.addition.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
  if (completion.choices.empty()) return CC_ERROR;
  ShowChoices(completion.choices);
  return CC_REDISPLAY;
}

// The editor turns typed bytes into characters by the user's locale. In a
// plain ASCII locale (C, POSIX) it would drop every byte above 127, so there
// names are read plainly, byte for byte.
bool LocaleKeepsTypedBytes() {
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") != 0;
}

void SuspendWhileEditing(int);

void CatchSuspend() {
  struct sigaction action {};
  action.sa_handler = SuspendWhileEditing;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl+Z while editing: the terminal gets its own settings back while the
// process is stopped, and the editor's again when it goes on.
void SuspendWhileEditing(int) {
  const int savedErrno = errno;
  termios editorSettings{};
  const bool editorSettingsKept = tcgetattr(STDIN_FILENO, &editorSettings) == 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &settingsBeforeEditing);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  raise(SIGTSTP);  // stops here until continued
  CatchSuspend();
  if (editorSettingsKept) tcsetattr(STDIN_FILENO, TCSADRAIN, &editorSettings);
  resumedWhileEditing = 1;
  errno = savedErrno;
}

// The editor's reading of one character: after a stop the line is shown
// again, since the shell has written over it.
int ReadEditorCharacter(EditLine* editor, wchar_t* character) {
  std::mbstate_t state{};
  for (;;) {
    char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) {
      if (resumedWhileEditing != 0) {
        resumedWhileEditing = 0;
        el_set(editor, EL_REFRESH);
      }
      continue;
    }
    if (got <= 0) return got == 0 ? 0 : -1;
    const std::size_t used = std::mbrtowc(character, &byte, 1, &state);
    if (used == static_cast<std::size_t>(-2)) continue;  // more bytes of the character to come
    if (used == static_cast<std::size_t>(-1)) {          // not a character of the locale
      state = std::mbstate_t{};
      continue;
    }
    return 1;
  }
}

// Reads one line in the line editor, which shows prompt itself; false when
// the editor cannot be started.
bool ReadEditedLine(std::string_view prompt, std::string& line) {
  if (tcgetattr(STDIN_FILENO, &settingsBeforeEditing) != 0) return false;
  EditLine* editor = el_init("lmn", stdin, console.descriptor == STDERR_FILENO ? stderr : stdout, stderr);
  if (editor == nullptr) return false;
  console.prompt = std::string(prompt);
  el_set(editor, EL_SIGNAL, 0);  // interrupts are the process's own (platform/signals)
  el_set(editor, EL_EDITOR, "emacs");
  el_set(editor, EL_PROMPT, EditorPrompt);
  el_set(editor, EL_GETCFN, ReadEditorCharacter);
  // The wide form keeps these names as given; the narrow one copies them and
  // never frees the copies.
  el_wset(editor, EL_ADDFN, L"lmn-complete-path", L"Complete a file name", CompleteTypedPath);
  el_set(editor, EL_BIND, "^I", "lmn-complete-path", nullptr);

  // A shell without job control has Ctrl+Z ignored, and so it stays.
  struct sigaction suspendBefore {};
  sigaction(SIGTSTP, nullptr, &suspendBefore);
  const bool catchSuspend = suspendBefore.sa_handler != SIG_IGN;
  editingLine = 1;
  if (catchSuspend) CatchSuspend();
  int length = 0;
  const char* typed = el_gets(editor, &length);
  line = typed != nullptr && length > 0 ? std::string(typed, static_cast<std::size_t>(length)) : std::string();
  if (catchSuspend) sigaction(SIGTSTP, &suspendBefore, nullptr);
  el_end(editor);
  editingLine = 0;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (line.size() > ConsoleLineLimit) line.resize(ConsoleLineLimit);
  return true;
}

#endif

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

void ConsoleOpen(std::string_view title, ConsoleStream stream) {
  KeepStandardStreamsOpen();
  console.descriptor = stream == ConsoleStream::StandardError ? STDERR_FILENO : STDOUT_FILENO;
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  console.isTerminal = isatty(console.descriptor) == 1 && !dumb;
  // The editor needs to know the terminal: a dumb or unnamed one reads plainly.
  console.canEdit = console.isTerminal && isatty(STDIN_FILENO) == 1 && term != nullptr && *term != '\0';
#ifdef LMN_LINE_EDITING
  console.canEdit = console.canEdit && LocaleKeepsTypedBytes();
#endif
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

void ConsoleWriteError(std::string_view text) {
  FlushDots();
  WriteRaw(text, STDERR_FILENO);
}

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

void ConsoleWriteReason(std::string_view line, bool onlyRepeats) {
  if (onlyRepeats && ConsoleSharesStandardError()) return;
  std::string text(line);
  text += '\n';
  ConsoleWriteError(text);
}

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

std::string ConsoleReadName(std::string_view prompt) {
#ifdef LMN_LINE_EDITING
  std::string line;
  if (console.canEdit && ReadEditedLine(prompt, line)) return line;
#endif
  ConsoleWrite(prompt);
  return ConsoleReadLine();
}

bool ConsoleHasLineEditing() {
#ifdef LMN_LINE_EDITING
  return true;
#else
  return false;
#endif
}

void ConsoleRestoreTerminal() {
  if (editingLine != 0) tcsetattr(STDIN_FILENO, TCSANOW, &settingsBeforeEditing);
}

void ConsoleEndProcess(int status) {
  FlushDots();
  WriteTitle("(Inactive " + console.title + ")");
  std::exit(status);
}
