// A small multi-note file cut at every byte offset, and with single bytes
// changed in its header and in its notes' fields, run through both programs;
// whole files of every kind compared with the reference model.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_notes.h"
#include "notesfile/notes_format.h"
#include "testkit/notes_builder.h"
#include "testkit/reference_model.h"
#include "testkit/test_support.h"
#include "testkit/transcript.h"

namespace {

struct SweepProgram {
  const char* path;
  std::vector<std::string> blocks;  // each note's block as this program writes it
};

const NoteFixture Shopping{"Shopping", "eggs\r\nmilk", 0, {}};
// Its text length is 0, so blocks running past a cut still leave a whole note.
const NoteFixture Dangling{"Dangling", "", 1, {}};
const NoteFixture Wrapped{"Wrapped", "A paragraph that is long enough to be wrapped: it runs past sixty bytes.\r\n  Indented.", 0,
                          {}};
const std::vector<NoteFixture> SweepNotes = {Shopping, Dangling, Wrapped};

const std::vector<SweepProgram> Programs = {
    {LMNPLAIN_PATH,
     {"Shopping\r\n\r\neggs\r\nmilk\r\n\r\n\r\n", "Dangling\r\n\r\n\r\n\r\n\r\n",
      "Wrapped\r\n\r\nA paragraph that is long enough to be wrapped: it runs past sixty bytes.\r\n  Indented.\r\n\r\n\r\n"}},
    {LMNWRAP_PATH,
     {"Shopping\r\n\r\neggs\r\nmilk\r\n\r\n\r\n", "Dangling\r\n\r\n\r\n\r\n",
      "Wrapped\r\n\r\nA paragraph that is long enough to be wrapped: it runs past \r\nsixty bytes.\r\n  Indented.\r\n"
      "\r\n\r\n"}},
};

struct Expected {
  std::string console;  // between the introduction and the closing banner
  int status = 0;
  std::size_t notesKept = 0;  // leading notes the output holds; 0: erased
  std::string reason;         // on standard error after "PROGRAM: "
};

// Run once for each program, so that the two can run side by side.
class Sweep : public testing::TestWithParam<std::size_t> {
 protected:
  const SweepProgram& Program() const { return Programs[GetParam()]; }
  std::string Name() const { return GetParam() == 0 ? "lmnplain" : "lmnwrap"; }

  ProgramRun Convert(const std::string& bytes) {
    WriteFile(dir / "notes.lmn", bytes);
    std::filesystem::remove(dir / "out.txt");
    // Thousands of short runs: a sanitizer's leak check at each exit would double their time.
    RunOptions options = InDirectory(dir.path);
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    return RunProgram(Program().path, {"notes.lmn", "out.txt"}, options);
  }

  // Compares one run with what was expected of it; where names the case.
  void Compare(const ProgramRun& run, const std::string& bytes, const std::string& console, int status,
               bool erased, const std::string& output, const std::string& reason, const std::string& where) {
    EXPECT_EQ(run.out, Intro + console + Closing) << where;
    EXPECT_EQ(run.err, reason.empty() ? "" : Name() + ": " + reason) << where;
    EXPECT_EQ(run.status, status) << where;
    EXPECT_EQ(ReadFile(dir / "notes.lmn"), bytes) << where << ": input changed";
    if (erased) {
      EXPECT_FALSE(PathExists(dir / "out.txt")) << where;
    } else {
      EXPECT_EQ(ReadFile(dir / "out.txt"), output) << where;
    }
  }

  // Runs the program on bytes and compares the run with what the reference
  // model predicts of it.
  void CompareWithReference(const std::string& bytes, const std::string& where) {
    const PredictedRun predicted = PredictConversion(bytes, "notes.lmn");
    const std::string output =
        GetParam() == 0 ? ReferencePlainOutput(predicted.notes) : ReferenceWrappedOutput(predicted.notes);
    Compare(Convert(bytes), bytes, predicted.console, predicted.status, predicted.outputErased, output,
            predicted.reason, where);
  }

  TempDir dir;
};

// What a cut after cut bytes must give: the notes before the cut that are
// whole (or whose header is whole and whose text is empty) come out; a note
// begun and not whole ends the walk with the read error.
Expected ExpectedForCut(const std::vector<std::size_t>& starts, std::size_t cut) {
  const std::string damaged = "Input file notes.lmn isn't an LMN file or has been damaged.\n";
  if (cut < NotesFileHeaderSize) return {damaged, 2, 0, "notes.lmn: not a notes file\n"};
  if (cut == NotesFileHeaderSize) return {"The input file notes.lmn contains no notes.\n", 0, 0, ""};
  std::size_t begun = 0;
  while (begun < SweepNotes.size() && starts[begun] < cut) ++begun;
  const std::size_t last = begun - 1;
  const bool lastWhole = cut >= starts[last + 1] ||
                         (SweepNotes[last].text.empty() && cut >= starts[last] + NoteHeaderSize);
  if (lastWhole) return {Converted(begun), 0, begun, ""};
  return {Dots(begun) + "Error reading input file.\n", 2, last,
          "notes.lmn: cut short in note " + std::to_string(begun) + " at byte " + std::to_string(cut) + "\n"};
}

}  // namespace

