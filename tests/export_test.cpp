// --split, --markdown and --output-dir run as processes, for both programs:
// the files each run leaves, byte for byte, its transcript and exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <thread>

#include <cstdlib>
#include <filesystem>

#include "notesfile/notes_format.h"
#include "tests/end_to_end.h"

namespace {

// Checks the runs that choose their own output names, with a file for each note or an output for
// each archive, and the formats for other notes programs. Tests write archives with Input, run the
// program, and compare transcript, standard error and status. Many then compare the whole list of
// directory entries, so an extra file fails like an absent one. Body gives the expected content of
// a note's own file, Block that of a note in a common output. What an earlier run left changes
// names, questions and refusals, so repeated runs depend on the removals and rewrites between
// them.
class Export : public ProgramTest, public testing::WithParamInterface<ConverterProgram> {
 protected:
  Export() : ProgramTest(GetParam().path) {}

  // A note's file as this program writes it: the note block without the title,
  // the empty line after it and the two closing empty lines.
  std::string Body(const std::string& text) const {
    // The title T has one byte, which fixes the front of the block at 1 + 2 + 2 = 5 bytes: the
    // title, its CR LF and that of the empty line.
    const std::string block = GetParam().block("T", std::string_view(text).substr(0, text.find('\0')));
    // 9 is those 5 bytes plus two closing line ends of 2 bytes each. The sums hold for CR LF only,
    // so this does not describe files written with --eol=lf.
    return block.substr(5, block.size() - 9);
  }

  // Passes the text whole, unlike Body, so it suits only notes without a zero in their text.
  std::string Block(const NoteFixture& note) const { return GetParam().block(note.title, note.text); }

  // mkdir makes one level, so the parent has to be there. A failed ASSERT returns from this helper
  // only; the calling test goes on.
  void MakeDirectory(const std::string& name) { ASSERT_EQ(mkdir((dir / name).c_str(), 0777), 0) << name; }
};

// The lines of an index: a file for tools, with LF line ends.
std::string IndexLines(const std::vector<std::string>& lines, std::string_view end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + std::string(end);
  return text;
}

}  // namespace

TEST_P(Export, FileNamesFromTitles) {
  const std::string longTitle(250, 'A');  // runs through the header's length and count fields
  // These titles bring up the naming rules: one used twice, one differing only in case,
  // separators, dots and blanks at both ends, control bytes, 8-bit letters, and titles of which
  // nothing usable remains. The long title fills the header fields behind it with A, 0x41: the
  // length becomes 0x4141 = 16705 and the block count 65. The fixture's text and blocks are sized
  // to match, or the archive could not be read.
  const std::vector<NoteFixture> notes = {
      {"Ideas", "one", 0, {}},
      {"Ideas", "two\r\nlines", 0, {}},
      {"IDEAS", "three", 0, {}},
      {"a/b/c", "slashes", 0, {}},
      {" ..dots and blanks.. ", "dots", 0, {}},
      {"tab\there\x01\x7f", "controls", 0, {}},
      {"caf\xe9 cr\xe8me", "8-bit \xe9", 0, {}},
      {"", "", 0, {}},
      {"...", "dots only", 0, {}},
      {longTitle, std::string(16705, 't'), 65, {}},
  };
  Input("notes.lmn", NotesFileBytes(20, notes));
  MakeDirectory("out");
  // A file of the user's under the name that the first note would get. It has to survive, and the
  // numbering has to begin after it.
  WriteFile(dir / "out/Ideas.txt", "mine");

  const ProgramRun run = Run({"--split=out", "notes.lmn"});
  EXPECT_EQ(run.out, Intro + Converted(10) + Closing);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);

  const std::string longName = std::string(200, 'A') + ".txt";
  // Ideas.txt is taken, so the first two notes get (2) and (3), while IDEAS.txt is free where case
  // matters. A slash, a control byte or, without -u, an 8-bit byte becomes one underscore. Leading
  // and trailing dots and blanks go, and a name left empty becomes Untitled, which is numbered
  // like any other. The 250 letters are cut to 200 before the extension is added.
  const std::vector<std::string> names = {"Ideas (2).txt",       "Ideas (3).txt",  "IDEAS.txt",      "a_b_c.txt",
                                          "dots and blanks.txt", "tab_here__.txt", "caf_ cr_me.txt", "Untitled.txt",
                                          "Untitled (2).txt",    longName};
  std::set<std::string> expected(names.begin(), names.end());
  expected.insert({"Ideas.txt", "index.tsv"});
  EXPECT_EQ(DirectoryEntries(dir / "out"), expected);
  EXPECT_EQ(ReadFile(dir / "out/Ideas.txt"), "mine");
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(ReadFile(dir / ("out/" + names[i])), Body(notes[i].text)) << names[i];
  }
  // The columns are the note's number, its file name, its title and the length of its text, with
  // tabs between them. A tab inside a title is written as a backslash and a t so that the columns
  // hold, while the other control bytes stay as they are. The second text counts 3 + 2 + 5 = 10
  // with its CR LF.
  EXPECT_EQ(ReadFile(dir / "out/index.tsv"),
            IndexLines({"1\tIdeas (2).txt\tIdeas\t3", "2\tIdeas (3).txt\tIdeas\t10", "3\tIDEAS.txt\tIDEAS\t5",
                   "4\ta_b_c.txt\ta/b/c\t7", "5\tdots and blanks.txt\t ..dots and blanks.. \t4",
                   "6\ttab_here__.txt\ttab\\there\x01\x7f\t8", "7\tcaf_ cr_me.txt\tcaf\xe9 cr\xe8me\t7",
                   "8\tUntitled.txt\t\t0", "9\tUntitled (2).txt\t...\t9",
                   "10\t" + longName + "\t" + longTitle + "\t16705"}));

  // A second run into the same directory would copy every note beside the
  // first: refused, nothing written, and the message says why.
  const ProgramRun again = Run({"--split=out", "notes.lmn"});
  // index.tsv is what marks an earlier export. Another file, like the Ideas.txt above, does not
  // stand in the way.
  EXPECT_EQ(again.out, Intro + "Output directory \"out\" holds an earlier export (its index.tsv); split into a new folder.\n");
  EXPECT_EQ(again.err, GetParam().name + ": out: holds an earlier export (index.tsv), not written into; choose a new folder\n");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(DirectoryEntries(dir / "out"), expected);
}

