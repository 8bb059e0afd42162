// Both programs on a pseudo-terminal: the title escapes, and Ctrl+C.
#include <signal.h>

#include <filesystem>

#include "tests/end_to_end.h"

namespace {

const std::string PlainTitle = "LMN to ASCII File Converter v1.0";
const std::string WrapTitle = "LMN to Formatted ASCII File Converter v1.0";

std::string TitleEscape(const std::string& title) { return "\033]0;" + title + "\007"; }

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
    const ProgramRun piped = RunProgram(program, {"notes.lmn", "out.txt"}, RunOptions{dir.path, "", false, {}, {}});
    EXPECT_EQ(piped.out, Intro + Converted(1) + Closing);
    std::filesystem::remove(dir / "out.txt");
  }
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

TEST(Console, FailuresOfTheConsoleAreNoReasonToStop) {
  TempDir dir;
  const std::string bytes = NotesFileBytes(20, {{"A", "b", 0, {}}});
  WriteFile(dir / "notes.lmn", bytes);
  // Standard output on a full device: every console write fails, the run goes on.
  ProgramRun run = RunProgram("/bin/sh", {"-c", "exec \"$0\" notes.lmn out.txt > /dev/full", LMNPLAIN_PATH},
                              RunOptions{dir.path, "", false, {}, {}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir / "out.txt"), "A\r\n\r\nb\r\n\r\n\r\n");

  // Standard input that cannot be read (a directory) reads as an empty answer.
  run = RunProgram("/bin/sh", {"-c", "exec \"$0\" < .", LMNPLAIN_PATH}, RunOptions{dir.path, "", false, {}, {}});
  EXPECT_EQ(run.out, Intro + InputPrompt);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(dir / "notes.lmn"), bytes);
}
