/*
 * Keeps one pending reason in the run until it is written to standard error under the program's
 * name, and words the console's messages about inputs, note counts and note files that could not
 * be created.
 */
#include "converter/run_report.h"

#include <cstring>

#include "export/export_directory.h"
#include "platform/console.h"

void SetReason(ConversionRun& run, std::string_view name, std::string_view why, bool onlyRepeats) {
  // Holds one reason only: a later call replaces the earlier one.
  run.reason = ConsoleVisibleName(name, ConsoleChannel::Error) + ": " + std::string(why);
  run.reasonOnlyRepeats = onlyRepeats;
}

void WriteReason(const ConversionRun& run) {
  if (run.reason.empty()) return;
  ConsoleWriteReason(std::string(run.programName) + ": " + run.reason, run.reasonOnlyRepeats);
}

void ShowAboutInput(std::string_view before, const std::string& name, std::string_view after) {
  std::string line(before);
  line += ConsoleVisibleName(name);
  line += after;
  ConsoleWriteLine(line);
}

void ShowConvertedCount(std::uint32_t notes) {
  ConsoleEndLine();
  ConsoleWriteLineEnd();
  if (notes == 1) {
    ConsoleWriteLine("One note was converted.");
  } else {
    ConsoleWriteNumber(notes);
    ConsoleWriteLine(" notes were converted.");
  }
}

void ShowExportFailure(ConversionRun& run, const NoteExport& exported, Status exporting) {
  ConsoleWriteLine("Unable to open output file.");
  // The error number comes from the status, not from errno, which the console write above may have
  // changed.
  SetReason(run, EntryPath(exported.directory, exported.failedName), std::strerror(exporting.error), false);
}
