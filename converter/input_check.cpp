/*
 * Starts the walk over a run's open input and turns a refusal into an exit status and a reason.
 * BeginInputWalk comes first and fills the walk that ShowWhenEmpty and SetWalkReason work from.
 * RunSource chooses the bytes, so a set source and an open file take the same path.
 */
#include "converter/input_check.h"

#include <cstring>

#include "converter/run_report.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/input_reader.h"

namespace {

// The count holds the notes already passed, so one more names the note being read: after 2 notes,
// "note 3". Parts other than Note, the signature included, are called the file header.
std::string WalkPartName(const NoteWalk& walk) {
  if (walk.part == WalkPart::Note) return "note " + std::to_string(walk.notes + 1);
  return "the file header";
}

}  // namespace

void SetWalkReason(ConversionRun& run, const NoteWalk& walk) {
  std::string why;
  if (walk.end == WalkEnd::Damaged) {
    why = "cut short in note " + std::to_string(walk.finding.note) + " at byte " + std::to_string(walk.finding.end);
  } else if (walk.failure.error == ShortReadError) {
    // A short read is told apart before strerror is asked, and its place is the file's end.
    why = "cut short in " + WalkPartName(walk) + " at byte " + std::to_string(walk.fileEnd);
  } else {
    why = "reading " + WalkPartName(walk) + ": " + std::strerror(walk.failure.error);
  }
  SetReason(run, run.inputName, why, false);
}

ByteReader RunSource(ConversionRun& run) { return run.source != nullptr ? *run.source : InputFileReader(run.input); }

void ReadTrustedChainAhead(ConversionRun& run, const Salvage& salvage) {
  // Returning here leaves the flag set, so a later call can still start the reading ahead.
  if (!run.readsTrustedChainAhead || !salvage.chainTrusted || salvage.chainPending) return;
  // Asked once: the rest of the walk stays on the chain.
  run.readsTrustedChainAhead = false;
  if (run.source != nullptr || run.input.stream || InputFileSize(run.input) < ReadAheadThreadMinimum) return;
  ReadInputAhead(run.input);
}

int BeginInputWalk(ConversionRun& run, bool showMessages, NoteWalk& walk) {
  walk = BeginNoteWalk(RunSource(run));
  switch (walk.end) {
    case WalkEnd::Walking:
      return ExitConverted;
    case WalkEnd::UnknownVersion: {
      if (showMessages) ShowAboutInput("Input file ", run.inputName, " is a version this program can't convert.");
      const std::string version = std::to_string(NotesFileVersion(walk.fileHeader));
      SetReason(run, run.inputName, "version " + version + " cannot be converted (only 15 and 20)", false);
      return ExitInputRejected;
    }
    case WalkEnd::ReadFailed:
      // The signature is read as a probe of the file, whose failure is fatal
      // as any failed read of a file the run could open.
      if (walk.part == WalkPart::Signature) {
        FatalFailure(walk.failure, FailureSite::InputRead);
      }
      if (showMessages) ConsoleWriteLine("Error reading input file.");
      SetWalkReason(run, walk);
      return ExitInputRejected;
    // Ends without a case of their own share the refusal below the switch.
    default:
      break;
  }
  if (showMessages) ShowAboutInput("Input file ", run.inputName, " isn't an LMN file or has been damaged.");
  SetReason(run, run.inputName, "not a notes file", showMessages);
  return ExitInputRejected;
}

bool ShowWhenEmpty(ConversionRun& run, NoteWalk& walk) {
  // Meant for a walk still at its first note: later, no note following would not mean an empty
  // file.
  if (NoteFollows(walk)) return false;
  ShowAboutInput("The input file ", run.inputName, " contains no notes.");
  return true;
}
