#include "converter/salvage_conversion.h"

#include <vector>

#include "platform/console.h"
#include "salvage/damage_report.h"
#include "salvage/file_source.h"

namespace {

void Report(const ConversionRun& run, const DamageFinding& finding) {
  ConsoleWriteError(std::string(run.programName) + ": " + ConsoleVisibleName(run.inputName, ConsoleChannel::Error) +
                    ": " + DamageReportLine(finding) + "\n");
}

// A mark stands on a line of its own before its note; skipped bytes are a
// block of their own, followed by the two empty lines that end a note block.
void WriteSkipped(OutputFile& output, const DamageFinding& finding) {
  WriteOutputLine(output, DamageMark(finding));
  WriteOutputLineEnd(output);
  WriteOutputLineEnd(output);
}

}  // namespace

Status SalvageNotes(ConversionRun& run, const ConverterProfile& profile, SalvageTotals& totals) {
  Salvage salvage = BeginSalvage(InputFileByteSource(run.input));
  SalvageItem item;
  // Bytes skipped before the first note are marked once that note comes: an
  // output that was there is not touched until a note is about to be written.
  // Notes in files of their own have no place for such marks: the report says
  // what was skipped.
  const bool marksSkipped = run.noteExport == nullptr;
  std::vector<DamageFinding> skippedBeforeFirst;
  while (NextSalvageItem(salvage, item)) {
    if (item.kind == SalvageItemKind::SkippedBytes) {
      Report(run, item.finding);
      if (!marksSkipped) continue;
      if (run.noteCount == 0) {
        skippedBeforeFirst.push_back(item.finding);
      } else {
        WriteSkipped(run.output, item.finding);
      }
      continue;
    }
    if (!run.commandLine.quiet) ConsoleWriteProgressDot();
    if (marksSkipped && run.noteCount == 0) {
      PrepareOutputForFirstNote(run);
      for (const DamageFinding& skipped : skippedBeforeFirst) WriteSkipped(run.output, skipped);
    }
    std::string mark;
    if (item.kind == SalvageItemKind::DamagedNote) {
      Report(run, item.finding);
      mark = DamageMark(item.finding);
    }
    const Status delivered = DeliverNote(run, profile, NoteTitle(item.header), TextBeforeZero(item.text), mark);
    if (!IsOk(delivered)) {
      totals = salvage.totals;
      return delivered;
    }
  }
  totals = salvage.totals;
  return StatusOk;
}

int SalvageInput(ConversionRun& run, const ConverterProfile& profile) {
  const int rejected = AcceptInput(run, true);
  if (rejected != InputAccepted) return rejected;
  if (run.input.stream) {
    // The search for notes reads the input anywhere; a stream is read once.
    ConsoleWriteLine("Input file " + run.inputName + " can't be salvaged: it is not a regular file.");
    SetReason(run, run.inputName, "--salvage needs a regular file, not a pipe or device", true);
    // As for a check: the file cannot be used so, which is no damage of it.
    return ExitDialogueEnded;
  }
  if (ShowWhenEmpty(run)) return ExitConverted;
  SalvageTotals totals;
  const Status salvaged = SalvageNotes(run, profile, totals);
  if (!IsOk(salvaged)) {
    ShowExportFailure(run, salvaged);
    return ExitDialogueEnded;
  }
  CloseWrittenNotes(run);
  if (!run.commandLine.quiet) {
    ShowConvertedCount(run.noteCount);
    ConsoleWriteLine(std::to_string(totals.intactNotes) + " of them whole and " + std::to_string(totals.damagedNotes) +
                     " damaged; " + std::to_string(totals.skippedBytes) + " bytes could not be read as notes.");
  }
  return SalvageIntact(totals) ? ExitConverted : ExitInputRejected;
}
