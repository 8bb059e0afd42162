// The line editor of the file-name prompts, on libedit: emacs keys, Tab
// completing file names, and Ctrl+Z giving the terminal back while stopped.
// Every typed byte reaches the line (platform/typed_text), type-ahead is kept,
// and a signal that ends the process while editing gives the terminal back.
// A control byte that is no editing key is part of the name, and shown on the
// line in its visible form, as messages show it.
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

// --- Control bytes on the line ------------------------------------------------

// True when the locale can show the characters standing for a control byte
// (ShownByteBase, one column each); otherwise, in an 8-bit locale, a control
// byte stands as an escaped byte, which the editor shows by its value.
bool controlsShownByForm = false;

bool IsControlCharacter(wchar_t character) {
  return (character >= 0 && character < 32) || character == 127 || (character >= 0x80 && character <= 0x9F);
}

// What stands on the line for character: itself, or for a control character
// the forms of its bytes.
std::wstring EditedForm(wchar_t character) {
  if (!IsControlCharacter(character)) return std::wstring(1, character);
  std::wstring form;
  for (const char byte : TypedBytesFromWide(std::wstring_view(&character, 1))) {
    const auto value = static_cast<unsigned char>(byte);
    if (controlsShownByForm) {
      form += ShownByteCharacters(value);
    } else {
      form += static_cast<wchar_t>(EscapedByteBase + value);
    }
  }
  return form;
}

std::wstring EditedText(std::wstring_view text) {
  std::wstring edited;
  for (const wchar_t character : text) edited += EditedForm(character);
  return edited;
}

// The line as it should stand: every control character as its form, every
// form whole (the remains of one that an edit cut are dropped), and the cursor
// before or after a form, not inside it (after when it moved right to get
// there). cursor is the place in line, mended to the place in the result.
std::wstring MendedLine(std::wstring_view line, std::size_t& cursor, std::size_t cursorBefore) {
  std::wstring mended;
  std::size_t mendedCursor = 0;
  bool cursorPlaced = false;
  for (std::size_t at = 0; at < line.size();) {
    if (at == cursor && !cursorPlaced) {
      mendedCursor = mended.size();
      cursorPlaced = true;
    }
    const wchar_t character = line[at];
    if (IsControlCharacter(character)) {
      mended += EditedForm(character);
      ++at;
      continue;
    }
    if (!IsShownByteCharacter(character)) {
      mended += character;
      ++at;
      continue;
    }
    const auto byte = static_cast<unsigned char>((character - ShownByteBase) / 8);
    const std::wstring form = ShownByteCharacters(byte);
    if (line.substr(at, form.size()) != form) {
      ++at;  // part of a form cut by an edit
      continue;
    }
    if (!cursorPlaced && cursor > at && cursor < at + form.size()) {
      mendedCursor = cursor > cursorBefore ? mended.size() + form.size() : mended.size();
      cursorPlaced = true;
    }
    mended += form;
    at += form.size();
  }
  cursor = cursorPlaced ? mendedCursor : mended.size();
  return mended;
}

// The place of the cursor in the line when the editor was last given a typed
// key, to tell which way the key moved it.
std::size_t cursorBeforeKey = 0;

bool LineNeedsMending(const LineInfoW* line) {
  const auto length = static_cast<std::size_t>(line->lastchar - line->buffer);
  std::size_t cursor = static_cast<std::size_t>(line->cursor - line->buffer);
  const std::wstring_view text(line->buffer, length);
  const std::size_t cursorBefore = cursor;
  return MendedLine(text, cursor, cursorBeforeKey) != text || cursor != cursorBefore;
}

// The characters of a typed control byte's form still to be given to the
// editor after its first.
std::size_t formCharactersToGive = 0;

// True when MendKey was given since the last typed key: once is enough.
bool mendGiven = false;

// The key the editor is given, typed or not, when an edit has left the line
// needing mending: one that typing never gives it, since typed control bytes
// are part of the name.
constexpr wchar_t MendKey = 0x1F;
constexpr char MendKeyName[] = "^_";

