#include "converter/salvage_conversion.h"

#include "converter/input_check.h"
#include "converter/run_report.h"
#include "platform/console.h"
#include "salvage/damage_report.h"
#include "salvage/damaged_header.h"
#include "salvage/salvage_walk.h"

namespace {

void Report(const ConversionRun& run, const DamageFinding& finding) {
  ConsoleWriteError(std::string(run.programName) + ": " + ConsoleVisibleName(run.inputName, ConsoleChannel::Error) +
                    ": " + DamageReportLine(finding) + "\n");
}

// What the summary counts. The bytes at the end where the chain leads, too
// few for a header, are skipped but marked, reported and listed as the next
// note, cut short inside its header: the summary counts them as that damaged
// note, so that its numbers agree with the marks.
struct SummaryCounts {
  std::uint32_t notes = 0;
  std::uint32_t whole = 0;
  std::uint32_t damaged = 0;
  std::int64_t unreadBytes = 0;
};

SummaryCounts CountsOfSummary(const SalvageTotals& totals, std::uint32_t sunkNotes, std::int64_t cutHeaderBytes) {
  const std::uint32_t cutHeaderNote = cutHeaderBytes > 0 ? 1 : 0;
  return {sunkNotes + cutHeaderNote, totals.intactNotes, totals.damagedNotes + cutHeaderNote,
          totals.skippedBytes - cutHeaderBytes};
}

// Every item of the salvage walk into the sink; failed when the export could
// not create a note's file. cutHeaderBytes: those of a note cut short inside
// its header, at the end.
Status SalvageNotes(ConversionRun& run, NoteSink& sink, SalvageTotals& totals, std::int64_t& cutHeaderBytes) {
  Salvage salvage = BeginSalvage(RunSource(run));
  // The skipped bytes' readable runs are read through a reader of its own.
  const ByteReader skippedSource = RunSource(run);
  sink.skippedSource = &skippedSource;
  SalvageItem item;
  while (NextSalvageItem(salvage, item)) {
    if (item.kind == SalvageItemKind::SkippedBytes) {
      Report(run, item.finding);
      SinkSkipped(sink, item.finding);
      if (item.finding.kind == DamageKind::CutInHeader) cutHeaderBytes = item.end - item.offset;
      continue;
    }
    if (!run.commandLine.quiet) ConsoleWriteProgressDot();
    std::string mark;
    if (item.kind == SalvageItemKind::DamagedNote) {
      Report(run, item.finding);
      mark = DamageMark(item.finding);
    }
    const Status delivered = SinkNote(sink, NoteTitle(item.header), TextBeforeZero(item.text), mark);
    run.noteCount = sink.notes;
    if (!IsOk(delivered)) {
      totals = salvage.totals;
      sink.skippedSource = nullptr;
      return delivered;
    }
    // After the note: its text lies in the read-ahead.
    ReadTrustedChainAhead(run, salvage);
  }
  totals = salvage.totals;
  sink.skippedSource = nullptr;
  return StatusOk;
}

}  // namespace

int SalvageInput(ConversionRun& run, NoteSink& sink) {
  // A regular file whose own header is damaged is searched for notes from
  // byte 21 on; it is rejected as any other only when none is found there.
  const bool headerDamaged = !run.input.stream && NotesFollowDamagedHeader(RunSource(run));
  NoteWalk walk;
  if (headerDamaged) {
    ConsoleWriteError(std::string(run.programName) + ": " + ConsoleVisibleName(run.inputName, ConsoleChannel::Error) +
                      ": " + DamagedHeaderReportLine() + "\n");
  } else if (const int rejected = BeginInputWalk(run, true, walk); rejected != ExitConverted) {
    return rejected;
  }
  if (run.input.stream) {
    // The search for notes reads the input anywhere; a stream is read once.
    ShowAboutInput("Input file ", run.inputName, " can't be salvaged: it is not a regular file.");
    SetReason(run, run.inputName, "--salvage needs a regular file, not a pipe or device", true);
    // As for a check: the file cannot be used so, which is no damage of it.
    return ExitRunFailed;
  }
  if (!headerDamaged && ShowWhenEmpty(run, walk)) return ExitConverted;
  SalvageTotals totals;
  std::int64_t cutHeaderBytes = 0;
  const Status salvaged = SalvageNotes(run, sink, totals, cutHeaderBytes);
  if (!IsOk(salvaged)) {
    ShowExportFailure(run, *sink.noteExport, salvaged);
    return ExitRunFailed;
  }
  CloseSink(sink);
  if (!run.commandLine.quiet) {
    const SummaryCounts counts = CountsOfSummary(totals, run.noteCount, cutHeaderBytes);
    ShowConvertedCount(counts.notes);
    ConsoleWriteLine(std::to_string(counts.whole) + " of them whole and " + std::to_string(counts.damaged) +
                     " damaged; " + std::to_string(counts.unreadBytes) +
                     (counts.unreadBytes == 1 ? " byte" : " bytes") + " could not be read as notes.");
  }
  return SalvageIntact(totals) && !headerDamaged ? ExitConverted : ExitInputRejected;
}
