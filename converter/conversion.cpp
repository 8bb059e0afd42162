#include "converter/conversion.h"

#include "converter/file_dialogue.h"
#include "converter/input_check.h"
#include "converter/notes_aside.h"
#include "converter/run_report.h"
#include "converter/salvage_conversion.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/signals.h"

namespace {

// Whether the plain walk of sink's notes has their blocks written aside: for
// a writer that says how large they can be, into the output, from an input
// of known size large enough (as for the reader thread) that the threads pay.
bool WritesNotesAside(const NoteSink& sink, const NoteWalk& walk) {
  return sink.blockBound != nullptr && sink.noteExport == nullptr && sink.format == SinkFormat::NoteBlocks &&
         walk.reader.size >= ReadAheadThreadMinimum;
}

// The plain walk: every note in order into the sink, a dot before each.
int ConvertInput(ConversionRun& run, NoteSink& sink) {
  NoteWalk walk;
  if (const int rejected = BeginInputWalk(run, true, walk); rejected != ExitConverted) return rejected;
  if (ShowWhenEmpty(run, walk)) return ExitConverted;
  const bool quiet = run.commandLine.quiet;
  NotesAside aside;
  const bool writesAside = WritesNotesAside(sink, walk) && BeginNotesAside(aside, sink, sink.blockBound, quiet);
  // The notes within reach of the file's end are written by the walk itself:
  // a read there may find the end, and the size query after it may end the
  // run, which then finds every note before in the sink, as without the
  // notes aside. Before that no read ends the run.
  const std::int64_t asideBefore = writesAside ? walk.reader.size - MaxNoteExtent : -1;
  WalkedNote note;
  while (true) {
    if (walk.position < asideBefore) {
      if (!NoteFollows(walk)) break;
      if (NextWalkedNote(walk, note)) {
        WriteNoteAside(aside, sink, NoteTitle(note.header), note.text);
        continue;
      }
      // The failed note's dot after those of the notes before it.
      PlaceNotesAside(aside, sink);
      if (!quiet) ConsoleWriteProgressDot();
      break;
    }
    PlaceNotesAside(aside, sink);
    if (!NoteFollows(walk)) break;
    // The dot comes before the note is read, so that a note that cannot be
    // read has its dot before the message.
    if (!quiet) ConsoleWriteProgressDot();
    if (!NextWalkedNote(walk, note)) break;
    // The text is handed to the writer where it lies in the input's
    // read-ahead, without a copy.
    const Status exporting = SinkNote(sink, NoteTitle(note.header), TextBeforeZero(note.text), "");
    run.noteCount = sink.notes;
    if (!IsOk(exporting)) {
      ShowExportFailure(run, *sink.noteExport, exporting);
      return ExitRunFailed;
    }
  }
  EndNotesAside(aside, sink);
  run.noteCount = sink.notes;
  if (walk.end != WalkEnd::AtEnd && !EndedAfterDeliveredNote(walk)) {
    EndSinkAtDamage(sink);
    ConsoleWriteLine("Error reading input file.");
    SetWalkReason(run, walk);
    return ExitInputRejected;
  }
  CloseSink(sink);
  if (!quiet) ShowConvertedCount(run.noteCount);
  return ExitConverted;
}

}  // namespace

NoteSink RunSink(ConversionRun& run, const ConverterProfile& profile, NoteExport* noteExport) {
  NoteSink sink;
  sink.output = &run.output;
  sink.writeNote = profile.writeNote;
  sink.blockBound = profile.noteBlockBound;
  sink.noteExport = noteExport;
  sink.titleCharset = run.conversion.charset;
  if (noteExport == nullptr) {
    sink.format = run.commandLine.enex ? SinkFormat::Enex : run.commandLine.json ? SinkFormat::JsonLines : SinkFormat::NoteBlocks;
  }
  sink.salvage = run.commandLine.salvage;
  sink.application = run.programName;
  return sink;
}

bool ReadsAhead(const ConversionRun& run, const ConverterProfile& profile) {
  // Notes written aside leave the main thread free for the reads made aside.
  const CommandLine& line = run.commandLine;
  const bool writesAside = profile.noteBlockBound != nullptr && line.split.empty() && !line.enex && !line.json;
  return (profile.readsAhead || writesAside) && !line.salvage;
}

int WalkInput(ConversionRun& run, NoteSink& sink) {
  CatchQuitAsInterrupt();
  return run.commandLine.salvage ? SalvageInput(run, sink) : ConvertInput(run, sink);
}

bool ConvertsOutput(const ConversionRun& run) {
  return run.conversion.charset != nullptr || run.conversion.lineEnd != OutputLineEnd;
}

void ChooseOutputConversion(ConversionRun& run) {
  if (run.commandLine.enex || run.commandLine.json) {
    // The notes reach the output in UTF-8 already; JSON Lines end in LF.
    run.formatConversion.lineEnd = run.commandLine.json ? std::string_view("\n") : run.conversion.lineEnd;
    run.output.conversion = &run.formatConversion;
  } else {
    // None where nothing changes: an output record may come from another run.
    run.output.conversion = ConvertsOutput(run) ? &run.conversion : nullptr;
  }
}

void CloseFiles(ConversionRun& run) {
  // Only a file this run created is erased (never standard output, nor a file
  // that was there), and while still open and locked, so that no other run
  // can have taken it.
  if (run.noteCount == 0 && run.output.created) {
    if (run.output.atFolder >= 0) {
      EraseOutputFileAt(run.output.atFolder, run.output.entry, run.output.identity);
    } else {
      EraseOutputFile(run.outputName, run.output.identity);
    }
  }
  // The output first: a failing close of the input cannot cost it anything.
  if (OutputIsOpen(run.output)) CloseOutputFile(run.output);
  CloseInputFile(run.input);
}

int ConvertOpenFiles(ConversionRun& run, const ConverterProfile& profile) {
  NameFatalReport(run.programName, ConsoleVisibleName(run.inputName, ConsoleChannel::Error),
                  OutputIsStandard(run) ? std::string(StandardOutputName)
                                        : ConsoleVisibleName(run.outputName, ConsoleChannel::Error));
  ChooseOutputConversion(run);
  run.input.readAheadWhenLarge = ReadsAhead(run, profile);
  run.readsTrustedChainAhead = profile.readsAhead && run.commandLine.salvage;
  NoteSink sink = RunSink(run, profile, nullptr);
  const int status = WalkInput(run, sink);
  // After the closing, whose failure would be the run's one reason instead.
  CloseFiles(run);
  WriteReason(run);
  return status;
}