// MendKey: the line is made to stand as MendedLine says, and shown again.
unsigned char MendLine(EditLine* editor, int) {
  const LineInfoW* line = el_wline(editor);
  const auto length = static_cast<std::size_t>(line->lastchar - line->buffer);
  std::size_t cursor = static_cast<std::size_t>(line->cursor - line->buffer);
  const std::wstring mended = MendedLine(std::wstring_view(line->buffer, length), cursor, cursorBeforeKey);
  el_cursor(editor, static_cast<int>(length));
  el_wdeletestr(editor, static_cast<int>(length));
  if (!mended.empty() && el_winsertstr(editor, mended.c_str()) != 0) return CC_ERROR;
  el_cursor(editor, static_cast<int>(cursor) - static_cast<int>(mended.size()));
  cursorBeforeKey = cursor;
  return CC_REFRESH;
}

// The editor's output, which goes to the console: a character standing for a
// control byte becomes the character of its form, so the terminal never gets
// the byte itself. Its UTF-8 (F3 B0 and two more bytes) may be split between
// two writes.
struct ShownLineOutput {
  char pending[4] = {};
  std::size_t pendingCount = 0;
};

ShownLineOutput shownOutput;

ssize_t WriteEditorOutput(void*, const char* bytes, std::size_t size) {
  std::string text;
  for (std::size_t at = 0; at < size; ++at) {
    const char byte = bytes[at];
    if (shownOutput.pendingCount == 0 && static_cast<unsigned char>(byte) != 0xF3) {
      text += byte;
      continue;
    }
    shownOutput.pending[shownOutput.pendingCount++] = byte;
    const std::string_view pending(shownOutput.pending, shownOutput.pendingCount);
    if (pending.size() >= 2 && static_cast<unsigned char>(pending[1]) != 0xB0) {
      text += pending;  // another character than a form's
      shownOutput.pendingCount = 0;
    } else if (pending.size() == 4) {
      const unsigned offset = ((static_cast<unsigned char>(pending[2]) & 0x3Fu) << 6) |
                              (static_cast<unsigned char>(pending[3]) & 0x3Fu);
      if (offset < 256 * 8) {
        const std::string form = ShownByteForm(static_cast<unsigned char>(offset / 8));
        if (offset % 8 < form.size()) text += form[offset % 8];
      } else {
        text += pending;  // a private character of the name's own
      }
      shownOutput.pendingCount = 0;
    }
  }
  if (!text.empty()) writeBelowLine(text);
  return static_cast<ssize_t>(size);
}

int CloseEditorOutput(void*) {
  if (shownOutput.pendingCount > 0) writeBelowLine(std::string_view(shownOutput.pending, shownOutput.pendingCount));
  shownOutput = ShownLineOutput{};
  return 0;
}

