/*
 * Exercises the export of notes to one file each in real temporary directories, reading back
 * names, bytes and the index. The first tests drive the directory layer directly through
 * CreateAndWrite; most later ones go through ExportAll, which opens an export, feeds it the notes
 * in order and closes it. Together they pin down that an existing entry is not replaced, that a
 * taken name gets the next free number, and that the index records number, file name, title and
 * text size. Settings go into a NoteExport before it is opened.
 */
#include "export/note_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "converter/conversion_run.h"
#include "converter/plain_note.h"
#include "platform/writer_thread.h"
#include "testkit/capture_output.h"
#include "testkit/test_support.h"
#include "wrap/wrapped_note.h"

namespace {

// Creates base + extension through CreateUniqueFile, writes what into it and
// returns the name it got ("" on failure).
std::string CreateAndWrite(ExportDirectory& directory, std::string_view base, std::string_view what) {
  std::string name;
  int descriptor = -1;
  // The empty name matches no expected name, so a failed creation shows up in the caller's
  // comparison. On success the open descriptor is the caller's to close.
  if (!IsOk(CreateUniqueFile(directory, base, ".txt", name, descriptor))) return "";
  EXPECT_EQ(write(descriptor, what.data(), what.size()), static_cast<ssize_t>(what.size()));
  close(descriptor);
  return name;
}

struct ExportCase {
  ExportedNote note;
  std::string fileName;
};

// Exports notes into path and closes the export; returns the first failure.
Status ExportAll(const std::string& path, bool markdown, TitleBytes bytes, WriteNoteBodyOperation body,
              const std::vector<ExportedNote>& notes) {
  NoteExport exported;
  exported.markdown = markdown;
  exported.titleBytes = bytes;
  exported.writeBody = body;
  exported.archiveName = "notes.lmn";
  Status result = OpenNoteExport(exported, path);
  if (!IsOk(result)) return result;
  for (const ExportedNote& note : notes) {
    result = ExportNote(exported, note);
    // Leaves only the loop: once opened, the export has to be closed after a failure too, whereas
    // a failed open returns without a close.
    if (!IsOk(result)) break;
  }
  CloseNoteExport(exported);
  return result;
}

}  // namespace

TEST(ExportDirectory, CreatedWhenMissingButNotItsParents) {
  TempDir dir;
  ExportDirectory made;
  ASSERT_TRUE(IsOk(OpenExportDirectory(made, dir / "new")));
  EXPECT_TRUE(made.createdHere);
  CloseExportDirectory(made);
  EXPECT_FALSE(PathExists(dir / "new")) << "an empty directory this run made goes again";

  // Only the last component is made: with "missing" absent the open fails and leaves nothing
  // behind.
  ExportDirectory deep;
  EXPECT_EQ(OpenExportDirectory(deep, dir / "missing/new").error, ENOENT);
  EXPECT_FALSE(PathExists(dir / "missing"));

  WriteFile(dir / "file", "x");
  ExportDirectory notDirectory;
  EXPECT_EQ(OpenExportDirectory(notDirectory, dir / "file").error, ENOTDIR);
  EXPECT_EQ(ReadFile(dir / "file"), "x");

  // The link leads to a real directory, so the two opens differ only in followLink: followed by
  // default, refused with ENOTDIR when it is off.
  ASSERT_EQ(mkdir((dir / "found").c_str(), 0777), 0);
  ASSERT_EQ(symlink("found", (dir / "link").c_str()), 0);
  ExportDirectory linked;
  ASSERT_TRUE(IsOk(OpenExportDirectory(linked, dir / "link")));
  CloseExportDirectory(linked);
  ExportDirectory unfollowed;
  unfollowed.followLink = false;
  EXPECT_EQ(OpenExportDirectory(unfollowed, dir / "link").error, ENOTDIR);

  ExportDirectory found;
  ASSERT_TRUE(IsOk(OpenExportDirectory(found, dir / "found")));
  EXPECT_FALSE(found.createdHere);
  CloseExportDirectory(found);
  EXPECT_TRUE(PathExists(dir / "found")) << "a directory that was there stays";

  // This run makes this directory too, but a.txt is in it at the close, so unlike the empty "new"
  // it stays.
  ExportDirectory kept;
  ASSERT_TRUE(IsOk(OpenExportDirectory(kept, dir / "kept")));
  EXPECT_EQ(CreateAndWrite(kept, "a", "x"), "a.txt");
  CloseExportDirectory(kept);
  EXPECT_EQ(ReadFile(dir / "kept/a.txt"), "x");
}

