// --list, --check and --salvage, both programs run as processes on the
// bundled samples: standard output, standard error, the exit status and the
// output bytes compared exactly, the expectations worked out from the notes
// and their places in the file.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "tests/end_to_end.h"
#include "charset/charset.h"
#include "notesfile/notes_format.h"
#include "testkit/damaged_files.h"

namespace {

class Salvage : public ProgramTest, public testing::WithParamInterface<ConverterProgram> {
 protected:
  Salvage() : ProgramTest(GetParam().path) {}

  std::string Block(const std::string& title, const std::string& text) const {
    return GetParam().block(title, std::string_view(text).substr(0, text.find('\0')));
  }

  // The program's name as it heads its lines on standard error.
  std::string Program() const { return GetParam().name; }
};

const LaidOutFile& Intact() {
  static const LaidOutFile file = LayOutNotesFile(SampleVersion, SampleNotes());
  return file;
}

// Where the damaged sample's notes lie in the original, before the damage.
const LaidOutFile& Original() {
  static const LaidOutFile file = DamagedSampleOriginal();
  return file;
}

std::string Places(std::int64_t value) { return std::to_string(value); }

// The damage report of examples/damaged.lmn: the second note's length 2000
// too large runs into the third; the sixth's header is text, so its bytes up
// to the seventh are skipped; the file ends 60 bytes into the last text.
std::vector<std::string> DamagedReport() {
  const auto& places = Original().places;
  const std::int64_t letterLength = places[1].end - places[1].textStart;
  return {
      "note 2 at offset " + Places(places[1].offset) + ": its text runs into the next note: " +
          Places(letterLength) + " of " + Places(letterLength + 2000) + " bytes kept",
      "bytes " + Places(places[5].offset) + " to " + Places(places[6].offset - 1) + " could not be read as notes",
      "note 9 at offset " + Places(places[9].offset) + ": cut short inside its text: 60 of " +
          Places(places[9].end - places[9].textStart) + " bytes present",
  };
}

std::string Lines(const std::vector<std::string>& lines, const std::string& prefix = "") {
  std::string text;
  for (const std::string& line : lines) text += prefix + line + "\n";
  return text;
}

// Which bytes read as text: 32 to 126, and with -u the letters of CP1252.
bool Cp1252Letter(unsigned char byte) {
  switch (byte) {
    case 0x83: case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F:
    case 0xAA: case 0xB5: case 0xBA:
      return true;
    default:
      return byte >= 0xC0 && byte != 0xD7 && byte != 0xF7;
  }
}

// The readable runs of bytes [from, to) of file as the salvage output shows
// them after the mark of those skipped bytes (before the output's set is
// applied): each stretch of at least 16 bytes of text and CR LF pairs,
// between the lines that say where it starts and ends.
std::string ReadableRuns(const std::string& file, std::int64_t from, std::int64_t to, bool withLetters) {
  return ReferenceReadableRuns(file, from, to, withLetters ? Cp1252Letter : nullptr);
}

std::string ListingRow(std::size_t number, const NotePlace& place, std::size_t shown, const std::string& title) {
  return std::to_string(number) + "\t" + Places(place.offset) + "\t" + Places(place.end - place.textStart) + "\t" +
         std::to_string(place.note.extraBlocks) + "\t" + std::to_string(shown) + "\t" + title;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothPrograms, Salvage, testing::ValuesIn(ConverterPrograms),
                         [](const testing::TestParamInfo<ConverterProgram>& info) { return info.param.name; });

TEST_P(Salvage, CheckSaysIntactOrReportsTheDamage) {
  Input("notes.lmn", Intact().bytes);
  Input("damaged.lmn", DamagedSample().bytes);
  ProgramRun run = Run({"--check", "notes"});
  EXPECT_EQ(run.out, "notes.lmn: 12 notes, intact\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  run = Run({"--check", "damaged.lmn"});
  EXPECT_EQ(run.out, Lines(DamagedReport(), "damaged.lmn: "));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 2);
  // For scripts: only the exit status.
  run = Run({"-q", "--check", "damaged.lmn"});
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(run.status, 2);
  run = Run({"--check", "-q", "notes.lmn"});
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2) << "a file was written";
}

