// Both programs on a pseudo-terminal: the title escapes, Ctrl+C, and line
// editing with Tab completion at the prompts.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testkit/damaged_files.h"
#include "tests/end_to_end.h"

namespace {

const std::string PlainTitle = "LMN to ASCII File Converter v1.0";
const std::string WrapTitle = "LMN to Formatted ASCII File Converter v1.0";

std::string TitleEscape(const std::string& title) { return "\033]0;" + title + "\007"; }

// What the transcript holds after needle, without the terminal's own echo of
// the interrupt key ("^C"), which may come before or after the program's bytes.
std::string AfterWithoutEcho(const std::string& transcript, const std::string& needle) {
  const std::size_t at = transcript.find(needle);
  if (at == std::string::npos) return "needle not found";
  std::string rest = transcript.substr(at + needle.size());
  for (std::size_t echo = rest.find("^C"); echo != std::string::npos; echo = rest.find("^C")) rest.erase(echo, 2);
  return rest;
}

// Waits until the program sleeps, which it does only when it waits for input:
// everything it did before the wait, its bookkeeping included, is then done.
bool WaitUntilAsleep(pid_t pid) {
  for (int tries = 0; tries < 2000; ++tries) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'S') return true;
    usleep(5000);
  }
  return false;
}

}  // namespace

TEST(Terminal, TitleIsSetAndMadeInactiveOnATerminalOnly) {
  TempDir dir;
  WriteFile(dir / "notes.lmn", NotesFileBytes(20, {{"A", "b", 0, {}}}));
  for (const auto& [program, title] : {std::pair{std::string(LMNPLAIN_PATH), PlainTitle},
                                       std::pair{std::string(LMNWRAP_PATH), WrapTitle}}) {
    PtySession session;
    ASSERT_TRUE(StartOnPty(session, program, {"notes.lmn", "out.txt"}, dir.path, "xterm"));
    const int status = WaitForExit(session);
    EXPECT_EQ(status, 0);
    const std::string& screen = session.transcript;
    EXPECT_EQ(screen.find(TitleEscape(title)), 0u) << screen;
    const std::string inactive = TitleEscape("(Inactive " + title + ")");
    ASSERT_GE(screen.size(), inactive.size());
    EXPECT_EQ(screen.substr(screen.size() - inactive.size()), inactive);
    std::filesystem::remove(dir / "out.txt");

    // TERM=dumb: a terminal that cannot take the escape gets none.
    PtySession dumb;
    ASSERT_TRUE(StartOnPty(dumb, program, {"notes.lmn", "out.txt"}, dir.path, "dumb"));
    EXPECT_EQ(WaitForExit(dumb), 0);
    EXPECT_EQ(dumb.transcript.find('\033'), std::string::npos);
    std::filesystem::remove(dir / "out.txt");

    // Off a terminal, no escape sequence is ever written.
    const ProgramRun piped = RunProgram(program, {"notes.lmn", "out.txt"}, InDirectory(dir.path));
    EXPECT_EQ(piped.out, Intro + Converted(1) + Closing);
    std::filesystem::remove(dir / "out.txt");
  }
}

// The damage report goes to standard error while the dots are shown: on the
// console's own terminal each of its lines starts a line, never after a dot,
// and the summary follows the last one after one empty line, as after dots.
TEST(Terminal, DamageReportLinesStartLinesOfTheirOwn) {
  TempDir dir;
  WriteFile(dir / "damaged.lmn", DamagedSample().bytes);
  PtySession session;
  ASSERT_TRUE(StartOnPty(session, LMNPLAIN_PATH, {"--salvage", "damaged.lmn", "out.txt"}, dir.path, "xterm"));
  EXPECT_EQ(WaitForExit(session), 2);
  const std::string& screen = session.transcript;
  const std::string line = "lmnplain: damaged.lmn: ";
  int lines = 0;
  for (std::size_t at = screen.find(line); at != std::string::npos; at = screen.find(line, at + 1)) {
    ++lines;
    ASSERT_GT(at, 0u);
    EXPECT_EQ(screen[at - 1], '\n') << screen;
  }
  EXPECT_EQ(lines, 3) << screen;
  EXPECT_NE(screen.find("60 of 170 bytes present\r\n\r\n9 notes were converted."), std::string::npos) << screen;
}