TEST_P(Export, ConvertedTitlesGiveUtf8Names) {
  // Byte 0x81 has no character in CP1252. In the title it is carried over as U+0081, the bytes c2
  // 81, and in the file name it becomes an underscore.
  const std::vector<NoteFixture> notes = {
      {"caf\xe9 cr\xe8me", "x \xe9", 0, {}},
      {"\x81 undefined", "y", 0, {}},
      {std::string(130, '\xe9'), "z", 0, {}},
  };
  Input("notes.lmn", NotesFileBytes(20, notes));
  const ProgramRun run = Run({"-u", "--split=out", "notes.lmn"});
  EXPECT_EQ(run.out, Intro + Converted(3) + Closing);
  EXPECT_EQ(run.status, 0);
  std::string e9s;
  // A hundred letters of two bytes each fill the 200 bytes that a name keeps, while the title has
  // 130 of them. The index holds all 130: 100 from e9s and 30 more from its first 60 bytes.
  for (int i = 0; i < 100; ++i) e9s += "\xc3\xa9";
  EXPECT_EQ(DirectoryEntries(dir / "out"),
            (std::set<std::string>{"caf\xc3\xa9 cr\xc3\xa8me.txt", "_ undefined.txt", e9s + ".txt", "index.tsv"}));
  EXPECT_EQ(ReadFile(dir / "out/caf\xc3\xa9 cr\xc3\xa8me.txt"), Body("x \xc3\xa9"));
  // The last column counts the text as stored, not as converted: the first note has 3 there,
  // though its text takes 4 bytes in UTF-8.
  EXPECT_EQ(ReadFile(dir / "out/index.tsv"),
            IndexLines({"1\tcaf\xc3\xa9 cr\xc3\xa8me.txt\tcaf\xc3\xa9 cr\xc3\xa8me\t3", "2\t_ undefined.txt\t\xc2\x81 undefined\t1",
                   "3\t" + e9s + ".txt\t" + e9s + e9s.substr(0, 60) + "\t1"}));
}

TEST_P(Export, MarkdownFiles) {
  const std::vector<NoteFixture> notes = {{"Caf\xe9", "line one\r\nline two", 0, {}}, {"", "no title", 0, {}}};
  Input("notes.lmn", NotesFileBytes(20, notes));
  // The names come out in UTF-8 although -u is not given, so --markdown alone turns on the
  // decoding.
  ProgramRun run = Run({"--eol=lf", "--markdown", "--split=md", "notes.lmn"});
  EXPECT_EQ(run.out, Intro + Converted(2) + Closing);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(DirectoryEntries(dir / "md"), (std::set<std::string>{"Caf\xc3\xa9.md", "Untitled.md", "index.tsv"}));
  // Front matter with the exact title, then the heading; every line break a
  // hard one but the last of a paragraph.
  EXPECT_EQ(ReadFile(dir / "md/Caf\xc3\xa9.md"),
            "---\ntitle: \"Caf\xc3\xa9\"\nnote: 1\narchive: \"notes.lmn\"\n---\n# Caf\xc3\xa9\n\nline one\\\nline two\n");
  // An empty title leaves the bare heading sign and an empty string in the front matter.
  // "Untitled" is a name for the file only.
  EXPECT_EQ(ReadFile(dir / "md/Untitled.md"), "---\ntitle: \"\"\nnote: 2\narchive: \"notes.lmn\"\n---\n#\n\nno title\n");
  // 18 is 8 + 2 + 8, with the archive's CR LF counted as two, although this run writes LF.
  EXPECT_EQ(ReadFile(dir / "md/index.tsv"), "1\tCaf\xc3\xa9.md\tCaf\xc3\xa9\t18\n2\tUntitled.md\t\t8\n");

  // A named set decodes instead of CP1252, and the line ends are CR LF by default.
  run = Run({"--charset=ISO-8859-7", "--markdown", "--split=greek", "notes.lmn"});
  EXPECT_EQ(run.status, 0);
  // Byte 0xE9 is the Greek letter iota in ISO-8859-7: U+03B9, or ce b9 in UTF-8.
  EXPECT_EQ(ReadFile(dir / "greek/Caf\xce\xb9.md"), "---\r\ntitle: \"Caf\xce\xb9\"\r\nnote: 1\r\narchive: \"notes.lmn\"\r\n---\r\n"
                                                   "# Caf\xce\xb9\r\n\r\nline one\\\r\nline two\r\n");
}

