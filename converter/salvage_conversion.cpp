#include "converter/salvage_conversion.h"

#include "platform/console.h"
#include "salvage/file_source.h"

namespace {

// A mark stands on a line of its own; skipped bytes are a block of their own.
void WriteMark(OutputFile& output, const DamageFinding& finding) { WriteOutputLine(output, DamageMark(finding)); }

void WriteSkipped(OutputFile& output, const DamageFinding& finding) {
  WriteMark(output, finding);
  WriteOutputLineEnd(output);
  WriteOutputLineEnd(output);
}

}  // namespace

SalvageTotals SalvageNotes(ConversionRun& run, const ConverterProfile& profile, ReportFindingOperation report) {
  Salvage salvage = BeginSalvage(InputFileByteSource(run.input));
  SalvageItem item;
  while (NextSalvageItem(salvage, item)) {
    if (item.kind == SalvageItemKind::SkippedBytes) {
      report(item.finding);
      WriteSkipped(run.output, item.finding);
      continue;
    }
    ConsoleWriteProgressDot();
    if (item.kind == SalvageItemKind::DamagedNote) {
      report(item.finding);
      WriteMark(run.output, item.finding);
    }
    const std::string_view title = item.titleKept ? NoteTitle(item.header) : std::string_view();
    const std::string_view text =
        item.text.empty() ? std::string_view()
                          : TextBeforeZero(reinterpret_cast<const unsigned char*>(item.text.data()), item.text.size());
    profile.writeNote(run.output, title, text);
    run.noteCount += 1;
  }
  return salvage.totals;
}