TEST(Terminal, CtrlCAtAPromptEndsAtOnceAndLeavesTheOutput) {
  TempDir dir;
  WriteFile(dir / "notes.lmn", NotesFileBytes(20, {{"A", "b", 0, {}}}));
  WriteFile(dir / "out.txt", "kept as it was");
  PtySession session;
  ASSERT_TRUE(StartOnPty(session, LMNPLAIN_PATH, {"notes.lmn", "out.txt"}, dir.path, "xterm"));
  ASSERT_TRUE(ReadUntil(session, "OK to replace?"));
  SendKeys(session, "\003");
  EXPECT_EQ(WaitForExit(session), 255);
  EXPECT_EQ(session.transcript.find("Please send"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "kept as it was");
}

TEST(Terminal, InterruptsEndTheLineAndMakeTheTitleInactiveButAHangUpWritesNothing) {
  const std::string inactive = TitleEscape("(Inactive " + PlainTitle + ")");
  const std::string prompt = "extension if it is not .LMN: ";
  const std::string question = "OK to replace?\r\n";
  struct Case {
    const char* what;
    std::string term;
    std::vector<std::string> arguments;  // none: the input prompt; both: the replacement question
    int signal;                          // sent with kill; 0: Ctrl+C typed
    std::string after;                   // the transcript after the prompt or question
  };
  const std::vector<Case> cases = {
      {"Ctrl+C at a prompt", "xterm", {}, 0, "\r\n" + inactive},
      {"SIGINT at a prompt", "xterm", {}, SIGINT, "\r\n" + inactive},
      {"SIGTERM at a prompt", "xterm", {}, SIGTERM, "\r\n" + inactive},
      {"SIGTERM at a prompt on a dumb terminal", "dumb", {}, SIGTERM, "\r\n"},
      {"SIGHUP at a prompt", "xterm", {}, SIGHUP, ""},
      {"Ctrl+C at the question, echoed as ^C", "xterm", {"notes.lmn", "out.txt"}, 0, "\r\n" + inactive},
      {"SIGTERM at the question", "xterm", {"notes.lmn", "out.txt"}, SIGTERM, inactive},
      {"SIGHUP at the question", "xterm", {"notes.lmn", "out.txt"}, SIGHUP, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "notes.lmn", NotesFileBytes(20, {{"A", "b", 0, {}}}));
    WriteFile(dir / "out.txt", "kept as it was");
    PtySession session;
    ASSERT_TRUE(StartOnPty(session, LMNPLAIN_PATH, c.arguments, dir.path, c.term, {"LC_ALL=C"}));
    const std::string& waitedFor = c.arguments.empty() ? prompt : question;
    ASSERT_TRUE(ReadUntil(session, waitedFor)) << session.transcript;
    ASSERT_TRUE(WaitUntilAsleep(session.pid));
    if (c.signal == 0) {
      SendKeys(session, "\003");
    } else {
      kill(session.pid, c.signal);
    }
    EXPECT_EQ(WaitForExit(session), 255);
    EXPECT_EQ(AfterWithoutEcho(session.transcript, waitedFor), c.after) << session.transcript;
    EXPECT_EQ(ReadFile(dir / "out.txt"), "kept as it was");
  }
}

TEST(Terminal, TypedNamesAreEchoedAndUsed) {
  TempDir dir;
  WriteFile(dir / "notes.lmn", NotesFileBytes(20, {{"A", "b", 0, {}}}));
  PtySession session;
  ASSERT_TRUE(StartOnPty(session, LMNPLAIN_PATH, {}, dir.path, "xterm"));
  ASSERT_TRUE(ReadUntil(session, "extension if it is not .LMN: "));
  SendKeys(session, "notes\r");
  ASSERT_TRUE(ReadUntil(session, "the file extension if it is not .TXT: "));
  SendKeys(session, "out\r");
  EXPECT_EQ(WaitForExit(session), 0);
  EXPECT_NE(session.transcript.find("One note was converted."), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "A\r\n\r\nb\r\n\r\n\r\n");
}

// --- Line editing at the file-name prompts ------------------------------------

namespace {

const std::string InputPromptLine = "extension if it is not .LMN: ";
const std::string OutputPromptLine = "the file extension if it is not .TXT: ";

// The editor is used in a locale whose character set is more than ASCII.
const std::vector<std::string> EditingLocale = {"LC_ALL=C.UTF-8"};

std::size_t Occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// A notes file whose one note is titled with its own name, so the output tells
// which input was converted.
void WriteNamedNotesFile(const TempDir& dir, const std::string& name) {
  std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
  WriteFile(dir / name, NotesFileBytes(20, {{name, "text", 0, {}}}));
}

// Waits until the editor has the terminal out of line-by-line mode, so that
// keys sent from now on are echoed by the editor alone.
bool WaitForEditor(const PtySession& session) {
  for (int tries = 0; tries < 500; ++tries) {
    termios mode{};
    if (tcgetattr(session.master, &mode) == 0 && (mode.c_lflag & ICANON) == 0) return true;
    usleep(10000);
  }
  return false;
}

// Starts lmnplain with the editor in dir and brings it to prompt, the input
// name "notes" typed when the output prompt is wanted.
bool StartAtPrompt(PtySession& session, const TempDir& dir, const std::string& prompt) {
  if (!StartOnPty(session, LMNPLAIN_PATH, {}, dir.path, "xterm", EditingLocale)) return false;
  if (!ReadUntil(session, InputPromptLine) || !WaitForEditor(session)) return false;
  if (prompt == InputPromptLine) return true;
  SendKeys(session, "notes\r");
  return ReadUntil(session, prompt) && WaitForEditor(session);
}

}  // namespace

TEST(Terminal, TabCompletesTheTypedFileNames) {
  if (!LMN_LINE_EDITING_BUILT) GTEST_SKIP() << "built without line editing";
  struct Case {
    std::vector<std::string> inputs;  // notes files in the directory
    std::string inputKeys;            // typed at the input prompt, ENTER included
    std::string converted;            // the input the run must convert
  };
  const std::vector<Case> cases = {
      {{"notes-2024.lmn"}, "no\t\r", "notes-2024.lmn"},
      {{"my notes.lmn", "other.lmn"}, "my\t\r", "my notes.lmn"},        // a blank needs no quoting
      {{"sub/a1.lmn", "sub/a2.lmn"}, "su\ta\t2\r", "sub/a2.lmn"},     // directory, then a choice
      {{"notes-a.lmn", "notes-b.lmn"}, "n\tb\r", "notes-b.lmn"},       // as far as the names agree
      {{".hidden.lmn", "visible.lmn"}, "\t\r", "visible.lmn"},         // dot names only for a dot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.converted);
    TempDir dir;
    for (const std::string& input : c.inputs) WriteNamedNotesFile(dir, input);
    PtySession session;
    ASSERT_TRUE(StartOnPty(session, LMNPLAIN_PATH, {}, dir.path, "xterm", EditingLocale));
    ASSERT_TRUE(ReadUntil(session, InputPromptLine));
    SendKeys(session, c.inputKeys);
    ASSERT_TRUE(ReadUntil(session, OutputPromptLine)) << session.transcript;
    SendKeys(session, "out\r");
    EXPECT_EQ(WaitForExit(session), 0) << session.transcript;
    EXPECT_EQ(ReadFile(dir / "out.txt"), PlainNoteBlock({c.converted, "text", 0, {}}));
    EXPECT_EQ(Occurrences(session.transcript, OutputPromptLine), 1u) << session.transcript;
  }
}

TEST(Terminal, EditedPromptsAppearOnceAndTheOutputNameCompletesToo) {
  if (!LMN_LINE_EDITING_BUILT) GTEST_SKIP() << "built without line editing";
  TempDir dir;
  WriteNamedNotesFile(dir, "notes.lmn");
  WriteFile(dir / "existing-output.txt", "old");
  for (const std::string& program : {std::string(LMNPLAIN_PATH), std::string(LMNWRAP_PATH)}) {
    SCOPED_TRACE(program);
    PtySession session;
    ASSERT_TRUE(StartOnPty(session, program, {}, dir.path, "xterm", EditingLocale));
    ASSERT_TRUE(ReadUntil(session, InputPromptLine));
    SendKeys(session, "notes\r");
    ASSERT_TRUE(ReadUntil(session, OutputPromptLine));
    SendKeys(session, "exi\t\r");
    ASSERT_TRUE(ReadUntil(session, "Output file \"existing-output.txt\" exists.  OK to replace?")) << session.transcript;
    SendKeys(session, "y\r");
    EXPECT_EQ(WaitForExit(session), 0) << session.transcript;
    EXPECT_EQ(ReadFile(dir / "existing-output.txt").substr(0, 11), "notes.lmn\r\n");
    EXPECT_EQ(Occurrences(session.transcript, "Enter the name of the input file"), 1u);
    EXPECT_EQ(Occurrences(session.transcript, InputPromptLine), 1u) << session.transcript;
    EXPECT_EQ(Occurrences(session.transcript, OutputPromptLine), 1u) << session.transcript;
    // Each answer is followed by an empty line, as in a run without the editor.
    EXPECT_NE(session.transcript.find("notes\r\n\r\nEnter the filename"), std::string::npos) << session.transcript;
  }
}

TEST(Terminal, CtrlCWhileEditingEndsAtOnceAndGivesTheTerminalBack) {
  if (!LMN_LINE_EDITING_BUILT) GTEST_SKIP() << "built without line editing";
  // Terminal modes and timing under a slow wrapper (valgrind) are not what is checked here.
  if (!TestWrapper().empty()) GTEST_SKIP() << "timing-bound under a wrapper";
  TempDir dir;
  WriteNamedNotesFile(dir, "notes.lmn");
  for (const std::string& prompt : {InputPromptLine, OutputPromptLine}) {
    SCOPED_TRACE(prompt);
    PtySession session;
    ASSERT_TRUE(StartAtPrompt(session, dir, prompt)) << session.transcript;
    SendKeys(session, "ou");
    ASSERT_TRUE(ReadUntil(session, prompt + "ou"));
    termios editing{};
    ASSERT_EQ(tcgetattr(session.master, &editing), 0);
    EXPECT_EQ(editing.c_lflag & ICANON, 0u) << "the editor is not reading";
    SendKeys(session, "\003");
    ReadUntil(session, std::string_view("\xff never printed \xff"), 5000);  // to the end of the output
    // The edited line is ended, and the title made inactive.
    EXPECT_EQ(AfterWithoutEcho(session.transcript, prompt + "ou"), "\r\n" + TitleEscape("(Inactive " + PlainTitle + ")"));
    termios after{};
    ASSERT_EQ(tcgetattr(session.master, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    EXPECT_EQ(WaitForExit(session), 255);
    EXPECT_EQ(session.transcript.find("Please send"), std::string::npos);
    EXPECT_FALSE(PathExists(dir / "out.txt"));
    EXPECT_FALSE(PathExists(dir / "ou.txt"));
  }
}

TEST(Terminal, AnEmptyLineOrEndOfInputInTheEditorEndsQuietly) {
  if (!LMN_LINE_EDITING_BUILT) GTEST_SKIP() << "built without line editing";
  // Terminal modes and timing under a slow wrapper (valgrind) are not what is checked here.
  if (!TestWrapper().empty()) GTEST_SKIP() << "timing-bound under a wrapper";
  TempDir dir;
  WriteNamedNotesFile(dir, "notes.lmn");
  for (const std::string& keys : {std::string("\r"), std::string("\004")}) {
    for (const std::string& prompt : {InputPromptLine, OutputPromptLine}) {
      SCOPED_TRACE(prompt + (keys == "\r" ? "ENTER" : "Ctrl+D"));
      PtySession session;
      ASSERT_TRUE(StartAtPrompt(session, dir, prompt)) << session.transcript;
      SendKeys(session, keys);
      EXPECT_EQ(WaitForExit(session), 1) << session.transcript;
      EXPECT_EQ(session.transcript.find("couldn't be found"), std::string::npos);
      EXPECT_EQ(session.transcript.find("Please send"), std::string::npos);
      if (prompt == InputPromptLine) {
        EXPECT_EQ(session.transcript.find(OutputPromptLine), std::string::npos);
      }
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
    }
  }
}

TEST(Terminal, TypedBytesAboveAsciiReachTheFileNameInEveryLocale) {
  if (!LMN_LINE_EDITING_BUILT) GTEST_SKIP() << "built without line editing";
  const std::string utf8 = "caf\xc3\xa9.lmn";    // UTF-8, as file names here are
  const std::string eightBit = "caf\xe9.lmn";     // from an 8-bit system: no UTF-8
  struct Case {
    std::string locale;
    std::string name;
    std::string keys;
    int status;  // 0: the file was found and converted
    std::string shown = "";  // what the editor shows of the typed name
  };
  const std::vector<Case> cases = {
      {"C.UTF-8", utf8, "caf\xc3\xa9\r", 0},
      {"C.UTF-8", utf8, "caf\t\r", 0},
      {"C", utf8, "caf\xc3\xa9\r", 0},  // read plainly: the bytes as typed
      {"C", utf8, "caf\t\r", 1},         // read plainly: the Tab is part of the name
      // A byte that is no UTF-8 is kept, with the byte after it, and shown by its value.
      {"C.UTF-8", eightBit, "caf\xe9.lmn\r", 0, "caf\\U+DCE9.lmn"},
      {"C.UTF-8", eightBit, "caf\xe9\r", 0, "caf\\U+DCE9"},
      {"C.UTF-8", eightBit, "caf\t\r", 0, "\\U+DCE9.lmn"},
      {"C", eightBit, "caf\xe9.lmn\r", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + " " + c.keys);
    TempDir dir;
    WriteNamedNotesFile(dir, c.name);
    PtySession session;
    ASSERT_TRUE(StartOnPty(session, LMNPLAIN_PATH, {}, dir.path, "xterm", {"LC_ALL=" + c.locale}));
    ASSERT_TRUE(ReadUntil(session, InputPromptLine));
    SendKeys(session, c.keys);
    if (c.status == 0) {
      ASSERT_TRUE(ReadUntil(session, OutputPromptLine)) << session.transcript;
      SendKeys(session, "out\r");
    }
    EXPECT_EQ(WaitForExit(session), c.status) << session.transcript;
    if (c.status == 0) {
      EXPECT_EQ(ReadFile(dir / "out.txt"), PlainNoteBlock({c.name, "text", 0, {}}));
    }
    if (!c.shown.empty()) {
      EXPECT_NE(session.transcript.find(c.shown), std::string::npos) << session.transcript;
    }
  }
}

// A control byte typed, pasted or completed into a name is part of the name
// and shown on the line in its visible form, as messages show it: the
// terminal never gets the byte, and the file opened is the one named.
TEST(Terminal, ControlBytesInEditedNamesAreKeptAndShownEscaped) {
  if (!LMN_LINE_EDITING_BUILT) GTEST_SKIP() << "built without line editing";
  const std::string left = "\033[D";  // the terminal's Left and Right keys
  const std::string right = "\033[C";
  struct Case {
    const char* what;
    std::string input;       // the notes file converted
    std::string inputKeys;   // typed at the input prompt
    std::string shown;       // on the line while editing, "" when drawn in pieces
    std::vector<std::string> raw;  // bytes of the name the terminal must never get
    std::string outputKeys = "out\r";
    std::string output = "out.txt";
    std::string other = "";  // another notes file beside it, "" for none
  };
  const std::vector<Case> cases = {
      {"a title sequence typed", "e\xe9\033]0;T\ax.lmn", "e\xe9\033]0;T\ax\r", "e\\U+DCE9\\033]0;T\\ax",
       {"\033]0;T", "T\a"}},
      {"a line end completed", "line\nbreak.lmn", "li\t\r", "ne\\nbreak.lmn", {"line\n", "\nbreak"}},
      {"a line end in listed choices", "line\nB.lmn", "li\t\tB\t\r", "line\\nA.lmn  line\\nB.lmn",
       {"line\n", "\nA", "\nB"}, "out\r", "out.txt", "line\nA.lmn"},
      {"a C1 control in UTF-8", "c\xc2\x9b" "1m.lmn", "c\xc2\x9b" "1m\r", "c\\302\\233" "1m", {"\xc2\x9b"}},
      {"other control keys that edit nothing", "g\a\x0f\x1d\x1f.lmn", "g\a\x0f\x1d\x1f\r", "g\\a\\017\\035\\037",
       {"g\a", "\x0f", "\x1d", "\x1f"}},
      {"Ctrl+V before an escape that would begin a key", "x\033y.lmn", "x\x16\033y\r", "", {"x\033y"}},
      {"Ctrl+V before Tab", "a\tb.lmn", "ab" + left + "\x16\t\r", "", {"a\tb"}},
      // Backspace deletes a byte's form whole; Left steps over it whole.
      {"Backspace after a form", "ab.lmn", "a\a\x7f" "b\r", "a\\a", {"a\a"}},
      {"Left into a form", "aX\033]b.lmn", "a\033]b" + left + left + left + "X\r", "a\\033]b", {"\033]b"}},
      {"Right into a form", "a\033X]b.lmn", "a\033]b\x01" + right + right + "X\r", "a\\033]b", {"\033X"}},
      {"a title sequence in the output name", "notes.lmn", "notes\r", "", {"\033]0;T"}, "o\033]0;T\a\r",
       "o\033]0;T\a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteNamedNotesFile(dir, c.input);
    if (!c.other.empty()) WriteNamedNotesFile(dir, c.other);
    PtySession session;
    // Keys sent before the editor has the terminal would be the terminal's
    // own to echo and edit.
    ASSERT_TRUE(StartAtPrompt(session, dir, InputPromptLine)) << session.transcript;
    SendKeys(session, c.inputKeys);
    if (!ReadUntil(session, OutputPromptLine)) {
      ADD_FAILURE() << "the input was not found: " << testing::PrintToString(session.transcript);
      WaitForExit(session);
      continue;  // on to the other cases
    }
    ASSERT_TRUE(WaitForEditor(session));
    SendKeys(session, c.outputKeys);
    EXPECT_EQ(WaitForExit(session), 0) << session.transcript;
    EXPECT_EQ(ReadFile(dir / c.output), PlainNoteBlock({c.input, "text", 0, {}})) << session.transcript;
    std::set<std::string> entries = {c.input, c.output};
    if (!c.other.empty()) entries.insert(c.other);
    EXPECT_EQ(DirectoryEntries(dir.path), entries);
    if (!c.shown.empty()) {
      EXPECT_NE(session.transcript.find(c.shown), std::string::npos) << session.transcript;
    }
    for (const std::string& raw : c.raw) {
      EXPECT_EQ(session.transcript.find(raw), std::string::npos) << testing::PrintToString(session.transcript);
    }
  }
}

// Read plainly (no editor in the build, or no terminal description), a name
// is the bytes typed, control bytes included, as it always was.
TEST(Terminal, ControlBytesInPlainlyReadNamesAreKept) {
  const std::string name = "e\xe9\033]0;T\ax.lmn";
  TempDir dir;
  WriteNamedNotesFile(dir, name);
  PtySession session;
  ASSERT_TRUE(StartOnPty(session, LMNPLAIN_PATH, {}, dir.path, "dumb", EditingLocale));
  ASSERT_TRUE(ReadUntil(session, InputPromptLine));
  SendKeys(session, "e\xe9\033]0;T\ax\r");
  ASSERT_TRUE(ReadUntil(session, OutputPromptLine)) << session.transcript;
  SendKeys(session, "out\r");
  EXPECT_EQ(WaitForExit(session), 0) << session.transcript;
  EXPECT_EQ(ReadFile(dir / "out.txt"), PlainNoteBlock({name, "text", 0, {}}));
}

TEST(Terminal, CtrlZWhileEditingShowsTheLineAgainWhenItGoesOn) {
  if (!LMN_LINE_EDITING_BUILT) GTEST_SKIP() << "built without line editing";
  // Terminal modes and timing under a slow wrapper (valgrind) are not what is checked here.
  if (!TestWrapper().empty()) GTEST_SKIP() << "timing-bound under a wrapper";
  TempDir dir;
  WriteNamedNotesFile(dir, "notes.lmn");
  PtySession session;
  ASSERT_TRUE(StartOnPty(session, LMNPLAIN_PATH, {}, dir.path, "xterm", EditingLocale));
  ASSERT_TRUE(ReadUntil(session, InputPromptLine));
  ASSERT_TRUE(WaitForEditor(session));
  SendKeys(session, "no");
  ASSERT_TRUE(ReadUntil(session, InputPromptLine + "no"));
  // The child leads a session of its own, so the kernel does not stop it (its
  // process group has no parent to continue it): it goes on at once, as after fg.
  SendKeys(session, "\032");
  ASSERT_TRUE(ReadUntil(session, InputPromptLine + "no" + InputPromptLine + "no")) << session.transcript;
  termios editing{};
  ASSERT_EQ(tcgetattr(session.master, &editing), 0);
  EXPECT_EQ(editing.c_lflag & (ICANON | ECHO), 0u) << "the editor's settings are not back";
  SendKeys(session, "\t\r");
  ASSERT_TRUE(ReadUntil(session, OutputPromptLine)) << session.transcript;
  SendKeys(session, "out\r");
  EXPECT_EQ(WaitForExit(session), 0) << session.transcript;
  EXPECT_EQ(ReadFile(dir / "out.txt"), PlainNoteBlock({"notes.lmn", "text", 0, {}}));
}

TEST(Terminal, CtrlZWhileANameIsReadPlainlyKeepsWhatWasTyped) {
  if (!TestWrapper().empty()) GTEST_SKIP() << "timing-bound under a wrapper";
  TempDir dir;
  WriteNamedNotesFile(dir, "notes.lmn");
  PtySession session;
  // A dumb terminal: read plainly, with or without line editing built.
  ASSERT_TRUE(StartOnPty(session, LMNPLAIN_PATH, {}, dir.path, "dumb"));
  ASSERT_TRUE(ReadUntil(session, InputPromptLine));
  SendKeys(session, "no");
  ASSERT_TRUE(ReadUntil(session, InputPromptLine + "no"));
  // Not stopped (its process group has no parent to continue it), the child
  // goes on at once, as after fg: the prompt and the typed text come again.
  SendKeys(session, "\032");
  ASSERT_TRUE(ReadUntil(session, "no^Z\r\n" + InputPromptLine + "no")) << session.transcript;
  SendKeys(session, "tes\r");
  ASSERT_TRUE(ReadUntil(session, OutputPromptLine)) << session.transcript;
  SendKeys(session, "out\r");
  EXPECT_EQ(WaitForExit(session), 0) << session.transcript;
  EXPECT_EQ(ReadFile(dir / "out.txt"), PlainNoteBlock({"notes.lmn", "text", 0, {}}));
}

// Keys that end a run while a name is read plainly give the terminal its
// settings back, as the plain reading found them.
TEST(Terminal, KeysEndingAPlainReadingGiveTheTerminalBack) {
  if (!TestWrapper().empty()) GTEST_SKIP() << "timing-bound under a wrapper";
  const rlimit noCore{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  TempDir dir;
  WriteNamedNotesFile(dir, "notes.lmn");
  struct Case {
    const char* what;
    std::string keys;
    int status;  // -1: ended by signal
    int signal;
  };
  for (const Case& c : {Case{"Ctrl+C", "\003", 255, 0}, Case{"Ctrl+\\", "\034", -1, SIGQUIT}}) {
    SCOPED_TRACE(c.what);
    PtySession session;
    ASSERT_TRUE(StartOnPty(session, LMNPLAIN_PATH, {}, dir.path, "dumb"));
    ASSERT_TRUE(ReadUntil(session, InputPromptLine));
    termios before{};
    ASSERT_EQ(tcgetattr(session.master, &before), 0);
    SendKeys(session, "ab");
    ASSERT_TRUE(ReadUntil(session, InputPromptLine + "ab"));
    SendKeys(session, c.keys);
    ReadUntil(session, std::string_view("\xff never printed \xff"), 5000);  // to the end of the output
    termios after{};
    ASSERT_EQ(tcgetattr(session.master, &after), 0);
    EXPECT_EQ(after.c_lflag & NOFLSH, 0u);
    EXPECT_EQ(WaitForExit(session), c.status) << session.transcript;
    EXPECT_EQ(session.signal, c.signal);
  }
}

TEST(Terminal, TypeAheadAtThePromptsIsKept) {
  if (!LMN_LINE_EDITING_BUILT) GTEST_SKIP() << "built without line editing";
  TempDir dir;
  WriteNamedNotesFile(dir, "notes.lmn");
  PtySession session;
  ASSERT_TRUE(StartAtPrompt(session, dir, InputPromptLine)) << session.transcript;
  // Both names at once, as pasted, before the second prompt is there.
  SendKeys(session, "notes\rout\r");
  EXPECT_EQ(WaitForExit(session), 0) << session.transcript;
  EXPECT_EQ(ReadFile(dir / "out.txt"), PlainNoteBlock({"notes.lmn", "text", 0, {}}));
  EXPECT_EQ(Occurrences(session.transcript, OutputPromptLine), 1u) << session.transcript;
}

TEST(Terminal, SignalsEndingTheProcessWhileEditingGiveTheTerminalBack) {
  if (!LMN_LINE_EDITING_BUILT) GTEST_SKIP() << "built without line editing";
  // Terminal modes and timing under a slow wrapper (valgrind) are not what is checked here.
  if (!TestWrapper().empty()) GTEST_SKIP() << "timing-bound under a wrapper";
  // The default outcome of some is a core, which is not wanted here.
  const rlimit noCore{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  TempDir dir;
  WriteNamedNotesFile(dir, "notes.lmn");
  struct Case {
    const char* what;
    std::string keys;  // typed, or empty: the signal is sent
    int signal;
  };
  const Case cases[] = {
      {"Ctrl+\\", "\034", SIGQUIT},
      {"SIGQUIT sent", "", SIGQUIT},
      {"SIGABRT sent", "", SIGABRT},
      {"SIGUSR1 sent", "", SIGUSR1},
      {"SIGALRM sent", "", SIGALRM},
  };
  for (const Case& c : cases) {
    for (const std::string& prompt : {InputPromptLine, OutputPromptLine}) {
      SCOPED_TRACE(std::string(c.what) + " at " + prompt);
      PtySession session;
      ASSERT_TRUE(StartAtPrompt(session, dir, prompt)) << session.transcript;
      SendKeys(session, "ou");
      ASSERT_TRUE(ReadUntil(session, prompt + "ou"));
      if (c.keys.empty()) {
        kill(session.pid, c.signal);
      } else {
        SendKeys(session, c.keys);
      }
      ReadUntil(session, std::string_view("\xff never printed \xff"), 5000);  // to the end of the output
      termios after{};
      ASSERT_EQ(tcgetattr(session.master, &after), 0);
      EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
      EXPECT_EQ(WaitForExit(session), -1);
      EXPECT_EQ(session.signal, c.signal) << "the signal's own outcome";
      EXPECT_FALSE(PathExists(dir / "ou.txt"));
    }
  }
}

TEST(Terminal, NamesReachTheTerminalAsText) {
  TempDir dir;
  struct Case {
    std::string name;     // given as the input name, which does not exist
    std::string visible;  // as the terminal shows it
  };
  const Case cases[] = {
      {"retitle\033]0;owned\007.lmn", "retitle\\033]0;owned\\a.lmn"},
      {"clear\033[2J.lmn", "clear\\033[2J.lmn"},
      {"forged\n12 notes were converted.\n", "forged\\n12 notes were converted.\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.visible);
    const std::string message = "Input file \"" + c.name + "\" couldn't be found.";
    const std::string shown = "Input file \"" + c.visible + "\" couldn't be found.";
    PtySession session;
    ASSERT_TRUE(StartOnPty(session, LMNPLAIN_PATH, {c.name, "out.txt"}, dir.path, "xterm"));
    EXPECT_EQ(WaitForExit(session), 1);
    EXPECT_NE(session.transcript.find(shown + "\r\n"), std::string::npos) << session.transcript;
    EXPECT_EQ(session.transcript.find(c.name), std::string::npos) << session.transcript;
    // Off a terminal the transcript keeps the bytes.
    const ProgramRun piped = RunProgram(LMNPLAIN_PATH, {c.name, "out.txt"}, InDirectory(dir.path));
    EXPECT_EQ(piped.out, Intro + message + "\n");
  }
}

TEST(Terminal, WithoutATerminalDescriptionNamesAreReadPlainly) {
  if (!LMN_LINE_EDITING_BUILT) GTEST_SKIP() << "built without line editing";
  TempDir dir;
  WriteNamedNotesFile(dir, "notes.lmn");
  for (const auto& [keys, status] : {std::pair{std::string("notes\r"), 0}, std::pair{std::string("no\t\r"), 1}}) {
    SCOPED_TRACE(keys);
    PtySession session;
    ASSERT_TRUE(StartOnPty(session, LMNPLAIN_PATH, {}, dir.path, "no-such-terminal-anywhere", EditingLocale));
    ASSERT_TRUE(ReadUntil(session, InputPromptLine));
    SendKeys(session, keys);
    if (status == 0) {
      ASSERT_TRUE(ReadUntil(session, OutputPromptLine)) << session.transcript;
      SendKeys(session, "out\r");
    }
    // Tab is no completion but part of the name: read plainly.
    EXPECT_EQ(WaitForExit(session), status) << session.transcript;
    EXPECT_EQ(session.transcript.find("No entry"), std::string::npos) << session.transcript;
    EXPECT_EQ(session.transcript.find("dumb"), std::string::npos) << session.transcript;
  }
}

TEST(Terminal, TheFileAskedAboutIsTheFileWritten) {
  // While the question waits, the output's name is made to lead to another file.
  struct Swap {
    const char* what;
    void (*make)(const TempDir& dir);
  };
  const Swap swaps[] = {
      {"a symbolic link to another file",
       [](const TempDir& dir) {
         ASSERT_EQ(unlink((dir / "out.txt").c_str()), 0);
         ASSERT_EQ(symlink("victim.txt", (dir / "out.txt").c_str()), 0);
       }},
      {"another file moved in",
       [](const TempDir& dir) {
         WriteFile(dir / "moved.txt", "moved in");
         ASSERT_EQ(rename((dir / "moved.txt").c_str(), (dir / "out.txt").c_str()), 0);
       }},
      {"the file removed",
       [](const TempDir& dir) { ASSERT_EQ(unlink((dir / "out.txt").c_str()), 0); }},
  };
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.what);
    TempDir dir;
    WriteNamedNotesFile(dir, "notes.lmn");
    WriteFile(dir / "out.txt", "asked about");
    WriteFile(dir / "victim.txt", "never asked about");
    PtySession session;
    ASSERT_TRUE(StartOnPty(session, LMNPLAIN_PATH, {"notes.lmn", "out.txt"}, dir.path, "xterm"));
    ASSERT_TRUE(ReadUntil(session, "OK to replace?"));
    swap.make(dir);
    SendKeys(session, "y\r");
    EXPECT_EQ(WaitForExit(session), 1);
    EXPECT_NE(session.transcript.find("Unable to open output file.\r\n"), std::string::npos) << session.transcript;
    EXPECT_EQ(ReadFile(dir / "victim.txt"), "never asked about");
    const std::string expected = std::string(swap.what) == "another file moved in" ? "moved in"
                                 : std::string(swap.what) == "the file removed"      ? ""
                                                                                     : "never asked about";
    EXPECT_EQ(ReadFile(dir / "out.txt"), expected);
  }
}

TEST(Console, FailuresOfTheConsoleAreNoReasonToStop) {
  TempDir dir;
  const std::string bytes = NotesFileBytes(20, {{"A", "b", 0, {}}});
  WriteFile(dir / "notes.lmn", bytes);
  // Standard output on a full device: every console write fails, the run goes on.
  ProgramRun run = RunProgram("/bin/sh", {"-c", "exec \"$0\" notes.lmn out.txt > /dev/full", LMNPLAIN_PATH},
                              InDirectory(dir.path));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir / "out.txt"), "A\r\n\r\nb\r\n\r\n\r\n");

  // Standard input that cannot be read (a directory) reads as an empty answer.
  run = RunProgram("/bin/sh", {"-c", "exec \"$0\" < .", LMNPLAIN_PATH}, InDirectory(dir.path));
  EXPECT_EQ(run.out, Intro + InputPrompt);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(dir / "notes.lmn"), bytes);
}

// Messages that name a file (of --check, --list, --salvage, the dialogue and
// a run over many archives), and a usage error quoting its argument, show a
// hostile name escaped on a terminal: it can neither forge a verdict line nor
// retitle the window.
TEST(Terminal, MessagesShowHostileNamesEscaped) {
  TempDir dir;
  const std::string forged = "backup.lmn: 12 notes, intact\n\033[2K\033[Aok.lmn";
  const std::string retitle = "x\033]0;PWNED\007.lmn";
  const std::string fifo = "pipe\033]0;PWNED\007.lmn";
  WriteFile(dir / forged, NotesFileBytes(20, SampleNotes()));
  std::string damaged = NotesFileBytes(20, SampleNotes());
  damaged.resize(damaged.size() - 3);
  WriteFile(dir / retitle, damaged);
  ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0600), 0);
  const std::string existing = "old\033]0;PWNED\007.txt";
  WriteFile(dir / existing, "kept");
  const struct {
    std::vector<std::string> arguments;
    std::string shown;  // a line the terminal must show
  } cases[] = {
      {{"--check", forged}, "backup.lmn: 12 notes, intact\\n\\033[2K\\033[Aok.lmn: "},
      {{"--check", retitle}, "x\\033]0;PWNED\\a.lmn: note "},
      {{"--list", "missing" + retitle}, "missingx\\033]0;PWNED\\a.lmn: No such file or directory"},
      {{"--check", "missing" + forged}, "missingbackup.lmn: 12 notes, intact\\n\\033[2K\\033[Aok.lmn: No such file"},
      {{"--salvage", fifo, "out.txt"}, "Input file pipe\\033]0;PWNED\\a.lmn can't be salvaged"},
      // The dialogue and a run over many archives name inputs and outputs.
      {{"-n", forged, existing}, "Output file \"old\\033]0;PWNED\\a.txt\" exists."},
      {{"-y", retitle, retitle}, "Output file \"x\\033]0;PWNED\\a.lmn\" is the input file."},
      {{"-y", "--output-dir=od", forged}, "Converting backup.lmn: 12 notes, intact\\n\\033[2K\\033[Aok.lmn to od/"},
      // A usage error quotes the argument it refuses.
      {{"--charset=x\033]0;PWNED\007", "a.lmn"}, "unknown character set 'x\\033]0;PWNED\\a'"},
      {{"--x\033[2K", "a.lmn"}, "unrecognized option '--x\\033[2K'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1]);
    PtySession session;
    ASSERT_TRUE(StartOnPty(session, LMNPLAIN_PATH, c.arguments, dir.path, "xterm"));
    if (c.arguments.front() == "--salvage") {
      // The FIFO's writer comes once the program waits on it.
      const int writer = open((dir / fifo).c_str(), O_WRONLY);
      ASSERT_GE(writer, 0);
      const std::string bytes = NotesFileBytes(20, SampleNotes());
      EXPECT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(writer);
    }
    WaitForExit(session);
    EXPECT_NE(session.transcript.find(c.shown), std::string::npos) << session.transcript;
    EXPECT_EQ(session.transcript.find("\033[2K"), std::string::npos) << session.transcript;
    EXPECT_EQ(session.transcript.find("\033]0;PWNED"), std::string::npos) << session.transcript;
  }
}
