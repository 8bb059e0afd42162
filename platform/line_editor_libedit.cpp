// The line editor of the file-name prompts, on libedit: emacs keys, Tab
// completing file names, and Ctrl+Z giving the terminal back while stopped.
#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/line_editor.h"
#include "platform/path_completion.h"

namespace {

// The prompt of the line being edited, which the editor asks for.
std::string editedPrompt;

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
  ConsoleWrite(list);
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
// again, since the shell has written over it. The stop is looked for before
// every wait, and can only come during one, so none goes unseen.
int ReadEditorCharacter(EditLine* editor, wchar_t* character) {
  std::mbstate_t state{};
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
    char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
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

}  // namespace

bool LineEditingBuilt() { return true; }

// The editor turns typed bytes into characters by the user's locale. In a
// plain ASCII locale (C, POSIX) it would drop every byte above 127, so there
// names are read plainly, byte for byte.
bool LineEditorSuitsLocale() {
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") != 0;
}

bool ReadEditedLine(std::string_view prompt, std::string& line) {
  if (tcgetattr(STDIN_FILENO, &settingsBeforeEditing) != 0) return false;
  EditLine* editor = el_init("lmn", stdin, stdout, stderr);
  if (editor == nullptr) return false;
  editedPrompt = std::string(prompt);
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
  if (catchSuspend) CatchSuspend();
  int length = 0;
  const char* typed = el_gets(editor, &length);
  line = typed != nullptr && length > 0 ? std::string(typed, static_cast<std::size_t>(length)) : std::string();
  if (catchSuspend) sigaction(SIGTSTP, &suspendBefore, nullptr);
  sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
  el_end(editor);
  editingLine = 0;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (line.size() > ConsoleLineLimit) line.resize(ConsoleLineLimit);
  return true;
}

void RestoreTerminalAfterEditing() {
  if (editingLine != 0) tcsetattr(STDIN_FILENO, TCSANOW, &settingsBeforeEditing);
}
