#include "converter/note_sink.h"

#include <string>

#include "platform/fatal.h"
#include "salvage/damage_report.h"

namespace {

// Skipped bytes are a block of their own: the mark, then the two empty lines
// that end a note block.
void WriteSkipped(OutputFile& output, const DamageFinding& skipped) {
  WriteOutputLine(output, DamageMark(skipped));
  WriteOutputLineEnd(output);
  WriteOutputLineEnd(output);
}

// Empties an output that was there before, when the first note is about to
// be written, so that a run that converts nothing leaves it as it was.
void PrepareForFirstNote(NoteSink& sink) {
  const Status emptied = EmptyOutputFile(*sink.output);
  if (!IsOk(emptied)) FatalFailure(emptied, FailureSite::OutputEmpty);
  for (const DamageFinding& skipped : sink.skippedBeforeFirst) WriteSkipped(*sink.output, skipped);
  sink.skippedBeforeFirst.clear();
}

}  // namespace

Status SinkNote(NoteSink& sink, std::string_view title, std::string_view text, std::string_view mark) {
  if (sink.noteExport == nullptr) {
    if (sink.notes == 0) PrepareForFirstNote(sink);
    if (!mark.empty()) WriteOutputLine(*sink.output, mark);
    sink.writeNote(*sink.output, title, text);
  } else {
    const std::string named = sink.titleCharset != nullptr ? DecodeToUtf8(title, *sink.titleCharset) : std::string(title);
    const Status exporting = ExportNote(*sink.noteExport, {sink.notes + 1, title, named, text, mark});
    if (!IsOk(exporting)) return exporting;
  }
  sink.notes += 1;
  return StatusOk;
}

void SinkSkipped(NoteSink& sink, const DamageFinding& skipped) {
  if (sink.noteExport != nullptr) return;
  if (sink.notes == 0) {
    sink.skippedBeforeFirst.push_back(skipped);
  } else {
    WriteSkipped(*sink.output, skipped);
  }
}

void CloseSink(NoteSink& sink) {
  if (sink.noteExport != nullptr) {
    CloseNoteIndex(*sink.noteExport);
  } else if (sink.notes > 0) {
    CloseOutputFile(*sink.output);
  }
}