// One file of every note for other notes programs: OUTPUT gets the format's
// extension, the texts are UTF-8 from CP1252, the transcript is a conversion's.
TEST_P(Export, EnexAndJsonLinesFiles) {
  // The first note holds what the formats have to escape or replace: an ampersand and angle
  // brackets, quotes, an empty line, the three characters that would end a CDATA section, and a
  // control byte. The second is empty in title and text, and must still appear as a note.
  const std::vector<NoteFixture> notes = {{"Caf\xe9 & <b>", "one\r\n\r\n]]> \"two\"\x01", 0, {}}, {"", "", 0, {}}};
  Input("notes.lmn", NotesFileBytes(20, notes));
  ProgramRun run = Run({"--enex", "notes.lmn", "out"});
  EXPECT_EQ(run.out, Intro + Converted(2) + Closing);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // A note's content is an XML document of its own inside the CDATA section, so it has its own
  // declaration and DOCTYPE.
  const std::string enml = "<![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><!DOCTYPE en-note SYSTEM "
                           "\"http://xml.evernote.com/pub/enml2.dtd\"><en-note>";
  // Each line becomes a div, and an empty line gets a break inside it. The text's own CDATA end is
  // broken up by writing its last character as an entity; left alone, it would close the section
  // early. XML 1.0 cannot hold the byte 0x01, so U+FFFD, the bytes ef bf bd, takes its place.
  EXPECT_EQ(ReadFile(dir / "out.enex"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export3.dtd\">\r\n"
            "<en-export application=\"" + GetParam().name + "\" version=\"10.0\">\r\n"
            "<note><title>Caf\xc3\xa9 &amp; &lt;b&gt;</title><content>" + enml +
            "<div>one</div><div><br/></div><div>]]&gt; &quot;two&quot;\xef\xbf\xbd</div></en-note>]]></content></note>\r\n"
            "<note><title></title><content>" + enml + "</en-note>]]></content></note>\r\n"
            "</en-export>\r\n");

  // xmllint and jq read them too, where they are installed.
  if (std::system("command -v xmllint >/dev/null") == 0) {
    // The / binds tighter than the +, so the file's path is complete before it is joined to the
    // command. --nonet keeps xmllint from fetching the DTDs that the file names.
    EXPECT_EQ(std::system(("xmllint --noout --nonet " + dir / "out.enex").c_str()), 0);
  }

  // JSON has an escape for the control byte that XML had to replace, so this format keeps the text
  // without loss. The CR LF pairs inside the text are escaped too, which keeps a note on one line.
  run = Run({"-q", "--json", "--eol=crlf", "notes.lmn", "out"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);
  // JSON Lines end in LF whatever --eol says.
  EXPECT_EQ(ReadFile(dir / "out.jsonl"),
            "{\"note\":1,\"title\":\"Caf\xc3\xa9 & <b>\",\"text\":\"one\\r\\n\\r\\n]]> \\\"two\\\"\\u0001\"}\n"
            "{\"note\":2,\"title\":\"\",\"text\":\"\"}\n");

  if (std::system("command -v jq >/dev/null") == 0) {
    EXPECT_EQ(std::system(("jq -c . " + dir / "out.jsonl" + " >/dev/null").c_str()), 0);
  }

  // A named set instead of CP1252, and an OUTPUT with an extension of its own.
  run = Run({"-q", "--json", "--charset=ISO-8859-7", "notes.lmn", "greek.txt"});
  EXPECT_EQ(run.status, 0);
  // 31 bytes reach through the closing quote of the title: 10 for the number, 8 for the key
  // "title" with its colon, and 13 for the quoted title, in which iota counts as two.
  EXPECT_EQ(ReadFile(dir / "greek.txt").substr(0, 31), "{\"note\":1,\"title\":\"Caf\xce\xb9 & <b>\"");
  // The name has an extension already, so none is added.
  EXPECT_FALSE(PathExists(dir / "greek.txt.jsonl"));
}

TEST_P(Export, SplitAsksOnlyForTheInputAndTakesStandardInput) {
  const NoteFixture note{"One", "1", 0, {}};
  Input("a.lmn", OneNoteFile(note));
  // --split names the directory, so the input prompt is the only one, and the typed "a" is
  // completed to a.lmn.
  ProgramRun run = Run({"--split=asked"}, "a\n");
  EXPECT_EQ(run.out, Intro + InputPrompt + Converted(1) + Closing);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "asked/One.txt"), Body("1"));

  // Run feeds its second argument to standard input, so here it carries the archive itself and not
  // an answer to a prompt.
  run = Run({"-q", "--split=piped", "-"}, OneNoteFile(note));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "piped/One.txt"), Body("1"));
  EXPECT_EQ(ReadFile(dir / "piped/index.tsv"), "1\tOne.txt\tOne\t1\n");
}

TEST_P(Export, NamesDifferingInCaseOnACaseInsensitiveFileSystem) {
  // problem is empty when the file system is there to use; otherwise it holds the reason, which
  // becomes the message of the skipped test.
  const FatMount fat(dir);
  if (!fat.problem.empty()) GTEST_SKIP() << fat.problem;
  const std::vector<NoteFixture> notes = {{"Ideas", "one", 0, {}}, {"IDEAS", "two", 0, {}}, {"ideas", "three", 0, {}}};
  Input("notes.lmn", NotesFileBytes(20, notes));
  ASSERT_EQ(mkdir((fat.point + "/out").c_str(), 0777), 0);
  WriteFile(fat.point + "/out/IDEAS.TXT", "mine");
  const ProgramRun run = Run({"--split=fat/out", "notes.lmn"});
  EXPECT_EQ(run.out, Intro + Converted(3) + Closing);
  EXPECT_EQ(run.status, 0);
  // IDEAS.TXT also takes the name Ideas.txt here, so the first note gets (2). For the second, both
  // IDEAS.txt and IDEAS (2).txt are then taken, which leaves (3), and the third note goes on to
  // (4). A comparison of names byte by byte would find none of these clashes.
  EXPECT_EQ(DirectoryEntries(fat.point + "/out"),
            (std::set<std::string>{"IDEAS.TXT", "Ideas (2).txt", "IDEAS (3).txt", "ideas (4).txt", "index.tsv"}));
  EXPECT_EQ(ReadFile(fat.point + "/out/IDEAS.TXT"), "mine");
  EXPECT_EQ(ReadFile(fat.point + "/out/IDEAS (3).txt"), Body("two"));
  EXPECT_EQ(ReadFile(fat.point + "/out/ideas (4).txt"), Body("three"));
}