TEST(ExportDirectory, NoNameIsEverTakenTwice) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
  WriteFile(dir / "out/Ideas.txt", "old 1");
  WriteFile(dir / "out/Ideas (2).txt", "old 2");
  // The target does not exist, yet the link takes the name "Link.txt". A create that followed it
  // would make elsewhere.txt beside out instead of moving on to "Link (2).txt".
  ASSERT_EQ(symlink("../elsewhere.txt", (dir / "out/Link.txt").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "out/Folder.txt").c_str(), 0777), 0);

  ExportDirectory out;
  ASSERT_TRUE(IsOk(OpenExportDirectory(out, dir / "out")));
  // The unnumbered name and number 2 are there from before, so the first free number is 3, and the
  // next call gets 4.
  EXPECT_EQ(CreateAndWrite(out, "Ideas", "new 3"), "Ideas (3).txt");
  EXPECT_EQ(CreateAndWrite(out, "Ideas", "new 4"), "Ideas (4).txt");
  // A file that appears behind the run's back is not replaced either.
  WriteFile(dir / "out/Ideas (5).txt", "old 5");
  EXPECT_EQ(CreateAndWrite(out, "Ideas", "new 6"), "Ideas (6).txt");
  EXPECT_EQ(CreateAndWrite(out, "Link", "new"), "Link (2).txt");
  EXPECT_EQ(CreateAndWrite(out, "Folder", "new"), "Folder (2).txt");
  EXPECT_EQ(CreateAndWrite(out, "Other", "new"), "Other.txt");
  // A title that already ends in a number, before and after the unnumbered one.
  EXPECT_EQ(CreateAndWrite(out, "Plan (2)", "literal"), "Plan (2).txt");
  // The unnumbered name is still free here, but the second "Plan" finds "Plan (2).txt" taken and
  // gets 3. A number is added to the whole base, so the repeated "Plan (2)" becomes "Plan (2) (2)"
  // and not "Plan (4)".
  EXPECT_EQ(CreateAndWrite(out, "Plan", "first"), "Plan.txt");
  EXPECT_EQ(CreateAndWrite(out, "Plan", "second"), "Plan (3).txt");
  EXPECT_EQ(CreateAndWrite(out, "Plan (2)", "literal again"), "Plan (2) (2).txt");
  CloseExportDirectory(out);
  EXPECT_EQ(ReadFile(dir / "out/Plan (2).txt"), "literal");

  EXPECT_EQ(ReadFile(dir / "out/Ideas.txt"), "old 1");
  EXPECT_EQ(ReadFile(dir / "out/Ideas (2).txt"), "old 2");
  EXPECT_EQ(ReadFile(dir / "out/Ideas (3).txt"), "new 3");
  EXPECT_EQ(ReadFile(dir / "out/Ideas (5).txt"), "old 5");
  EXPECT_EQ(ReadFile(dir / "out/Ideas (6).txt"), "new 6");
  EXPECT_FALSE(PathExists(dir / "elsewhere.txt")) << "the link was followed";
  // Comparing the exact set also catches stray files, which reading back the expected ones would
  // miss.
  EXPECT_EQ(DirectoryEntries(dir / "out"),
            (std::set<std::string>{"Ideas.txt", "Ideas (2).txt", "Ideas (3).txt", "Ideas (4).txt", "Ideas (5).txt",
                                   "Ideas (6).txt", "Link.txt", "Link (2).txt", "Folder.txt", "Folder (2).txt",
                                   "Other.txt", "Plan (2).txt", "Plan.txt", "Plan (3).txt", "Plan (2) (2).txt"}));
}