// Tab: completes the text before the cursor as a path, or lists the choices.
unsigned char CompleteTypedPath(EditLine* editor, int) {
  const LineInfoW* line = el_wline(editor);
  const std::string typed =
      TypedBytesFromWide(std::wstring_view(line->buffer, static_cast<std::size_t>(line->cursor - line->buffer)));
  const PathCompletion completion = CompletePath(typed);
  if (!completion.addition.empty()) {
    const std::wstring addition = EditedText(WideFromTypedBytes(completion.addition));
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

// Decodes typed bytes until at least count characters wait; false when the
// input ends (or fails) first, got then telling which.
bool AwaitCharacters(EditLine* editor, std::size_t count, ssize_t& got) {
  while (decodedCharacters.size() < count) {
    char byte = 0;
    got = ReadTypedByte(editor, byte);
    if (got <= 0) {
      // The end of input ends a character begun.
      FinishTypedText(typedDecoder, decodedCharacters);
      return decodedCharacters.size() >= count;
    }
    DecodeTypedByte(typedDecoder, byte, decodedCharacters);
  }
  return true;
}

// The control characters that are the editor's keys: Ctrl+A, B, D, E, F, H,
// I (Tab), J and M (ENTER), K, L, T, U, V, W, Y, and DEL.
bool IsEditingKey(wchar_t character) {
  static constexpr wchar_t Keys[] = L"\x01\x02\x04\x05\x06\x08\x09\x0a\x0b\x0c\x0d\x14\x15\x16\x17\x19\x7f";
  return character != 0 && std::wcschr(Keys, character) != nullptr;
}

// True when what follows an escape makes it a key: one of the terminal's
// (ESC [, ESC O: arrows, Home, Delete) or Meta with a letter, digit or
// Backspace.
bool BeginsKey(wchar_t next) {
  return next == L'[' || next == L'O' || (next >= L'a' && next <= L'z') || (next >= L'A' && next <= L'Z') ||
         (next >= L'0' && next <= L'9') || next == 0x08 || next == 0x7F;
}

// The editor's reading of one character: every byte typed becomes part of
// one (platform/typed_text). A control character that is no key becomes the
// characters of its form, which the editor inserts as any others. When the
// last key left the line needing mending, MendKey comes first.
int ReadEditorCharacter(EditLine* editor, wchar_t* character) {
  const LineInfoW* line = el_wline(editor);
  if (formCharactersToGive > 0) {
    // The rest of a form being inserted: the line is whole once it is in.
    --formCharactersToGive;
    *character = decodedCharacters.front();
    decodedCharacters.erase(0, 1);
    return 1;
  }
  if (controlsShownByForm && !mendGiven && LineNeedsMending(line)) {
    mendGiven = true;
    *character = MendKey;
    return 1;
  }
  mendGiven = false;
  ssize_t got = 0;
  if (!AwaitCharacters(editor, 1, got)) return got == 0 ? 0 : -1;
  const wchar_t typed = decodedCharacters.front();
  bool partOfName = IsControlCharacter(typed) && !IsEditingKey(typed);
  if (typed == 0x1B) {
    ssize_t ignored = 0;
    partOfName = !AwaitCharacters(editor, 2, ignored) || !BeginsKey(decodedCharacters[1]);
  }
  if (partOfName) {
    const std::wstring form = EditedForm(typed);
    decodedCharacters.replace(0, 1, form);
    formCharactersToGive = form.size() - 1;
  }
  *character = decodedCharacters.front();
  decodedCharacters.erase(0, 1);
  cursorBeforeKey = static_cast<std::size_t>(line->cursor - line->buffer);
  return 1;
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

// The editor's output stream, WriteEditorOutput's.
FILE* editorOutput = nullptr;

void CloseEditorStreams() {
  std::fclose(editorOutput);
  editorOutput = nullptr;
  std::fclose(complaints.stream);
  std::free(complaints.text);
  complaints = EditorComplaints{};
}

void EndEditor(EditLine* editor) {
  el_set(editor, EL_EDITMODE, 0);  // its end then leaves the terminal alone
  el_end(editor);
  CloseEditorStreams();
}

// Starts the editor on the terminal; nothing when the terminal has no
// description that the editor can use (it then complains and guesses): the
// line is read plainly instead.
EditLine* StartEditor() {
  complaints.stream = open_memstream(&complaints.text, &complaints.length);
  if (complaints.stream == nullptr) return nullptr;
  const cookie_io_functions_t output{nullptr, WriteEditorOutput, nullptr, CloseEditorOutput};
  editorOutput = fopencookie(nullptr, "w", output);
  if (editorOutput == nullptr) {
    CloseEditorStreams();
    return nullptr;
  }
  // The terminal's settings are those of standard output; what the editor
  // writes goes through editorOutput.
  EditLine* editor =
      el_init_fd("lmn", stdin, editorOutput, complaints.stream, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
  std::fflush(complaints.stream);
  if (editor != nullptr && complaints.length == 0) return editor;
  if (editor != nullptr) {
    EndEditor(editor);
    return nullptr;
  }
  CloseEditorStreams();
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
  writeBelowLine = setup.writeBelow;
  EditLine* editor = StartEditor();
  if (editor == nullptr) return false;
  editedPrompt = std::string(prompt);
  std::mbstate_t state{};
  char encoded[MB_LEN_MAX];
  controlsShownByForm = std::wcrtomb(encoded, ShownByteBase, &state) != static_cast<std::size_t>(-1) &&
                        wcwidth(ShownByteBase) == 1;
  cursorBeforeKey = 0;
  mendGiven = false;
  formCharactersToGive = 0;
  el_set(editor, EL_SIGNAL, 0);  // interrupts are the process's own (platform/signals)
  el_set(editor, EL_EDITOR, "emacs");
  el_set(editor, EL_PROMPT, EditorPrompt);
  el_set(editor, EL_GETCFN, ReadEditorCharacter);
  // The wide form keeps these names as given; the narrow one copies them and
  // never frees the copies.
  el_wset(editor, EL_ADDFN, L"lmn-complete-path", L"Complete a file name", CompleteTypedPath);
  el_set(editor, EL_BIND, "^I", "lmn-complete-path", nullptr);
  el_wset(editor, EL_ADDFN, L"lmn-mend-line", L"Keep control bytes in their visible form", MendLine);
  el_set(editor, EL_BIND, MendKeyName, "lmn-mend-line", nullptr);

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