TEST_P(Export, NamesThatAFatFileSystemCannotHold) {
  const FatMount fat(dir);
  if (!fat.problem.empty()) GTEST_SKIP() << fat.problem;
  // FAT refuses ":" in a name; a driver without Unicode names (the FUSE one,
  // the kernel's with an ASCII character set) refuses "é" as well.
  const std::vector<NoteFixture> notes = {{"Caf\xe9: menu", "one", 0, {}}, {"Plain", "two", 0, {}}};
  Input("notes.lmn", NotesFileBytes(20, notes));
  const ProgramRun run = Run({"-u", "--split=fat/out", "notes.lmn"});
  EXPECT_EQ(run.out, Intro + Converted(2) + Closing);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  const std::set<std::string> entries = DirectoryEntries(fat.point + "/out");
  const std::string unicode = "Caf\xc3\xa9_ menu.txt";
  // The driver decides which name is right: the accented letter kept, or replaced by an underscore
  // like the colon beside it, which gives two in a row. Any third name fails in the comparison of
  // the entries.
  const std::string name = entries.count(unicode) != 0 ? unicode : "Caf__ menu.txt";
  EXPECT_EQ(entries, (std::set<std::string>{name, "Plain.txt", "index.tsv"}));
  EXPECT_EQ(ReadFile(fat.point + "/out/" + name), Body("one"));
  // The title in the index keeps the accented letter and the colon, whatever the file system made
  // of the name.
  EXPECT_EQ(ReadFile(fat.point + "/out/index.tsv"),
            IndexLines({"1\t" + name + "\tCaf\xc3\xa9: menu\t3", "2\tPlain.txt\tPlain\t3"}));
}

TEST_P(Export, DamagedArchiveKeepsTheNotesBeforeTheDamage) {
  const std::vector<NoteFixture> notes = {{"First", "one", 0, {}}, {"Second", "two", 0, {}}, {"Third", "three", 0, {}}};
  std::string bytes = NotesFileBytes(20, notes);
  // Removes the last byte of the third text: its header declares 5 bytes and 4 are there.
  bytes.pop_back();
  Input("cut.lmn", bytes);
  const ProgramRun run = Run({"--split=out", "cut.lmn"});
  EXPECT_EQ(run.out, Intro + "...Error reading input file.\n" + Closing);
  // The byte reported is where the file ends, so it equals the size after the cut.
  EXPECT_EQ(run.err, GetParam().name + ": cut.lmn: cut short in note 3 at byte " + std::to_string(bytes.size()) + "\n");
  EXPECT_EQ(run.status, 2);
  // The third note was begun, as its dot shows, but it leaves no file and no index line. Without
  // --salvage only complete notes are exported.
  EXPECT_EQ(DirectoryEntries(dir / "out"), (std::set<std::string>{"First.txt", "Second.txt", "index.tsv"}));
  EXPECT_EQ(ReadFile(dir / "out/Second.txt"), Body("two"));
  EXPECT_EQ(ReadFile(dir / "out/index.tsv"), IndexLines({"1\tFirst.txt\tFirst\t3", "2\tSecond.txt\tSecond\t3"}));
}

// Salvaged into files: a damaged note's file starts with its mark, the
// bytes that are no note are only in the report, and the run ends as a
// salvage does.
TEST_P(Export, SalvagedArchiveMarksItsDamagedNotes) {
  const std::vector<NoteFixture> notes = {{"First", "one", 0, {}}, {"Second", "two", 0, {}}, {"Third", "three", 0, {}}};
  std::string bytes = NotesFileBytes(20, notes);
  bytes.pop_back();
  Input("cut.lmn", bytes);
  // Counted back from the end of the file: behind the start of note 3 lie its header and the 4
  // bytes left of its text.
  const std::string offset = std::to_string(bytes.size() - NoteHeaderSize - 4);
  const std::string reason = "note 3 at offset " + offset + ": cut short inside its text: 4 of 5 bytes present";
  for (const bool markdown : {false, true}) {
    const std::string out = markdown ? "md" : "out";
    std::vector<std::string> arguments = {"--salvage", "--split=" + out, "cut.lmn"};
    if (markdown) arguments.push_back("--markdown");
    const ProgramRun run = Run(arguments);
    // The first count includes the damaged note, 2 + 1 = 3. The status is 2 all the same, although
    // something was written for all three.
    EXPECT_EQ(run.out, Intro + Converted(3) + "2 of them whole and 1 damaged; 0 bytes could not be read as notes.\n" +
                           Closing);
    EXPECT_EQ(run.err, GetParam().name + ": cut.lmn: " + reason + "\n");
    EXPECT_EQ(run.status, 2);
    const std::string extension = markdown ? ".md" : ".txt";
    const std::string mark = "[damaged note 3: cut short inside its text: 4 of 5 bytes present]";
    if (markdown) {
      // The mark appears twice: unchanged in the front matter, and as the first line of the body
      // with its square brackets escaped for Markdown. substr drops the closing bracket so that
      // its escaped form can follow, and the backslash after that is a hard line break before the
      // text.
      EXPECT_EQ(ReadFile(dir / (out + "/Third" + extension)),
                "---\r\ntitle: \"Third\"\r\nnote: 3\r\narchive: \"cut.lmn\"\r\ndamage: \"" + mark +
                    "\"\r\n---\r\n# Third\r\n\r\n\\" + mark.substr(0, mark.size() - 1) + "\\]\\\r\nthre\r\n");
    } else {
      EXPECT_EQ(ReadFile(dir / (out + "/Third" + extension)), mark + "\r\n" + Body("thre"));
    }
    // The damaged note is listed with 4, the bytes present, and not with the 5 that its header
    // declares.
    EXPECT_EQ(ReadFile(dir / (out + "/index.tsv")),
              IndexLines({"1\tFirst" + extension + "\tFirst\t3", "2\tSecond" + extension + "\tSecond\t3",
                     "3\tThird" + extension + "\tThird\t4"}));
  }
}

