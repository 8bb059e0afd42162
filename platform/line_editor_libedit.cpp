// The line editor of the file-name prompts, on libedit: emacs keys, Tab
// completing file names, and Ctrl+Z giving the terminal back while stopped.
// Every typed byte reaches the line (platform/typed_text), type-ahead is kept,
// and a signal that ends the process while editing gives the terminal back.
#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/line_editor.h"
#include "platform/path_completion.h"
#include "platform/process.h"
#include "platform/terminal_text.h"
#include "platform/typed_text.h"

namespace {

// The prompt of the line being edited, which the editor asks for, and how
// text under it is written (LineEditorSetup).
std::string editedPrompt;
void (*writeBelowLine)(std::string_view text) = nullptr;

// The terminal's settings while a line is edited, for RestoreTerminalAfterEditing.
volatile std::sig_atomic_t editingLine = 0;
termios settingsBeforeEditing{};
// Set when the process went on after a stop (Ctrl+Z) while a line was edited.
volatile std::sig_atomic_t resumedWhileEditing = 0;
// The signal mask while the editor waits for a key. Elsewhere in the editor
// Ctrl+Z is held off, so that a stop always comes during the wait and ends it.
sigset_t maskWhileWaiting;

// Width of the lines in which the choices of a completion are listed.
constexpr std::size_t ChoiceListWidth = 80;

char* EditorPrompt(EditLine*) { return editedPrompt.data(); }

// Lists choices on lines under the edited one, two blanks between names. The
// editor only runs on a terminal, where names show their control bytes in a
// visible form.
void ShowChoices(const std::vector<std::string>& names) {
  std::string list = "\n";
  std::size_t column = 0;
  for (const std::string& name : names) {
    const std::string choice = VisibleControlBytes(name);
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
  writeBelowLine(list);
}

// Tab: completes the text before the cursor as a path, or lists the choices.
unsigned char CompleteTypedPath(EditLine* editor, int) {
  const LineInfoW* line = el_wline(editor);
  const std::string typed =
      TypedBytesFromWide(std::wstring_view(line->buffer, static_cast<std::size_t>(line->cursor - line->buffer)));
  const PathCompletion completion = CompletePath(typed);
  if (!completion.addition.empty()) {
    const std::wstring addition = WideFromTypedBytes(completion.addition);
    return el_winsertstr(editor, addition.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
  }
  if (completion.choices.empty()) return CC_ERROR;
  ShowChoices(completion.choices);
  return CC_REDISPLAY;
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
  StopUntilContinued();
  CatchSuspend();
  if (editorSettingsKept) tcsetattr(STDIN_FILENO, TCSADRAIN, &editorSettings);
  resumedWhileEditing = 1;
  errno = savedErrno;
}

// Reads one typed byte. After a stop the line is shown again, since the shell
// has written over it. The stop is looked for before every wait, and can only
// come during one, so none goes unseen.
ssize_t ReadTypedByte(EditLine* editor, char& byte) {
  for (;;) {
    if (resumedWhileEditing != 0) {
      resumedWhileEditing = 0;
      el_set(editor, EL_REFRESH);
    }
    pollfd key{STDIN_FILENO, POLLIN, 0};
    if (ppoll(&key, 1, nullptr, &maskWhileWaiting) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

// Characters decoded from the typed bytes and not yet taken by the editor.
std::wstring decodedCharacters;
TypedTextDecoder typedDecoder;

// The editor's reading of one character: every byte typed becomes part of
// one (platform/typed_text).
int ReadEditorCharacter(EditLine* editor, wchar_t* character) {
  for (;;) {
    if (!decodedCharacters.empty()) {
      *character = decodedCharacters.front();
      decodedCharacters.erase(0, 1);
      return 1;
    }
    char byte = 0;
    const ssize_t got = ReadTypedByte(editor, byte);
    if (got <= 0) {
      // The end of input ends a character begun.
      FinishTypedText(typedDecoder, decodedCharacters);
      if (!decodedCharacters.empty()) continue;
      return got == 0 ? 0 : -1;
    }
    DecodeTypedByte(typedDecoder, byte, decodedCharacters);
  }
}

// Signals whose default ends the process, besides the interrupts, which
// platform/signals handles, and SIGPIPE and SIGXFSZ, which the run ignores.
constexpr int EndingSignals[] = {SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE,  SIGSEGV,   SIGUSR1, SIGUSR2,
                                 SIGALRM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};
constexpr int SignalCount = 65;
struct sigaction ending[SignalCount];  // each signal's handling before editing

// A signal that ends the process while a line is edited: the terminal gets
// its settings back, then the signal has its former effect (by default the
// process ends by it, with a core where that is the default).
void EndWhileEditing(int signal) {
  const int savedErrno = errno;
  RestoreTerminalAfterEditing();
  sigaction(signal, &ending[signal], nullptr);
  raise(signal);  // delivered once this handler returns
  errno = savedErrno;
}

void CatchEndingSignals() {
  for (const int signal : EndingSignals) {
    struct sigaction before {};
    sigaction(signal, nullptr, &before);
    ending[signal] = before;
    if (before.sa_handler == SIG_IGN) continue;  // ignored: it ends nothing
    struct sigaction action {};
    action.sa_handler = EndWhileEditing;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

void ReleaseEndingSignals() {
  for (const int signal : EndingSignals) sigaction(signal, &ending[signal], nullptr);
}

// What the editor writes to its error stream: kept in memory, never shown.
struct EditorComplaints {
  FILE* stream = nullptr;
  char* text = nullptr;
  std::size_t length = 0;
};

EditorComplaints complaints;

void EndEditor(EditLine* editor) {
  el_set(editor, EL_EDITMODE, 0);  // its end then leaves the terminal alone
  el_end(editor);
  std::fclose(complaints.stream);
  std::free(complaints.text);
  complaints = EditorComplaints{};
}

// Starts the editor on the terminal; nothing when the terminal has no
// description that the editor can use (it then complains and guesses): the
// line is read plainly instead.
EditLine* StartEditor() {
  complaints.stream = open_memstream(&complaints.text, &complaints.length);
  if (complaints.stream == nullptr) return nullptr;
  EditLine* editor = el_init("lmn", stdin, stdout, complaints.stream);
  std::fflush(complaints.stream);
  if (editor != nullptr && complaints.length == 0) return editor;
  if (editor != nullptr) {
    EndEditor(editor);
    return nullptr;
  }
  std::fclose(complaints.stream);
  std::free(complaints.text);
  complaints = EditorComplaints{};
  return nullptr;
}

}  // namespace

bool LineEditingBuilt() { return true; }

// The editor turns typed bytes into characters by the user's locale. In a
// plain ASCII locale (C, POSIX) it would drop every byte above 127, so there
// names are read plainly, byte for byte.
bool LineEditorSuitsLocale() {
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") != 0;
}

bool ReadEditedLine(std::string_view prompt, const LineEditorSetup& setup, std::string& line) {
  if (tcgetattr(STDIN_FILENO, &settingsBeforeEditing) != 0) return false;
  EditLine* editor = StartEditor();
  if (editor == nullptr) return false;
  editedPrompt = std::string(prompt);
  writeBelowLine = setup.writeBelow;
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
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  sigset_t maskBefore;
  sigprocmask(SIG_BLOCK, &suspend, &maskBefore);
  maskWhileWaiting = maskBefore;
  sigdelset(&maskWhileWaiting, SIGTSTP);
  editingLine = 1;
  CatchEndingSignals();
  if (catchSuspend) CatchSuspend();
  int length = 0;
  const wchar_t* typed = el_wgets(editor, &length);
  line = typed != nullptr && length > 0 ? TypedBytesFromWide(std::wstring_view(typed, static_cast<std::size_t>(length)))
                                        : std::string();
  if (catchSuspend) sigaction(SIGTSTP, &suspendBefore, nullptr);
  sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
  // The editor's own end would reset the terminal discarding type-ahead (the
  // next name, typed before this prompt ended): it is told to leave the
  // terminal alone, and the settings come back here, pending input kept.
  EndEditor(editor);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &settingsBeforeEditing);
  ReleaseEndingSignals();
  editingLine = 0;
  decodedCharacters.clear();
  typedDecoder = TypedTextDecoder{};
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (line.size() > setup.longest) line.resize(setup.longest);
  return true;
}

void RestoreTerminalAfterEditing() {
  if (editingLine != 0) tcsetattr(STDIN_FILENO, TCSANOW, &settingsBeforeEditing);
}