TEST_P(Salvage, ListShowsEveryNoteThenTheDamage) {
  Input("notes.lmn", Intact().bytes);
  Input("damaged.lmn", DamagedSample().bytes);
  std::string expected = "note\toffset\tlength\tblocks\tshown\ttitle\n";
  for (std::size_t index = 0; index < Intact().places.size(); ++index) {
    const NotePlace& place = Intact().places[index];
    expected += ListingRow(index + 1, place, place.note.text.size(), place.note.title) + "\n";
  }
  ProgramRun run = Run({"--list", "notes.lmn"});
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);

  // The notes found: all but the sixth, whose header is gone; the second and
  // the last keep the text bytes before the next note or the end.
  const auto& places = Original().places;
  expected = "note\toffset\tlength\tblocks\tshown\ttitle\n";
  std::size_t number = 0;
  for (std::size_t index = 0; index < places.size(); ++index) {
    if (index == 5) continue;
    NotePlace place = places[index];
    std::size_t shown = place.note.text.size();
    if (index == 1) place.end += 2000;
    if (index == 9) shown = 60;
    expected += ListingRow(++number, place, shown, place.note.title) + "\n";
  }
  run = Run({"--list", "damaged.lmn"});
  EXPECT_EQ(run.out, expected + Lines(DamagedReport()));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 2);
}

// A JSON listing stays one object per line when the report follows it.
TEST_P(Salvage, JsonListingOfADamagedFileIsOneObjectPerLine) {
  Input("damaged.lmn", DamagedSample().bytes);
  const ProgramRun run = Run({"--list", "--json", "damaged.lmn"});
  EXPECT_EQ(run.status, 2);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < run.out.size();) {
    const std::size_t end = run.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << run.out;
    lines.push_back(run.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 12u) << run.out;  // nine notes, then three findings
  for (std::size_t index = 0; index < lines.size(); ++index) {
    EXPECT_EQ(lines[index].front(), '{') << lines[index];
    EXPECT_EQ(lines[index].back(), '}') << lines[index];
    EXPECT_EQ(lines[index].find("{\"damage\":\"") == 0, index >= 9) << lines[index];
  }
  const std::vector<std::string> report = DamagedReport();
  EXPECT_EQ(lines[10].substr(0, report[1].size() + 12), "{\"damage\":\"" + report[1] + "\"") << lines[10];
}