TEST(NoteBody, IsTheNoteBlockWithoutTitleAndClosingLines) {
  struct Writer {
    WriteNoteOperation block;
    WriteNoteBodyOperation body;
  };
  const Writer writers[] = {{WritePlainNote, WritePlainNoteBody}, {WriteWrappedNote, WriteWrappedText}};
  // No text, a single line, a text with its own closing line break, a 150-byte word without a
  // blank to break at, and a 69-byte line followed by an empty and an indented one.
  const std::string texts[] = {"", "Buy milk", "eggs\r\nmilk\r\n", std::string(150, 'x'),
                               std::string(59, 'a') + " word word\r\n\r\n    indented " + std::string(120, 'b')};
  for (const Writer& writer : writers) {
    for (const std::string& text : texts) {
      const std::string block = CaptureOutput([&](OutputFile& output) { writer.block(output, "Title", text); });
      const std::string body = CaptureOutput([&](OutputFile& output) { writer.body(output, text); });
      EXPECT_EQ(block, "Title\r\n\r\n" + body + "\r\n\r\n") << text;
    }
  }
}

TEST(IndexField, EscapesWhatWouldBreakALine) {
  // The index parts its fields with tabs and ends its lines with line feeds, so neither may stand
  // in a field. The backslash is doubled so that a title with a literal "\t" reads differently
  // from one with a tab.
  EXPECT_EQ(IndexField("a\tb\nc\rd\\e"), "a\\tb\\nc\\rd\\\\e");
  EXPECT_EQ(IndexField("plain \x01\xe9"), "plain \x01\xe9");
}

TEST(NoteExport, FilesAndIndex) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
  WriteFile(dir / "out/Ideas.txt", "kept");
  WriteFile(dir / "out/index.tsv", "kept index");
  const std::vector<ExportedNote> notes = {
      {1, "Ideas", "Ideas", "first\r\nsecond", ""},
      {2, "a/b", "a/b", "", ""},
      {3, "Ideas", "Ideas", "again", "[damaged note 3: cut short]"},
      {4, "", "", "no title", ""},
      {5, "tab\there \\ caf\xe9", "tab\there \\ caf\xe9", "x", ""},
  };
  ASSERT_TRUE(IsOk(ExportAll(dir / "out", false, TitleBytes::EightBit, WritePlainNoteBody, notes)));

  EXPECT_EQ(ReadFile(dir / "out/Ideas.txt"), "kept");
  EXPECT_EQ(ReadFile(dir / "out/index.tsv"), "kept index");
  // Ideas.txt is taken, so note 1 gets number 2 and note 3, with the same title, number 3.
  EXPECT_EQ(ReadFile(dir / "out/Ideas (2).txt"), "first\r\nsecond\r\n");
  EXPECT_EQ(ReadFile(dir / "out/a_b.txt"), "\r\n");
  // The damage mark is a line of its own ahead of the text.
  EXPECT_EQ(ReadFile(dir / "out/Ideas (3).txt"), "[damaged note 3: cut short]\r\nagain\r\n");
  EXPECT_EQ(ReadFile(dir / "out/Untitled.txt"), "no title\r\n");
  // In an 8-bit title a byte above 127 becomes "_" just as the tab does, while the backslash stays
  // on this file system.
  EXPECT_EQ(ReadFile(dir / "out/tab_here \\ caf_.txt"), "x\r\n");
  // The index gets a numbered name like a note when its own is taken. The last column counts the
  // note's text alone: note 1 has 5 + 2 + 6 = 13 bytes without the closing line break, and note 3
  // has 5 without its mark.
  EXPECT_EQ(ReadFile(dir / "out/index (2).tsv"),
            "1\tIdeas (2).txt\tIdeas\t13\n"
            "2\ta_b.txt\ta/b\t0\n"
            "3\tIdeas (3).txt\tIdeas\t5\n"
            "4\tUntitled.txt\t\t8\n"
            "5\ttab_here \\\\ caf_.txt\ttab\\there \\\\ caf\xe9\t1\n");
  // Two files from before, five notes and the new index.
  EXPECT_EQ(DirectoryEntries(dir / "out").size(), 8u);
}