TEST_P(Export, AnArchiveWithoutNotesLeavesNoDirectoryBehind) {
  Input("junk.lmn", "not a notes file at all");
  Input("empty.lmn", NotesFileHeaderBytes(20));
  // The directory did not exist before this run, and with no note written it must not exist after
  // it.
  ProgramRun run = Run({"--split=out", "junk.lmn"});
  EXPECT_EQ(run.out, Intro + "Input file junk.lmn isn't an LMN file or has been damaged.\n" + Closing);
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(PathExists(dir / "out"));

  // Of many archives none put a file into the directory made for them.
  for (const std::string option : {"--split=many", "--output-dir=many"}) {
    // The 2 comes from junk.lmn. empty.lmn alone gives 0, as the last run of this test shows.
    run = Run({"-q", option, "junk.lmn", "empty.lmn"});
    EXPECT_EQ(run.out, "Input file junk.lmn isn't an LMN file or has been damaged.\n"
                       "The input file empty.lmn contains no notes.\n") << option;
    EXPECT_EQ(run.status, 2) << option;
    EXPECT_FALSE(PathExists(dir / "many")) << option;
  }

  MakeDirectory("kept");
  run = Run({"--split=kept", "empty.lmn"});
  EXPECT_EQ(run.out, Intro + "The input file empty.lmn contains no notes.\n" + Closing);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(PathExists(dir / "kept")) << "a directory that was there stays";
  EXPECT_TRUE(DirectoryEntries(dir / "kept").empty());
}

TEST_P(Export, DirectoryThatCannotBeUsedIsRefused) {
  Input("notes.lmn", OneNoteFile({"A", "b", 0, {}}));
  WriteFile(dir / "file", "mine");
  // Other tests rely on the directory being made when its parent is there. In the second pair the
  // parent itself is absent: the run fails, and "missing" must not appear either.
  for (const auto& [given, reason] : {std::pair<std::string, std::string>{"file", "Not a directory"},
                                       {"missing/out", "No such file or directory"}}) {
    for (const std::string option : {"--split=", "--output-dir="}) {
      const ProgramRun run = Run({option + given, "notes.lmn"});
      EXPECT_EQ(run.out, Intro + "Unable to open output file.\n") << option << given;
      EXPECT_EQ(run.err, GetParam().name + ": " + given + ": " + reason + "\n");
      EXPECT_EQ(run.status, 1) << option << given;
    }
  }
  EXPECT_EQ(ReadFile(dir / "file"), "mine");
  EXPECT_FALSE(PathExists(dir / "missing"));
}

TEST_P(Export, OutputDirectoryTakesManyArchives) {
  const std::vector<NoteFixture> first = {{"One", "1", 0, {}}, {"Two", "2", 0, {}}};
  const std::vector<NoteFixture> second = {{"Other", "x", 0, {}}};
  Input("a.lmn", NotesFileBytes(20, first));
  Input("b.lmn", "not a notes file");
  MakeDirectory("sub");
  Input("sub/a.lmn", NotesFileBytes(15, second));
  Input("sub/c.notes.lmn", NotesFileBytes(15, second));

  // The archives stand for five outcomes: converted, rejected for its content, converted under a
  // numbered name, not found, and a name with a second full stop, from which only .lmn is taken
  // off.
  const ProgramRun run = Run({"--output-dir=out", "a", "b.lmn", "sub/a.lmn", "missing", "sub/c.notes.lmn"});
  // missing.lmn has no "Converting" line, because it is looked for before an output is announced.
  // The total counts it among the rejected, like b.lmn.
  EXPECT_EQ(run.out, Intro +
                         "Converting a.lmn to out/a.txt\n" + Converted(2) +
                         "\n"
                         "Converting b.lmn to out/b.txt\n"
                         "Input file b.lmn isn't an LMN file or has been damaged.\n"
                         "\n"
                         "Converting sub/a.lmn to out/a (2).txt\n" +
                         Converted(1) +
                         "\n"
                         "Input file \"missing.lmn\" couldn't be found.\n"
                         "\n"
                         "Converting sub/c.notes.lmn to out/c.notes.txt\n" +
                         Converted(1) + Closing + "\n3 archives converted, 2 rejected.\n");
  const std::string& name = GetParam().name;
  EXPECT_EQ(run.err, name + ": b.lmn: not a notes file\n" + name +
                         ": sub/a.lmn: out/a.txt is the output of a.lmn, so this archive goes to out/a (2).txt\n" +
                         name + ": missing.lmn: No such file or directory\n");
  // The higher status wins over the whole run: the 2 of b.lmn stays, although the archive not
  // found after it would give 1 by itself.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(DirectoryEntries(dir / "out"), (std::set<std::string>{"a.txt", "a (2).txt", "c.notes.txt"}));
  EXPECT_EQ(ReadFile(dir / "out/a.txt"), Block(first[0]) + Block(first[1]));
  EXPECT_EQ(ReadFile(dir / "out/a (2).txt"), Block(second[0]));
  EXPECT_EQ(ReadFile(dir / "out/c.notes.txt"), Block(second[0]));

  // A third archive of the name takes the next number; the formats their extensions.
  MakeDirectory("sub/b");
  Input("sub/b/a.lmn", NotesFileBytes(15, second));
  // The clash is with outputs of this same run: sub/b/a.lmn finds both a.enex and a (2).enex taken
  // and gets (3). Numbering is no failure, so the status is 0.
  const ProgramRun formats = Run({"-q", "--enex", "--output-dir=enex", "a", "sub/a.lmn", "sub/b/a.lmn"});
  EXPECT_EQ(formats.status, 0) << formats.err;
  EXPECT_EQ(DirectoryEntries(dir / "enex"), (std::set<std::string>{"a.enex", "a (2).enex", "a (3).enex"}));
  EXPECT_EQ(formats.err, name + ": sub/a.lmn: enex/a.enex is the output of a.lmn, so this archive goes to enex/a (2).enex\n" +
                             name + ": sub/b/a.lmn: enex/a.enex is the output of a.lmn, so this archive goes to enex/a (3).enex\n");
}