TEST_P(Salvage, ListAsJsonDecodesTitles) {
  Input("notes.lmn", Intact().bytes);
  const NotePlace& cafe = Intact().places[6];
  ASSERT_EQ(cafe.note.title, "Caf\xe9 visit");
  const std::string row = "{\"note\":7,\"offset\":" + Places(cafe.offset) + ",\"length\":" +
                          std::to_string(cafe.note.text.size()) + ",\"blocks\":0,\"shown\":" +
                          std::to_string(cafe.note.text.size()) + ",\"title\":\"";
  ProgramRun run = Run({"--list", "--json", "notes.lmn"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 12);
  EXPECT_NE(run.out.find(row + "Caf\xc3\xa9 visit\"}\n"), std::string::npos) << run.out;  // CP1252 by default
  run = Run({"--list", "--json", "--charset=ISO-8859-7", "notes.lmn"});
  EXPECT_NE(run.out.find(row + "Caf\xce\xb9 visit\"}\n"), std::string::npos) << run.out;  // 0xE9 is iota there
  // Tab-separated, the title's bytes are as stored unless a set is named.
  run = Run({"--list", "notes.lmn"});
  EXPECT_NE(run.out.find("\tCaf\xe9 visit\n"), std::string::npos);
  run = Run({"--list", "-u", "notes.lmn"});
  EXPECT_NE(run.out.find("\tCaf\xc3\xa9 visit\n"), std::string::npos);
}

// A title's bytes decoded to controls, U+0080 to U+009F included, cannot
// steer the terminal a listing is shown on.
TEST_P(Salvage, ListedTitlesCarryNoControls) {
  Input("notes.lmn", NotesFileBytes(20, {{"Osc\x9d]0;x\x07 end", "t", 0, {}}}));
  ProgramRun run = Run({"--list", "-u", "notes.lmn"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "note\toffset\tlength\tblocks\tshown\ttitle\n1\t21\t1\t0\t1\tOsc\\302\\235]0;x\\007 end\n");
  run = Run({"--list", "--json", "notes.lmn"});
  EXPECT_EQ(run.out, "{\"note\":1,\"offset\":21,\"length\":1,\"blocks\":0,\"shown\":1,\"title\":\"Osc\\u009d]0;x\\u0007 end\"}\n");
}

// A FIFO is read once, as it comes, by a check or a listing; --salvage, which
// reads its input anywhere, refuses it, and writes nothing.
TEST_P(Salvage, AFifoIsCheckedInOnePassButNotSalvaged) {
  ASSERT_EQ(mkfifo((dir / "pipe.lmn").c_str(), 0644), 0);
  Input("notes.lmn", Intact().bytes);
  // The writer's open waits for the program's, and the program's for the writer's.
  std::thread writer([&] { std::ofstream(dir / "pipe.lmn", std::ios::binary) << Intact().bytes; });
  ProgramRun run = Run({"--check", "pipe", "notes.lmn"});
  writer.join();
  EXPECT_EQ(run.out, "pipe.lmn: 12 notes, intact\nnotes.lmn: 12 notes, intact\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  writer = std::thread([&] { std::ofstream(dir / "pipe.lmn", std::ios::binary) << DamagedSample().bytes; });
  run = Run({"--salvage", "pipe.lmn", "out.txt"});
  writer.join();
  EXPECT_EQ(run.out, Intro + "Input file pipe.lmn can't be salvaged: it is not a regular file.\n" + Closing);
  EXPECT_EQ(run.err, Program() + ": pipe.lmn: --salvage needs a regular file, not a pipe or device\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(PathExists(dir / "out.txt"));
}

// Standard input is read once, by the plain walk: a listing and a check say
// what they say of the same bytes in a file, but that the note where the
// chain breaks is reported, not listed; and the first break is the report.
TEST_P(Salvage, StandardInputIsListedAndCheckedAsItComes) {
  const std::string& intact = Intact().bytes;
  const NotePlace& last = Intact().places.back();
  struct Case {
    std::string name;
    std::string bytes;
    bool lastListed;  // the file's listing shows the last note
  };
  const Case cases[] = {
      {"intact", intact, true},
      {"cut in the last text", intact.substr(0, static_cast<std::size_t>(last.textStart) + 5), false},
      {"cut in the last header", intact.substr(0, static_cast<std::size_t>(last.offset) + 100), true},
      {"no notes", intact.substr(0, static_cast<std::size_t>(Intact().places.front().offset)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input("file.lmn", c.bytes);
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"--check"}, {"--list"}, {"--list", "--json"}}) {
      std::vector<std::string> fromFile = options;
      fromFile.push_back("file.lmn");
      std::vector<std::string> fromStream = options;
      fromStream.push_back("-");
      const ProgramRun file = Run(fromFile);
      const ProgramRun stream = Run(fromStream, c.bytes);
      std::string expected;
      for (std::size_t at = 0; at < file.out.size();) {
        const std::size_t end = file.out.find('\n', at) + 1;
        std::string line = file.out.substr(at, end - at);
        at = end;
        if (!c.lastListed && (line.rfind("12\t", 0) == 0 || line.rfind("{\"note\":12,", 0) == 0)) continue;
        // The check's lines are headed by the input's name.
        if (line.rfind("file.lmn", 0) == 0) line.replace(0, 8, "-");
        expected += line;
      }
      EXPECT_EQ(stream.out, expected) << options.back();
      EXPECT_EQ(stream.err, "") << options.back();
      EXPECT_EQ(stream.status, file.status) << options.back();
    }
  }
  // The damaged sample's second note is 2000 bytes longer than the file
  // holds for it: the walk reads on from there, where another note's bytes
  // read as a header whose extra blocks run past the end.
  const std::int64_t misread = Original().places[1].end + 2000;
  ProgramRun run = Run({"--check", "-"}, DamagedSample().bytes);
  EXPECT_EQ(run.out, "-: note 3 at offset " + Places(misread) + ": extra blocks run past the end\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 2);
  run = Run({"-q", "--check", "-"}, DamagedSample().bytes);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(run.status, 2);
  run = Run({"--check", "-"}, "not a notes file at all, just text");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, Program() + ": -: not a notes file\n");
  EXPECT_EQ(run.status, 2);
}

// As the test options of compressors: each input reported in turn, the exit
// status the highest of theirs.
TEST_P(Salvage, CheckOfManyInputsReportsEachInTurn) {
  Input("notes.lmn", Intact().bytes);
  Input("damaged.lmn", DamagedSample().bytes);
  Input("plain.lmn", "not a notes file at all, just text");
  ProgramRun run = Run({"--check", "notes", "missing", "notes.lmn"});
  EXPECT_EQ(run.out, "notes.lmn: 12 notes, intact\nnotes.lmn: 12 notes, intact\n");
  EXPECT_EQ(run.err, Program() + ": missing.lmn: No such file or directory\n");
  EXPECT_EQ(run.status, 1);
  run = Run({"--check", "damaged.lmn", "missing", "plain.lmn", "-", "notes"}, Intact().bytes);
  EXPECT_EQ(run.out, Lines(DamagedReport(), "damaged.lmn: ") + "-: 12 notes, intact\nnotes.lmn: 12 notes, intact\n");
  EXPECT_EQ(run.err, Program() + ": missing.lmn: No such file or directory\n" + Program() +
                         ": plain.lmn: not a notes file\n");
  EXPECT_EQ(run.status, 2);
  run = Run({"-q", "--check", "notes", "damaged"});
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(run.status, 2);
  run = Run({"-q", "--check", "notes", "notes"});
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(run.status, 0);
}

// A listing of several archives names each line's archive: a first column,
// or a JSON field; the damage report's lines are headed by the name.
TEST_P(Salvage, ListOfManyInputsNamesTheArchive) {
  Input("notes.lmn", Intact().bytes);
  Input("damaged.lmn", DamagedSample().bytes);
  Input("tab\tname.lmn", OneNoteFile({"One", "text", 0, {}}));
  const std::string single = Run({"--list", "notes.lmn"}).out;
  const std::string damaged = Run({"--list", "damaged.lmn"}).out;
  ProgramRun run = Run({"--list", "notes.lmn", "damaged.lmn", "tab\tname"});
  const std::string header = "note\toffset\tlength\tblocks\tshown\ttitle\n";
  ASSERT_EQ(single.rfind(header, 0), 0u);
  std::string expected = "archive\t" + header;
  const auto addRows = [&](const std::string& listing, const std::string& archive) {
    for (std::size_t at = header.size(); at < listing.size();) {
      const std::size_t end = listing.find('\n', at) + 1;
      const std::string line = listing.substr(at, end - at);
      expected += std::isdigit(static_cast<unsigned char>(line[0])) ? archive + "\t" + line : archive + ": " + line;
      at = end;
    }
  };
  addRows(single, "notes.lmn");
  addRows(damaged, "damaged.lmn");
  expected += "tab\\tname.lmn\t1\t21\t4\t0\t4\tOne\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 2);
  // The header line only once an archive is listed.
  run = Run({"--list", "missing", "notes.lmn"});
  EXPECT_EQ(run.out.rfind("archive\t" + header + "notes.lmn\t1\t", 0), 0u) << run.out;
  EXPECT_EQ(run.status, 1);

  // Names that are not UTF-8 keep their bytes as \udcXX, the form a reader
  // that escapes a file name's undecodable bytes reads back.
  Input("caf\xe9.lmn", OneNoteFile({"One", "text", 0, {}}));
  run = Run({"--list", "--json", "damaged.lmn", "caf\xe9", "notes.lmn"});
  EXPECT_EQ(run.status, 2);
  const std::string json = Run({"--list", "--json", "damaged.lmn"}).out;
  std::string expectedJson;
  for (std::size_t at = 0; at < json.size();) {
    const std::size_t end = json.find('\n', at) + 1;
    expectedJson += "{\"archive\":\"damaged.lmn\"," + json.substr(at + 1, end - at - 1);
    at = end;
  }
  expectedJson += "{\"archive\":\"caf\\udce9.lmn\",\"note\":1,\"offset\":21,\"length\":4,\"blocks\":0,\"shown\":4,"
                  "\"title\":\"One\"}\n";
  EXPECT_EQ(run.out.substr(0, expectedJson.size()), expectedJson);
  EXPECT_EQ(run.out.substr(expectedJson.size()).rfind("{\"archive\":\"notes.lmn\",\"note\":1,", 0), 0u);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 12 + 1 + 12);
}

TEST_P(Salvage, SalvageMarksWhatWasLostAndReportsIt) {
  Input("damaged.lmn", DamagedSample().bytes);
  const ProgramRun run = Run({"--salvage", "damaged.lmn", "out.txt"});
  EXPECT_EQ(run.out, Intro + Dots(9) + "\n\n9 notes were converted.\n" +
                         "7 of them whole and 2 damaged; " +
                         Places(Original().places[6].offset - Original().places[5].offset) +
                         " bytes could not be read as notes.\n" + Closing);
  EXPECT_EQ(run.err, Lines(DamagedReport(), Program() + ": damaged.lmn: "));
  EXPECT_EQ(run.status, 2);

  const auto& places = Original().places;
  const std::vector<std::string> report = DamagedReport();
  std::string expected;
  for (std::size_t index = 0; index < places.size(); ++index) {
    const NoteFixture& note = places[index].note;
    if (index == 1) expected += "[damaged note 2: " + report[0].substr(report[0].find(": ") + 2) + "]\r\n";
    if (index == 5) {
      // The sixth note's header is a text, and its own text is still there.
      expected += "[skipped " + report[1].substr(0, report[1].find(" could")) + "]\r\n" +
                  ReadableRuns(DamagedSample().bytes, places[5].offset, places[6].offset, false) + "\r\n\r\n";
      continue;
    }
    if (index == 9) {
      expected += "[damaged note 9: " + report[2].substr(report[2].find(": ") + 2) + "]\r\n";
      expected += Block(note.title, note.text.substr(0, 60));
      continue;
    }
    expected += Block(note.title, note.text);
  }
  EXPECT_EQ(ReadFile(dir / "out.txt"), expected);
}

// 400 random bytes over the end of the fourth note and the header of the
// fifth: the fifth's bytes are skipped, and what of them reads as text (its
// text, and with -u the header filler's 8-bit letters) follows the mark as
// the output writes text, in its set and with its line ends. The fourth
// note's length holds, and it is kept with the noise at the end of its text.
TEST_P(Salvage, ReadableBytesOfSkippedBytesFollowTheirMark) {
  const auto& places = Intact().places;
  std::string file = Intact().bytes;
  const std::int64_t noiseFrom = places[3].end - 110;
  std::mt19937 random(23);
  for (std::int64_t at = noiseFrom; at < noiseFrom + 400; ++at) file[at] = static_cast<char>(random() & 0xFF);
  Input("noisy.lmn", file);
  const NotePlace& fifth = places[4];
  const std::string report = "bytes " + Places(fifth.offset) + " to " + Places(fifth.end - 1) + " could not be read as notes";
  // The fourth note's length holds, but the noise begins inside its text.
  const std::string noisy = "note 4 at offset " + Places(places[3].offset) + ": its text ends in bytes that do not read as text";
  struct Case {
    std::vector<std::string> options;
    bool utf8;
    bool lf;
  };
  for (const Case& c : {Case{{}, false, false}, Case{{"-u"}, true, false}, Case{{"-u", "--eol=lf"}, true, true}}) {
    std::vector<std::string> arguments = c.options;
    for (const char* argument : {"--salvage", "noisy.lmn", "out.txt"}) arguments.push_back(argument);
    std::filesystem::remove(dir / "out.txt");
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.out, Intro + Dots(11) + "\n\n11 notes were converted.\n10 of them whole and 1 damaged; " +
                           Places(fifth.end - fifth.offset) + " bytes could not be read as notes.\n" + Closing);
    EXPECT_EQ(run.err, Program() + ": noisy.lmn: " + noisy + "\n" + Program() + ": noisy.lmn: " + report + "\n");
    EXPECT_EQ(run.status, 2);

    const std::string runs = ReadableRuns(file, fifth.offset, fifth.end, c.utf8);
    // The fifth note's text is among them, whole; with -u the filler's 8-bit
    // letters before it join its run.
    const std::string start = c.utf8 ? "" : "[unverified text from byte " + Places(fifth.textStart) + "]\r\n";
    EXPECT_NE(runs.find(start + fifth.note.text + "\r\n[unverified text to byte " + Places(fifth.end - 1) + "]\r\n"),
              std::string::npos)
        << runs;
    std::string expected;
    for (std::size_t index = 0; index < places.size(); ++index) {
      if (index == 3) {
        expected += "[damaged " + noisy.substr(0, noisy.find(" at offset")) + ":" + noisy.substr(noisy.find(": ") + 1) + "]\r\n" +
                    Block(places[3].note.title, file.substr(places[3].textStart, places[3].end - places[3].textStart));
      } else if (index == 4) {
        expected += "[skipped " + report.substr(0, report.find(" could")) + "]\r\n" + runs + "\r\n\r\n";
      } else {
        expected += Block(places[index].note.title, places[index].note.text);
      }
    }
    if (c.utf8) {
      CharsetTable cp1252;
      ASSERT_EQ(LoadCharset("CP1252", cp1252), "");
      expected = DecodeToUtf8(expected, cp1252);
    }
    if (c.lf) {
      std::string lf;
      for (std::size_t at = 0; at < expected.size(); ++at) {
        if (expected.compare(at, 2, "\r\n") == 0) ++at;
        lf += expected[at];
      }
      expected = lf;
    }
    EXPECT_EQ(ReadFile(dir / "out.txt"), expected) << arguments[0];
  }
  // A check says the same of the fourth note as the salvage's report.
  const ProgramRun check = Run({"--check", "noisy.lmn"});
  EXPECT_EQ(check.out, "noisy.lmn: " + noisy + "\nnoisy.lmn: " + report + "\n");
  EXPECT_EQ(check.status, 2);
}

// Skipped bytes before the first note: their runs come with their mark once
// that note is written, and the note is written as it is, also where the
// skipped bytes are more than the input's read-ahead holds (reading them
// moves it away from the first note's text).
TEST_P(Salvage, ReadableBytesBeforeTheFirstNote) {
  const std::string& bytes = Intact().bytes;
  // Longer than a title may be, so that no header is read from them.
  const std::string prose =
      "A line of prose before any note, longer than any title may be, so that no header is read from it.\r\n"
      "And a second line, as long again, that a reader finds where the output begins, before the notes.";
  for (const std::size_t filler : {std::size_t{1}, std::size_t{1} << 20}) {
    SCOPED_TRACE(filler);
    const std::string skipped = "\x01" + prose + std::string(filler, '\xff');
    Input("front.lmn", bytes.substr(0, NotesFileHeaderSize) + skipped + bytes.substr(NotesFileHeaderSize));
    std::filesystem::remove(dir / "out.txt");
    const ProgramRun run = Run({"-q", "--salvage", "front.lmn", "out.txt"});
    const std::int64_t end = NotesFileHeaderSize + static_cast<std::int64_t>(skipped.size());
    EXPECT_EQ(run.err, Program() + ": front.lmn: bytes 21 to " + Places(end - 1) + " could not be read as notes\n");
    EXPECT_EQ(run.status, 2);
    std::string expected = "[skipped bytes 21 to " + Places(end - 1) + "]\r\n[unverified text from byte 22]\r\n" +
                           prose + "\r\n[unverified text to byte " + Places(22 + prose.size() - 1) + "]\r\n\r\n\r\n";
    for (const NoteFixture& note : SampleNotes()) expected += Block(note.title, note.text);
    EXPECT_EQ(ReadFile(dir / "out.txt"), expected);
  }
}

// An output that was there is replaced whole, old bytes beyond the new end
// included, and only once a note is found: a salvage that finds none leaves
// it as it was, and one this run made goes again.
// Where the console and the report share one stream (standard error with "-"
// as OUTPUT, or one pipe for both as with 2>&1), each report line starts a
// line of its own, the dots going on below it, as on a terminal.
TEST_P(Salvage, ReportLinesStartLinesOfTheirOwnInTheConsolesStream) {
  Input("damaged.lmn", DamagedSample().bytes);
  const std::vector<std::string> report = DamagedReport();
  const std::string heading = Program() + ": damaged.lmn: ";
  const std::string transcript =
      Intro + Dots(2) + "\n" + heading + report[0] + "\n" + Dots(3) + "\n" + heading + report[1] + "\n" + Dots(4) +
      "\n" + heading + report[2] + "\n" + "\n9 notes were converted.\n" + "7 of them whole and 2 damaged; " +
      Places(Original().places[6].offset - Original().places[5].offset) + " bytes could not be read as notes.\n" +
      Closing;
  ProgramRun run = Run({"--salvage", "damaged.lmn", "-"});
  EXPECT_EQ(run.err, transcript);
  EXPECT_EQ(run.status, 2);
  const ProgramRun alone = Run({"-q", "--salvage", "damaged.lmn", "alone.txt"});
  ASSERT_EQ(alone.status, 2);
  EXPECT_EQ(run.out, ReadFile(dir / "alone.txt"));

  RunOptions merged = InDirectory(dir.path);
  merged.errorWithOutput = true;
  run = RunProgram(program_, {"--salvage", "damaged.lmn", "out.txt"}, merged);
  EXPECT_EQ(run.out, transcript);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(ReadFile(dir / "out.txt"), ReadFile(dir / "alone.txt"));
}

TEST_P(Salvage, AnExistingOutputIsReplacedWholeOrLeftAsItWas) {
  Input("damaged.lmn", DamagedSample().bytes);
  const std::string old(200000, 'Z');
  WriteFile(dir / "old.txt", old);
  ProgramRun run = Run({"-q", "--salvage", "damaged.lmn", "fresh.txt"});
  ASSERT_EQ(run.status, 2);
  run = Run({"-q", "-y", "--salvage", "damaged.lmn", "old.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(ReadFile(dir / "old.txt"), ReadFile(dir / "fresh.txt"));

  const std::string fileHeader = DamagedSample().bytes.substr(0, NotesFileHeaderSize);
  Input("nothing.lmn", fileHeader + std::string(500, '\xff'));
  WriteFile(dir / "kept.txt", old);
  run = Run({"-q", "-y", "--salvage", "nothing.lmn", "kept.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, Program() + ": nothing.lmn: bytes 21 to 520 could not be read as notes\n");
  EXPECT_EQ(ReadFile(dir / "kept.txt"), old);
  run = Run({"-q", "--salvage", "nothing.lmn", "made.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(PathExists(dir / "made.txt"));
}

TEST_P(Salvage, SalvageOfAnIntactFileIsTheConversion) {
  Input("notes.lmn", Intact().bytes);
  const ProgramRun run = Run({"--salvage", "notes.lmn", "out.txt"});
  EXPECT_EQ(run.out, Intro + Converted(12) + "12 of them whole and 0 damaged; 0 bytes could not be read as notes.\n" +
                         Closing);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  std::string expected;
  for (const NoteFixture& note : SampleNotes()) expected += Block(note.title, note.text);
  EXPECT_EQ(ReadFile(dir / "out.txt"), expected);
}

// Bytes after the last note, too few for a header, are the next note cut
// short inside its header: the mark, the report and the summary all count
// it as that damaged note, and a single unread byte is "1 byte".
TEST_P(Salvage, TheSummaryCountsWhatTheMarksSay) {
  const std::size_t notes = SampleNotes().size();
  const std::string next = std::to_string(notes + 1);
  const std::string end = Places(static_cast<std::int64_t>(Intact().bytes.size()));
  struct Case {
    std::string appended, summary;
  };
  const std::string summary = "\n" + std::to_string(notes + 1) + " notes were converted.\n" + std::to_string(notes) +
                              " of them whole and 1 damaged; 0 bytes could not be read as notes.\n";
  for (const Case& row : {Case{"X", summary}, Case{std::string(100, 'Y'), summary}}) {
    Input("cut.lmn", Intact().bytes + row.appended);
    std::filesystem::remove(dir / "out.txt");
    const ProgramRun run = Run({"--salvage", "cut.lmn", "out.txt"});
    EXPECT_NE(run.out.find(row.summary), std::string::npos) << run.out;
    EXPECT_EQ(run.err, Program() + ": cut.lmn: note " + next + " at offset " + end + ": cut short inside its header\n");
    EXPECT_EQ(run.status, 2);
    const std::string output = ReadFile(dir / "out.txt");
    EXPECT_NE(output.find("[damaged note " + next + ": cut short inside its header]"), std::string::npos);
  }
  // A zero before the first note: one byte skipped, said so in the singular.
  Input("zero.lmn", Intact().bytes.substr(0, NotesFileHeaderSize) + std::string(1, '\0') +
                        Intact().bytes.substr(NotesFileHeaderSize));
  const ProgramRun run = Run({"--salvage", "zero.lmn", "zero.txt"});
  EXPECT_NE(run.out.find("\n" + std::to_string(notes) + " of them whole and 0 damaged; 1 byte could not be read as "
                         "notes.\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, Program() + ": zero.lmn: bytes 21 to 21 could not be read as notes\n");
  EXPECT_EQ(run.status, 2);
}

// A file whose own header is damaged (its signature or version, or all of
// it) is searched for notes from byte 21 on by --check, --list and
// --salvage: the report says the header is damaged, the notes come out, and
// the exit status is 2. A conversion without those options still refuses
// it, and a file in which no note is found is refused as before.
TEST_P(Salvage, NotesAfterADamagedFileHeaderAreFound) {
  const std::string& bytes = Intact().bytes;
  const std::string report = "bytes 0 to 20, the file header, are damaged: notes were looked for from byte 21";
  const std::size_t notes = SampleNotes().size();
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string version = bytes;
  version[VersionOffset] = 7;
  for (const Case& row : {Case{"signature", std::string(SignatureSize, 'X') + bytes.substr(SignatureSize)},
                          Case{"version", version},
                          Case{"whole header", std::string(NotesFileHeaderSize, '\0') + bytes.substr(NotesFileHeaderSize)}}) {
    SCOPED_TRACE(row.what);
    Input("header.lmn", row.bytes);
    ProgramRun run = Run({"--check", "header.lmn"});
    EXPECT_EQ(run.out, "header.lmn: " + report + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 2);
    run = Run({"--list", "header.lmn"});
    EXPECT_NE(run.out.find("\n" + std::to_string(notes) + "\t" + Places(Intact().places.back().offset)), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - report.size() - 1), report + "\n");
    EXPECT_EQ(run.status, 2);
    run = Run({"--list", "--json", "header.lmn"});
    EXPECT_NE(run.out.find("{\"damage\":\"" + report + "\",\"note\":null,\"offset\":0,\"end\":21}\n"),
              std::string::npos);
    EXPECT_EQ(run.status, 2);
    std::filesystem::remove(dir / "out.txt");
    run = Run({"--salvage", "header.lmn", "out.txt"});
    EXPECT_NE(run.out.find("\n" + std::to_string(notes) + " of them whole and 0 damaged; 0 bytes could not be read as "
                           "notes.\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, Program() + ": header.lmn: " + report + "\n");
    EXPECT_EQ(run.status, 2);
    std::string expected;
    for (const NoteFixture& note : SampleNotes()) expected += Block(note.title, note.text);
    EXPECT_EQ(ReadFile(dir / "out.txt"), expected);
    std::filesystem::remove(dir / "plain.txt");
    run = Run({"-q", "header.lmn", "plain.txt"});
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(PathExists(dir / "plain.txt"));
  }
  // Bytes that hold no note after a header that is no notes file's.
  Input("text.lmn", std::string(2000, 'a'));
  for (const char* option : {"--check", "--list"}) {
    const ProgramRun run = Run({option, "text.lmn"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, Program() + ": text.lmn: not a notes file\n");
    EXPECT_EQ(run.status, 2);
  }
  const ProgramRun run = Run({"-q", "--salvage", "text.lmn", "text.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(PathExists(dir / "text.txt"));
}

TEST_P(Salvage, WhatCannotBeListedOrChecked) {
  Input("plain.lmn", "not a notes file at all, just text");
  ProgramRun run = Run({"--list", "plain.lmn"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, Program() + ": plain.lmn: not a notes file\n");
  EXPECT_EQ(run.status, 2);
  run = Run({"--check", "missing"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, Program() + ": missing.lmn: No such file or directory\n");
  EXPECT_EQ(run.status, 1);
  // A second name is one more input, not an OUTPUT: nothing is written.
  run = Run({"--check", "plain.lmn", "out.txt"});
  EXPECT_EQ(run.err, Program() + ": plain.lmn: not a notes file\n" + Program() + ": out.txt: No such file or directory\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(PathExists(dir / "out.txt"));
}

// A listing or a check that cannot be written out ends with the fatal report
// and the line that says what failed, as a conversion does.
TEST_P(Salvage, AListingOnAFullDeviceSaysWhatFailed) {
  Input("notes.lmn", Intact().bytes);
  Input("damaged.lmn", DamagedSample().bytes);
  RunOptions full = InDirectory(dir.path);
  full.outputFile = "/dev/full";
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--list", "notes.lmn"}, {"--list", "--json", "damaged.lmn"}, {"--check", "damaged.lmn"}, {"--check", "notes"}}) {
    SCOPED_TRACE(arguments.front() + " " + arguments.back());
    const ProgramRun run = RunProgram(program_, arguments, full);
    EXPECT_EQ(run.err, "Runtime error 101 at 0002:0010.\n" + Program() + ": writing standard output: No space left on device\n");
    EXPECT_EQ(run.status, 101);
  }
}

TEST_P(Salvage, EachOfManyArchivesIsSalvagedAsOneRunWouldBe) {
  Input("damaged.lmn", DamagedSample().bytes);
  Input("notes.lmn", Intact().bytes);
  const ProgramRun run = Run({"--salvage", "--output-dir=out", "damaged.lmn", "notes"});
  const std::string skipped = Places(Original().places[6].offset - Original().places[5].offset);
  EXPECT_EQ(run.out, Intro + "Converting damaged.lmn to out/damaged.txt\n" + Converted(9) +
                         "7 of them whole and 2 damaged; " + skipped + " bytes could not be read as notes.\n" +
                         "\nConverting notes.lmn to out/notes.txt\n" + Converted(12) +
                         "12 of them whole and 0 damaged; 0 bytes could not be read as notes.\n" + Closing +
                         "\n1 archive converted, 1 damaged, 0 rejected.\n");
  EXPECT_EQ(run.err, Lines(DamagedReport(), Program() + ": damaged.lmn: "));
  EXPECT_EQ(run.status, 2);
  // Each output as the salvage of its archive alone writes it.
  const ProgramRun alone = Run({"-q", "--salvage", "damaged.lmn", "alone.txt"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(ReadFile(dir / "out/damaged.txt"), ReadFile(dir / "alone.txt"));
  EXPECT_NE(ReadFile(dir / "out/damaged.txt").find("[damaged note 2: "), std::string::npos);
  std::string intact;
  for (const NoteFixture& note : SampleNotes()) intact += Block(note.title, note.text);
  EXPECT_EQ(ReadFile(dir / "out/notes.txt"), intact);
}