// Each file is an output of one buffer, written out at once when full: no
// write is handed over, and the bytes of files larger than a buffer, and of
// an index larger than one, come out whole and in order.
TEST(NoteExport, FilesLargerThanABufferAreWrittenAtOnce) {
  TempDir dir;
  constexpr int Copies = 9;  // of the text, in each note's file
  const WriteNoteBodyOperation body = [](OutputFile& output, std::string_view text) {
    for (int copy = 0; copy < Copies; ++copy) {
      WriteOutput(output, text);
      // Checked after each write, while the file is still being written, so that a write handed
      // over and finished before the end is noticed too.
      EXPECT_EQ(WritesHandedOver(), 0u);
    }
  };
  std::string text;
  // 700 lines of 57 bytes make 39,900, and nine copies 359,100 bytes in a large note's file. The
  // letter changes from line to line so that misplaced bytes can show.
  for (int line = 0; line < 700; ++line) text += std::string(55, static_cast<char>('a' + line % 26)) + "\r\n";
  std::vector<std::string> titles;
  // At 141 to 143 bytes the titles stay below MaxSafeNameSize, so no name is cut and each file is
  // its title plus ".txt". Their length is what makes the index large.
  for (int i = 0; i < 900; ++i) titles.push_back(std::to_string(i) + std::string(140, 'T'));
  std::vector<ExportedNote> notes;
  std::string index;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // Only every 100th note is large, so that the run stays quick.
    const std::string_view noteText = i % 100 == 0 ? std::string_view(text) : "x";
    notes.push_back({static_cast<std::uint32_t>(i + 1), titles[i], titles[i], noteText, {}});
    // The size is that of the note's text, 39900 for a large note, even though the body writer
    // puts nine copies into the file.
    index += std::to_string(i + 1) + "\t" + titles[i] + ".txt\t" + titles[i] + "\t" +
             std::to_string(notes.back().text.size()) + "\n";
  }
  // Should the buffer grow past these sizes, the test fails here instead of passing without having
  // filled one.
  ASSERT_GT(index.size(), OutputBufferSize);
  ASSERT_GT(Copies * text.size(), OutputBufferSize);
  ASSERT_TRUE(IsOk(ExportAll(dir / "out", false, TitleBytes::EightBit, body, notes)));
  // Steps of 50 alternate between large notes, at multiples of 100, and one-byte notes.
  for (std::size_t i = 0; i < notes.size(); i += 50) {
    std::string copies;
    for (int copy = 0; copy < Copies; ++copy) copies += notes[i].text;
    // No closing line break is expected: in the other plain exports it comes from the body writer,
    // and this one writes none.
    EXPECT_EQ(ReadFile(dir / ("out/" + titles[i] + ".txt")), copies) << i;
  }
  EXPECT_EQ(ReadFile(dir / "out/index.tsv"), index);
  EXPECT_EQ(WritesHandedOver(), 0u);
}