// An output that is another archive of the run (a.lmn's a.txt, where a.txt is
// a damaged archive named too) is never replaced, even with -y, in either
// order, one at a time or in jobs: it is numbered as a name taken.
TEST_P(Export, AnOutputIsNeverAnotherArchiveOfTheRun) {
  const NoteFixture note{"One", "1", 0, {}};
  // A header of zeros with the real note behind it: a.txt is named as an archive, yet could not be
  // converted.
  const std::string damaged = std::string(NotesFileHeaderSize, '\0') + OneNoteFile(note).substr(NotesFileHeaderSize);
  Input("a.lmn", OneNoteFile(note));
  Input("a.txt", damaged);
  const std::string& name = GetParam().name;
  // Two rules meet here. The output of a.lmn would be a.txt, another archive of the run, so it
  // gets a number. The output of a.txt would be a.txt itself, and that is refused without a
  // number, so its damaged content is never reported.
  const std::string numbered = name + ": a.lmn: ./a.txt is the archive a.txt of this run, so this archive goes to ./a (2).txt\n";
  const std::string refused = name + ": ./a.txt: is the input file\n";
  const std::string refusal = "Output file \"./a.txt\" is the input file.\n";
  const std::vector<std::vector<std::string>> runs = {
      {"-qy", "--output-dir=.", "a.lmn", "a.txt"},
      {"-qy", "--output-dir=.", "a.txt", "a.lmn"},
      {"-qy", "-j", "2", "--output-dir=.", "a.lmn", "a.txt"},
      {"-qy", "-j", "2", "--output-dir=.", "a.txt", "a.lmn"},
  };
  for (const std::vector<std::string>& arguments : runs) {
    SCOPED_TRACE(arguments[1] + " " + arguments[arguments.size() - 2]);
    // In all four vectors the first archive is the last argument but one. It fixes the order of
    // the two messages, which has to hold with two jobs as well.
    const bool lmnFirst = arguments[arguments.size() - 2] == "a.lmn";
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.out, refusal);
    EXPECT_EQ(run.err, lmnFirst ? numbered + refused : refused + numbered);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(dir / "a.txt"), damaged);
    EXPECT_EQ(ReadFile(dir / "a (2).txt"), Block(note));
    // Left in place, the file could pass for the output of the next round, or lead that round to
    // another number.
    ASSERT_EQ(unlink((dir / "a (2).txt").c_str()), 0);
  }
}

