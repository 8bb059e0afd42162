#include "converter/note_sink.h"

#include <algorithm>
#include <string>

#include "export/note_formats.h"
#include "platform/fatal.h"
#include "salvage/byte_view.h"
#include "salvage/damage_report.h"
#include "salvage/note_listing.h"
#include "salvage/readable_text.h"

namespace {

// A line of the output that says where a readable run starts or ends.
void WriteRunPart(void* context, const ReadablePart& part) {
  OutputFile& output = *static_cast<OutputFile*>(context);
  switch (part.kind) {
    case ReadablePartKind::RunStart:
      WriteOutputLine(output, "[unverified text from byte " + std::to_string(part.offset) + "]");
      break;
    case ReadablePartKind::RunBytes:
      WriteOutput(output, part.bytes);
      break;
    case ReadablePartKind::RunEnd:
      WriteOutputLineEnd(output);
      WriteOutputLine(output, "[unverified text to byte " + std::to_string(part.offset - 1) + "]");
      break;
  }
}

// The readable runs of skipped bytes, read from the input piece by piece.
void WriteReadableRuns(const NoteSink& sink, const DamageFinding& skipped) {
  if (sink.skippedSource == nullptr || skipped.kind != DamageKind::SkippedBytes) return;
  const OutputConversion* conversion = sink.output->conversion;
  const TextBytes textBytes = TextBytesOf(conversion != nullptr ? conversion->charset : nullptr);
  ReadableScan scan = BeginReadableScan(textBytes, skipped.offset, WriteRunPart, sink.output);
  for (std::int64_t at = skipped.offset; at < skipped.end;) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(LongestByteSpan, skipped.end - at));
    const unsigned char* bytes = BytesAt(*sink.skippedSource, at, count);
    FeedReadableScan(scan, std::string_view(reinterpret_cast<const char*>(bytes), count));
    at += static_cast<std::int64_t>(count);
  }
  EndReadableScan(scan);
}

// Skipped bytes are a block of their own: the mark, their readable runs,
// then the two empty lines that end a note block.
void WriteSkipped(const NoteSink& sink, const DamageFinding& skipped) {
  WriteOutputLine(*sink.output, DamageMark(skipped));
  WriteReadableRuns(sink, skipped);
  WriteOutputLineEnd(*sink.output);
  WriteOutputLineEnd(*sink.output);
}

// Empties an output that was there before, when the first note is about to
// be written, so that a run that converts nothing leaves it as it was.
void PrepareForFirstNote(NoteSink& sink) {
  const Status emptied = EmptyOutputFile(*sink.output);
  if (!IsOk(emptied)) FatalFailure(emptied, FailureSite::OutputEmpty);
  if (sink.format == SinkFormat::Enex) WriteOutput(*sink.output, EnexStart(sink.application));
  for (const DamageFinding& skipped : sink.skippedBeforeFirst) WriteSkipped(sink, skipped);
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
    // Reading the skipped bytes before the first note moves the input's
    // read-ahead, where title and text may lie: they are copied first (a
    // text is at most 65,535 bytes).
    std::string keptTitle;
    std::string keptText;
    if (sink.notes == 0 && !sink.skippedBeforeFirst.empty() && sink.skippedSource != nullptr) {
      keptTitle = title;
      keptText = text;
      title = keptTitle;
      text = keptText;
    }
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

void SinkNoteBlocks(NoteSink& sink, std::string_view blocks, std::uint32_t count, bool converted) {
  if (sink.notes == 0) PrepareForFirstNote(sink);
  if (converted) {
    WriteOutputBytes(*sink.output, blocks);
  } else {
    WriteOutput(*sink.output, blocks);
  }
  sink.notes += count;
}

void SinkSkipped(NoteSink& sink, const DamageFinding& skipped) {
  if (sink.noteExport != nullptr || sink.format != SinkFormat::NoteBlocks) return;
  if (sink.notes == 0) {
    sink.skippedBeforeFirst.push_back(skipped);
  } else {
    WriteSkipped(sink, skipped);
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