TEST_P(Sweep, EveryCutKeepsTheWholeNotesBeforeIt) {
  const std::string whole = NotesFileBytes(20, SweepNotes);
  std::vector<std::size_t> starts = {NotesFileHeaderSize};
  for (const NoteFixture& note : SweepNotes) starts.push_back(starts.back() + NoteBytes(note).size());
  ASSERT_EQ(starts.back(), whole.size());
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    const std::string bytes = whole.substr(0, cut);
    const Expected expected = ExpectedForCut(starts, cut);
    std::string output;
    for (std::size_t i = 0; i < expected.notesKept; ++i) output += Program().blocks[i];
    Compare(Convert(bytes), bytes, expected.console, expected.status, expected.notesKept == 0, output, expected.reason,
            "cut at " + std::to_string(cut));
    if (HasFailure()) return;  // one broken cut is enough to read
  }
}

TEST_P(Sweep, SingleChangedBytesGiveOnlyDocumentedOutcomes) {
  const std::string whole = NotesFileBytes(20, SweepNotes);
  std::vector<std::size_t> starts = {NotesFileHeaderSize};
  for (const NoteFixture& note : SweepNotes) starts.push_back(starts.back() + NoteBytes(note).size());

  struct Change {
    std::size_t at;
    unsigned char value;
  };
  std::vector<Change> changes;
  for (std::size_t at = 0; at < SignatureSize; ++at) {
    for (unsigned mask : {0x01u, 0x20u, 0x80u, 0xFFu}) {
      changes.push_back({at, static_cast<unsigned char>(static_cast<unsigned char>(whole[at]) ^ mask)});
    }
  }
  for (unsigned version = 0; version < 256; ++version) changes.push_back({VersionOffset, static_cast<unsigned char>(version)});
  for (std::size_t note = 0; note < SweepNotes.size(); ++note) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      for (std::size_t field : {starts[note] + TextLengthOffset, starts[note] + TextLengthOffset + 1,
                                starts[note] + ExtraBlockCountOffset}) {
        changes.push_back({field, static_cast<unsigned char>(static_cast<unsigned char>(whole[field]) ^ (1u << bit))});
      }
    }
  }

  for (const Change& change : changes) {
    std::string bytes = whole;
    bytes[change.at] = static_cast<char>(change.value);
    CompareWithReference(bytes, "byte " + std::to_string(change.at) + " set to " + std::to_string(change.value));
    if (HasFailure()) return;
  }
}

// Whole files as the reference model writes them: the sample, files of
// benchmark shape whose output fills many buffers, and the fuzz corpus (the
// texts of the line-wrapping corpus each as a note of its own).
TEST_P(Sweep, FilesComeOutAsTheReferenceWritesThem) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"the sample", ReadFile(LMN_SOURCE_DIR "/examples/sample.lmn")}};
  BenchRandom random(14);
  std::vector<NoteFixture> mixed;
  for (std::size_t size = 0; size < 3 * 1024 * 1024; size += NoteBytes(mixed.back()).size()) {
    mixed.push_back(MixedNote(random, mixed.size() + 1));
  }
  files.push_back({"mixed notes, 3 MiB", NotesFileBytes(20, mixed)});
  std::vector<NoteFixture> shortNotes;
  for (std::size_t number = 1; number <= 30000; ++number) shortNotes.push_back(ShortNote(random, number));
  files.push_back({"30000 short notes", NotesFileBytes(20, shortNotes)});
  for (const auto& entry : std::filesystem::directory_iterator(LMN_SOURCE_DIR "/fuzz/corpus/note_walk")) {
    files.push_back({entry.path().filename().string(), ReadFile(entry.path().string())});
  }
  for (const auto& entry : std::filesystem::directory_iterator(LMN_SOURCE_DIR "/fuzz/corpus/wrapped_note")) {
    const NoteFixture note{entry.path().filename().string(), ReadFile(entry.path().string()), 0, {}};
    files.push_back({"text " + note.title, NotesFileBytes(20, {note})});
  }
  for (const auto& [what, bytes] : files) CompareWithReference(bytes, what);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Sweep, testing::Values(std::size_t{0}, std::size_t{1}),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::string(info.param == 0 ? "lmnplain" : "lmnwrap");
                         });
