#include "converter/salvage_conversion.h"

#include "converter/input_check.h"
#include "converter/run_report.h"
#include "platform/console.h"
#include "salvage/damage_report.h"
#include "salvage/salvage_walk.h"

namespace {

void Report(const ConversionRun& run, const DamageFinding& finding) {
  ConsoleWriteError(std::string(run.programName) + ": " + ConsoleVisibleName(run.inputName, ConsoleChannel::Error) +
                    ": " + DamageReportLine(finding) + "\n");
}

// Every item of the salvage walk into the sink; failed when the export could
// not create a note's file.
Status SalvageNotes(ConversionRun& run, NoteSink& sink, SalvageTotals& totals) {
  Salvage salvage = BeginSalvage(RunSource(run));
  SalvageItem item;
  while (NextSalvageItem(salvage, item)) {
    if (item.kind == SalvageItemKind::SkippedBytes) {
      Report(run, item.finding);
      SinkSkipped(sink, item.finding);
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
      return delivered;
    }
  }
  totals = salvage.totals;
  return StatusOk;
}

}  // namespace

int SalvageInput(ConversionRun& run, NoteSink& sink) {
  NoteWalk walk;
  if (const int rejected = BeginInputWalk(run, true, walk); rejected != ExitConverted) return rejected;
  if (run.input.stream) {
    // The search for notes reads the input anywhere; a stream is read once.
    ShowAboutInput("Input file ", run.inputName, " can't be salvaged: it is not a regular file.");
    SetReason(run, run.inputName, "--salvage needs a regular file, not a pipe or device", true);
    // As for a check: the file cannot be used so, which is no damage of it.
    return ExitRunFailed;
  }
  if (ShowWhenEmpty(run, walk)) return ExitConverted;
  SalvageTotals totals;
  const Status salvaged = SalvageNotes(run, sink, totals);
  if (!IsOk(salvaged)) {
    ShowExportFailure(run, *sink.noteExport, salvaged);
    return ExitRunFailed;
  }
  CloseSink(sink);
  if (!run.commandLine.quiet) {
    ShowConvertedCount(run.noteCount);
    ConsoleWriteLine(std::to_string(totals.intactNotes) + " of them whole and " + std::to_string(totals.damagedNotes) +
                     " damaged; " + std::to_string(totals.skippedBytes) + " bytes could not be read as notes.");
  }
  return SalvageIntact(totals) ? ExitConverted : ExitInputRejected;
}