TEST(NoteExport, MarkdownWithUtf8Names) {
  TempDir dir;
  const std::string text = std::string(70, 'w') + " end";
  // The second field is the title as stored and the third the same title in UTF-8. The heading
  // takes the second; the file name, front matter and index take the third.
  const std::vector<ExportedNote> notes = {
      {1, "Caf\xe9", "Caf\xc3\xa9", text, "[damaged note 1: cut short]"},
      {2, "", "", "", ""},
  };
  ASSERT_TRUE(IsOk(ExportAll(dir / "md", true, TitleBytes::Utf8, WriteWrappedText, notes)));
  // The front matter holds the title decoded, the heading and the text the
  // bytes as stored; Markdown files do not use the program's body writer.
  EXPECT_EQ(ReadFile(dir / "md/Caf\xc3\xa9.md"),
            "---\r\ntitle: \"Caf\xc3\xa9\"\r\nnote: 1\r\narchive: \"notes.lmn\"\r\ndamage: \"[damaged note 1: cut short]\"\r\n"
            "---\r\n# Caf\xe9\r\n\r\n\\[damaged note 1: cut short\\]\\\r\n" + text + "\r\n");
  // Without a mark there is no damage line, and an empty text adds nothing after the heading.
  EXPECT_EQ(ReadFile(dir / "md/Untitled.md"), "---\r\ntitle: \"\"\r\nnote: 2\r\narchive: \"notes.lmn\"\r\n---\r\n#\r\n\r\n");
  // 74 is the 70 + 4 bytes of the text, without front matter, heading or mark.
  EXPECT_EQ(ReadFile(dir / "md/index.tsv"), "1\tCaf\xc3\xa9.md\tCaf\xc3\xa9\t74\n2\tUntitled.md\t\t0\n");
}

TEST(NoteExport, AFileThatCannotBeCreatedIsReported) {
  // A directory removed under the run refuses every new file, even to root.
  TempDir dir;
  NoteExport exported;
  exported.writeBody = WritePlainNoteBody;
  ASSERT_TRUE(IsOk(OpenNoteExport(exported, dir / "out")));
  // rmdir takes only an empty directory, so this also shows that opening the export has not
  // created the index yet.
  ASSERT_EQ(rmdir((dir / "out").c_str()), 0);
  EXPECT_EQ(ExportNote(exported, {1, "a", "a", "x", ""}).error, ENOENT);
  // The first note is where the index gets created, ahead of the note's own file, so the index is
  // the name reported.
  EXPECT_EQ(exported.failedName, "index.tsv");
  EXPECT_EQ(exported.notesWritten, 0u);
  CloseNoteExport(exported);
  EXPECT_FALSE(PathExists(dir / "out"));
}

TEST(NoteExport, CaseInsensitiveFileSystemKeepsNamesApart) {
  TempDir dir;
  // Declared after dir and so destroyed before it.
  const FatMount fat(dir);
  if (!fat.problem.empty()) GTEST_SKIP() << fat.problem;
  const std::string out = fat.point + "/out";
  ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
  // Here "Ideas.txt" and "IDEAS.TXT" are one name. The three spellings therefore share one run of
  // numbers, 2 to 4, each keeping its own case.
  WriteFile(out + "/IDEAS.TXT", "kept");
  const std::vector<ExportedNote> notes = {
      {1, "Ideas", "Ideas", "one", ""},
      {2, "ideas", "ideas", "two", ""},
      {3, "IDEAS", "IDEAS", "three", ""},
      {4, "Plans: today?", "Plans: today?", "four", ""},
  };
  ASSERT_TRUE(IsOk(ExportAll(out, false, TitleBytes::EightBit, WritePlainNoteBody, notes)));
  // This file system refuses ":" and "?", so they become "_" in the name, while the index keeps
  // the title as it was.
  EXPECT_EQ(DirectoryEntries(out), (std::set<std::string>{"IDEAS.TXT", "Ideas (2).txt", "ideas (3).txt", "IDEAS (4).txt",
                                                 "Plans_ today_.txt", "index.tsv"}));
  EXPECT_EQ(ReadFile(out + "/IDEAS.TXT"), "kept");
  EXPECT_EQ(ReadFile(out + "/Ideas (2).txt"), "one\r\n");
  EXPECT_EQ(ReadFile(out + "/ideas (3).txt"), "two\r\n");
  EXPECT_EQ(ReadFile(out + "/IDEAS (4).txt"), "three\r\n");
  EXPECT_EQ(ReadFile(out + "/Plans_ today_.txt"), "four\r\n");
  EXPECT_EQ(ReadFile(out + "/index.tsv"),
            "1\tIdeas (2).txt\tIdeas\t3\n2\tideas (3).txt\tideas\t3\n3\tIDEAS (4).txt\tIDEAS\t5\n"
            "4\tPlans_ today_.txt\tPlans: today?\t4\n");
}
