// Salvages a notes file into a plain text file, as a conversion with the
// plain writer does, for timing the salvage walk on large files:
//   salvage_convert INPUT OUTPUT
// Prints the totals; the report lines go to standard error.
#include <cstdio>

#include "converter/plain_note.h"
#include "converter/salvage_conversion.h"

namespace {

void ReportOnError(const DamageFinding& finding) { std::fprintf(stderr, "%s\n", DamageReportLine(finding).c_str()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: salvage_convert INPUT OUTPUT\n");
    return 2;
  }
  ConversionRun run;
  run.inputName = argv[1];
  run.outputName = argv[2];
  if (!IsComplete(OpenInputFile(run.input, run.inputName)) || !IsComplete(OpenOutputFile(run.output, run.outputName)) ||
      !IsComplete(EmptyOutputFile(run.output))) {
    std::perror("salvage_convert");
    return 1;
  }
  const ConverterProfile profile{"salvage", WritePlainNote, "salvage_convert", ""};
  const SalvageTotals totals = SalvageNotes(run, profile, ReportOnError);
  CloseFiles(run);
  std::printf("%u intact, %u damaged, %lld bytes skipped, accounting %s\n", totals.intactNotes, totals.damagedNotes,
              static_cast<long long>(totals.skippedBytes), totals.accountingHolds ? "holds" : "FAILS");
  return totals.accountingHolds ? 0 : 1;
}