// An archive that gave some of its notes before its damage is counted apart
// from those converted whole and those of which nothing was written.
TEST_P(Export, ManyArchivesCountTheDamagedApart) {
  const std::vector<NoteFixture> notes = {{"One", "1", 0, {}}, {"Two", "22222", 0, {}}};
  const std::string bytes = NotesFileBytes(20, notes);
  Input("good.lmn", bytes);
  // Two of the five bytes of the second text go, so one note is whole and cut.lmn counts as
  // damaged. 100 bytes end inside the first note's header, so first.lmn yields nothing, keeps no
  // output file and counts as rejected.
  Input("cut.lmn", bytes.substr(0, bytes.size() - 2));
  Input("first.lmn", bytes.substr(0, 100));
  const ProgramRun run = Run({"--output-dir=out", "good.lmn", "cut.lmn", "first.lmn"});
  EXPECT_EQ(run.out, Intro + "Converting good.lmn to out/good.txt\n" + Converted(2) +
                         "\nConverting cut.lmn to out/cut.txt\n..Error reading input file.\n"
                         "\nConverting first.lmn to out/first.txt\n.Error reading input file.\n" +
                         Closing + "\n1 archive converted, 1 damaged, 1 rejected.\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(DirectoryEntries(dir / "out"), (std::set<std::string>{"good.txt", "cut.txt"}));
  EXPECT_EQ(ReadFile(dir / "out/cut.txt"), Block(notes[0]));
}

TEST_P(Export, SplitTakesManyArchivesIntoADirectoryEach) {
  Input("a.lmn", OneNoteFile({"One", "1", 0, {}}));
  MakeDirectory("sub");
  Input("sub/a.lmn", OneNoteFile({"Two", "2", 0, {}}));
  Input("b.lmn", OneNoteFile({"Three", "3", 0, {}}));
  // Where --output-dir gives the second a.lmn a number, --split refuses it, because parts/a
  // already belongs to the first. b.lmn is converted all the same.
  const ProgramRun run = Run({"--split=parts", "a.lmn", "sub/a.lmn", "b.lmn"});
  EXPECT_EQ(run.out, Intro + "Converting a.lmn to parts/a/\n" + Converted(1) +
                         "\n"
                         "Converting sub/a.lmn to parts/a/\n"
                         "Output directory \"parts/a\" is also the output of a.lmn.\n"
                         "\n"
                         "Converting b.lmn to parts/b/\n" +
                         Converted(1) + Closing + "\n2 archives converted, 1 rejected.\n");
  // The refused archive was not found damaged, only its folder was taken, so the status is 1 and
  // not 2.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(DirectoryEntries(dir / "parts"), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(ReadFile(dir / "parts/a/One.txt"), Body("1"));
  EXPECT_EQ(ReadFile(dir / "parts/b/Three.txt"), Body("3"));
  EXPECT_EQ(ReadFile(dir / "parts/b/index.tsv"), "1\tThree.txt\tThree\t1\n");

  // Run again, each archive's folder holds its earlier export: refused, nothing written.
  const ProgramRun again = Run({"-q", "--split=parts", "a.lmn", "b.lmn"});
  EXPECT_EQ(again.out, "Output directory \"parts/a\" holds an earlier export (its index.tsv); split into a new folder.\n"
                       "Output directory \"parts/b\" holds an earlier export (its index.tsv); split into a new folder.\n");
  const std::string& name = GetParam().name;
  EXPECT_EQ(again.err, name + ": parts/a: holds an earlier export (index.tsv), not written into; choose a new folder\n" +
                           name + ": parts/b: holds an earlier export (index.tsv), not written into; choose a new folder\n");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(DirectoryEntries(dir / "parts/a"), (std::set<std::string>{"One.txt", "index.tsv"}));
  EXPECT_EQ(DirectoryEntries(dir / "parts/b"), (std::set<std::string>{"Three.txt", "index.tsv"}));
}

TEST_P(Export, AnArchivesDirectoryIsNeverASymbolicLink) {
  Input("a.lmn", OneNoteFile({"One", "1", 0, {}}));
  Input("b.lmn", OneNoteFile({"Two", "2", 0, {}}));
  MakeDirectory("parts");
  MakeDirectory("elsewhere");
  // The target is resolved from parts, where the link lies, so it leads to the "elsewhere" beside
  // it.
  ASSERT_EQ(symlink("../elsewhere", (dir / "parts/a").c_str()), 0);
  const ProgramRun run = Run({"-q", "--split=parts", "a.lmn", "b.lmn"});
  // The link leads to a directory that could be used, so a check that follows links would accept
  // it. The message names only a.lmn's folder; b.lmn is converted after it.
  EXPECT_EQ(run.out, "Unable to open output file.\n");
  EXPECT_EQ(run.err, GetParam().name + ": parts/a: Not a directory\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(DirectoryEntries(dir / "elsewhere").empty());
  EXPECT_EQ(ReadFile(dir / "parts/b/Two.txt"), Body("2"));
}

TEST_P(Export, ArchivesNamedWithFullStopsStayInTheDirectory) {
  // Without its extension "..lmn" would name the directory itself, "...lmn" its parent.
  Input("..lmn", OneNoteFile({"One", "1", 0, {}}));
  Input("...lmn", OneNoteFile({"Two", "2", 0, {}}));
  // The names are kept whole instead: as folders they stay as they are, and as files they get .txt
  // behind them.
  const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
      {"--split=out", {"..lmn", "...lmn"}},
      {"--output-dir=out", {"..lmn.txt", "...lmn.txt"}},
  };
  for (const auto& [option, outputs] : cases) {
    const ProgramRun run = Run({"-q", option, "..lmn", "...lmn"});
    EXPECT_EQ(run.out, "") << option;
    EXPECT_EQ(run.status, 0) << option;
    EXPECT_EQ(DirectoryEntries(dir / "out"), outputs) << option;
    // The parent is listed as well, because that is where an output named by two full stops would
    // land.
    EXPECT_EQ(DirectoryEntries(dir.path), (std::set<std::string>{"..lmn", "...lmn", "out"})) << option;
    // The next round and the run after the loop need a directory without earlier outputs; an
    // index.tsv or an existing file would change their result.
    std::filesystem::remove_all(dir / "out");
  }
  EXPECT_EQ(Run({"--split=out", "...lmn"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "out/Two.txt"), Body("2")) << "a single archive's notes go into the directory itself";
}

TEST_P(Export, ExistingOutputsOfManyArchives) {
  const NoteFixture note{"One", "1", 0, {}};
  Input("a.lmn", OneNoteFile(note));
  Input("b.lmn", OneNoteFile(note));
  MakeDirectory("out");
  WriteFile(dir / "out/a.txt", "old a");
  WriteFile(dir / "out/b.txt", "old b");

  // Each archive has its own question: no for a, yes for b.
  ProgramRun run = Run({"--output-dir=out", "a.lmn", "b.lmn"}, "n\ny\n");
  // The n ends a.lmn alone, and the next line of input answers for b.lmn. No "Converted" text
  // follows a refusal, only the break after the question and the empty line between archives.
  EXPECT_EQ(run.out, Intro + "Converting a.lmn to out/a.txt\n" + "Output file \"out/a.txt\" exists.  OK to replace?\n" +
                         "\n\nConverting b.lmn to out/b.txt\n" + "Output file \"out/b.txt\" exists.  OK to replace?\n" +
                         "\n" + Converted(1) + Closing + "\n1 archive converted, 1 rejected.\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(dir / "out/a.txt"), "old a");
  EXPECT_EQ(ReadFile(dir / "out/b.txt"), Block(note));

  // The run above has replaced b.txt, so it is set back before the run that must not touch it.
  WriteFile(dir / "out/b.txt", "old b");
  // With -n the message lacks the question, and the status is 1 as after a typed no.
  run = Run({"-n", "--output-dir=out", "a.lmn", "b.lmn"});
  EXPECT_EQ(run.out, Intro + "Converting a.lmn to out/a.txt\nOutput file \"out/a.txt\" exists.\n\n" +
                         "Converting b.lmn to out/b.txt\nOutput file \"out/b.txt\" exists.\n" + Closing +
                         "\n0 archives converted, 2 rejected.\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(dir / "out/b.txt"), "old b");

  // -y agrees to both replacements, and -q leaves nothing to print.
  run = Run({"-qy", "--output-dir=out", "a.lmn", "b.lmn"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "out/a.txt"), Block(note));
  EXPECT_EQ(ReadFile(dir / "out/b.txt"), Block(note));
}

// Anyone who may write into a shared DIR could put a link there to have
// another of the user's files replaced, or a FIFO to hang the run or read
// the notes: an output that is a symbolic link, a file with other hard links
// or no regular file is refused, and the rest go on.
TEST_P(Export, ALinkPlantedInTheOutputFolderIsNotFollowed) {
  const NoteFixture note{"One", "1", 0, {}};
  // three.lmn comes last, so its output shows that the run goes on after three refusals.
  for (const char* name : {"one.lmn", "two.lmn", "four.lmn", "three.lmn"}) Input(name, OneNoteFile(note));
  MakeDirectory("od");
  WriteFile(dir / "victim", "VICTIM");
  WriteFile(dir / "victim2", "VICTIM 2");
  ASSERT_EQ(symlink("../victim", (dir / "od/one.txt").c_str()), 0);
  ASSERT_EQ(link((dir / "victim2").c_str(), (dir / "od/two.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "od/four.txt").c_str(), 0666), 0);
  // Once with -y and once with typed answers, since neither kind of consent may lift a refusal.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-qy", "--output-dir=od", "one.lmn", "two.lmn", "four.lmn", "three.lmn"},
                                             {"--output-dir=od", "one.lmn", "two.lmn", "four.lmn", "three.lmn"}}) {
    const bool quiet = arguments[0] == "-qy";
    SCOPED_TRACE(arguments[0]);
    // The first round leaves three.txt behind, which in the second would bring up a question and
    // change the transcript. Before the first round there is nothing to remove, and that failure
    // does not matter.
    std::remove((dir / "od/three.txt").c_str());
    const ProgramRun run = Run(arguments, "y\ny\ny\ny\n");
    const std::string refused = "Output file \"od/one.txt\" is a symbolic link.\n";
    const std::string linked = "Output file \"od/two.txt\" has more than one hard link.\n";
    const std::string fifo = "Output file \"od/four.txt\" is not a regular file.\n";
    EXPECT_EQ(run.out, quiet ? refused + linked + fifo
                             : Intro + "Converting one.lmn to od/one.txt\n" + refused + "\nConverting two.lmn to od/two.txt\n" +
                                   linked + "\nConverting four.lmn to od/four.txt\n" + fifo +
                                   "\nConverting three.lmn to od/three.txt\n" + Converted(1) + Closing +
                                   "\n1 archive converted, 3 rejected.\n");
    const std::string& program = GetParam().name;
    EXPECT_EQ(run.err, program + ": od/one.txt: is a symbolic link, not followed\n" + program +
                           ": od/two.txt: has more than one hard link\n" + program +
                           ": od/four.txt: is not a regular file, not written\n");
    EXPECT_EQ(run.status, 1);
    // The link's target and the file with two names keep their content: writing or truncating
    // through either entry would show here.
    EXPECT_EQ(ReadFile(dir / "victim"), "VICTIM");
    EXPECT_EQ(ReadFile(dir / "victim2"), "VICTIM 2");
    EXPECT_EQ(ReadFile(dir / "od/three.txt"), Block(note));
    // The refused entries have to stay in place too; the run removes none of them to make room.
    EXPECT_EQ(DirectoryEntries(dir / "od"), (std::set<std::string>{"one.txt", "two.txt", "four.txt", "three.txt"}));
  }
}

// DIR is opened once: moved away and replaced by a link while the run waits
// on a FIFO, it still receives every output.
TEST_P(Export, TheOutputFolderIsOpenedOnce) {
  const NoteFixture note{"One", "1", 0, {}};
  const std::string bytes = OneNoteFile(note);
  Input("b.lmn", bytes);
  // Reading this archive makes the run wait for the writer below, which gives the test time to
  // exchange the directory. Made without Input, it is left out of the comparison at TearDown,
  // where reading a FIFO would block.
  ASSERT_EQ(mkfifo((dir / "fifo.lmn").c_str(), 0600), 0);
  for (const std::string option : {"--output-dir=od", "--split=od"}) {
    SCOPED_TRACE(option);
    std::filesystem::remove_all(dir / "od");
    std::filesystem::remove_all(dir / "moved");
    std::filesystem::remove_all(dir / "elsewhere");
    MakeDirectory("od");
    MakeDirectory("elsewhere");
    ProgramRun run;
    // Run returns only when the program has ended, so it needs a thread of its own while this one
    // plays the writer. run may be read only after the join.
    std::thread running([&] { run = Run({"-q", option, "fifo.lmn", "b.lmn"}); });
    // The open returns once the run has opened the FIFO, DIR open already.
    const int fifo = open((dir / "fifo.lmn").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(rename((dir / "od").c_str(), (dir / "moved").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere", (dir / "od").c_str()), 0);
    // The archive's bytes go in after the exchange, so neither archive can be written out before
    // "od" leads elsewhere.
    ASSERT_EQ(write(fifo, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing gives the program its end of file. Kept open, the FIFO would leave it waiting, and
    // join would not return.
    close(fifo);
    running.join();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Had the outputs been opened by path, they would be here. They are found under the old
    // directory's new name instead, b's as well, though it was converted entirely after the
    // exchange.
    EXPECT_EQ(DirectoryEntries(dir / "elsewhere"), std::set<std::string>{});
    if (option == "--split=od") {
      EXPECT_EQ(DirectoryEntries(dir / "moved"), (std::set<std::string>{"fifo", "b"}));
      EXPECT_EQ(ReadFile(dir / "moved/b/One.txt"), Body(note.text));
    } else {
      EXPECT_EQ(DirectoryEntries(dir / "moved"), (std::set<std::string>{"fifo.txt", "b.txt"}));
      EXPECT_EQ(ReadFile(dir / "moved/b.txt"), Block(note));
    }
    // This removes the link itself and not the directory it leads to, so the next round can make
    // "od" anew.
    std::remove((dir / "od").c_str());
  }
}

TEST_P(Export, UsageErrors) {
  Input("a.lmn", OneNoteFile({"One", "1", 0, {}}));
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--markdown", "a.lmn", "out"}, "option '--markdown' needs '--split'"},
      {{"--split=s", "--output-dir=o", "a.lmn"}, "options '--split' and '--output-dir' exclude each other"},
      {{"--output-dir=o"}, "option '--output-dir' needs the names of the archives"},
      {{"--output-dir=o", "a.lmn", "-"}, "standard input can't be one of several archives"},
      {{"--split="}, "option '--split' needs a directory name"},
      // A salvage marks what it lost in one output; listings and checks write no file.
      {{"--list", "--split=s", "a.lmn"}, "option '--list' writes no files: not with '--split'"},
      {{"--check", "--output-dir=o", "a.lmn"}, "option '--check' writes no files: not with '--output-dir'"},
  };
  ExpectUsageErrors(GetParam().name, cases);
  // The refusals come from the arguments alone, before anything is made: no folder for "s" or "o"
  // may be left.
  EXPECT_EQ(DirectoryEntries(dir.path), (std::set<std::string>{"a.lmn"}));
}

// GoogleTest joins tests and instantiations when the test program starts, so this may stand behind
// the tests it applies to.
INSTANTIATE_TEST_SUITE_P(BothPrograms, Export, testing::ValuesIn(ConverterPrograms),
                         [](const testing::TestParamInfo<ConverterProgram>& info) { return info.param.name; });
