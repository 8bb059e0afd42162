#include "converter/note_sink.h"

#include <string>

#include "export/note_formats.h"
#include "platform/fatal.h"
#include "salvage/damage_report.h"
#include "salvage/note_listing.h"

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
  if (sink.format == SinkFormat::Enex) WriteOutput(*sink.output, EnexStart(sink.application));
  for (const DamageFinding& skipped : sink.skippedBeforeFirst) WriteSkipped(*sink.output, skipped);
  sink.skippedBeforeFirst.clear();
}

// title or text as UTF-8: decoded with the run's set (which the formats for
// other programs always have).
std::string AsUtf8(const NoteSink& sink, std::string_view bytes) {
  return sink.titleCharset != nullptr ? DecodeToUtf8(bytes, *sink.titleCharset) : std::string(bytes);
}

// One note in one of the formats for other programs.
void WriteFormattedNote(NoteSink& sink, std::string_view title, std::string_view text, std::string_view mark) {
  const std::string titleUtf8 = AsUtf8(sink, title);
  const std::string textUtf8 = AsUtf8(sink, text);
  if (sink.format == SinkFormat::JsonLines) {
    WriteOutputLine(*sink.output, NoteJsonLine(sink.notes + 1, titleUtf8, textUtf8, sink.salvage, mark));
  } else {
    WriteOutput(*sink.output, EnexNote(titleUtf8, textUtf8, mark));
  }
}

}  // namespace

Status SinkNote(NoteSink& sink, std::string_view title, std::string_view text, std::string_view mark) {
  if (sink.noteExport == nullptr) {
    if (sink.notes == 0) PrepareForFirstNote(sink);
    if (sink.format != SinkFormat::NoteBlocks) {
      WriteFormattedNote(sink, title, text, mark);
    } else {
      if (!mark.empty()) WriteOutputLine(*sink.output, mark);
      sink.writeNote(*sink.output, title, text);
    }
  } else {
    const std::string named = sink.titleCharset != nullptr ? DecodeToUtf8(title, *sink.titleCharset) : std::string(title);
    const Status exporting = ExportNote(*sink.noteExport, {sink.notes + 1, title, named, text, mark});
    if (!IsOk(exporting)) return exporting;
  }
  sink.notes += 1;
  return StatusOk;
}

void SinkSkipped(NoteSink& sink, const DamageFinding& skipped) {
  if (sink.noteExport != nullptr || sink.format != SinkFormat::NoteBlocks) return;
  if (sink.notes == 0) {
    sink.skippedBeforeFirst.push_back(skipped);
  } else {
    WriteSkipped(*sink.output, skipped);
  }
}

void EndSinkAtDamage(NoteSink& sink) {
  if (sink.noteExport != nullptr) return;
  if (sink.format == SinkFormat::Enex && sink.notes > 0) WriteOutput(*sink.output, EnexEnd());
  FinishOutputWrites(*sink.output);
}

void CloseSink(NoteSink& sink) {
  if (sink.noteExport != nullptr) {
    CloseNoteIndex(*sink.noteExport);
  } else if (sink.notes > 0) {
    if (sink.format == SinkFormat::Enex) WriteOutput(*sink.output, EnexEnd());
    CloseOutputFile(*sink.output);
  }
}
