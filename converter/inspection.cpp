#include "converter/inspection.h"

#include <cstring>

#include "converter/file_dialogue.h"
#include "converter/input_check.h"
#include "converter/run_report.h"
#include "converter/name_completion.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "salvage/damage_report.h"
#include "salvage/note_listing.h"
#include "notesfile/note_walk.h"
#include "salvage/salvage_walk.h"

namespace {

// The JSON listing decodes titles as CP1252 unless a character set was named.
bool SettleListingCharset(ConversionRun& run) {
  if (!run.commandLine.json || run.conversion.charset != nullptr) return true;
  const std::string error = LoadCharset("CP1252", run.charset);
  if (!error.empty()) {
    SetReason(run, "CP1252", error, false);
    return false;
  }
  run.conversion.charset = &run.charset;
  return true;
}

void WriteLine(OutputFile& output, std::string_view line) {
  WriteOutputBytes(output, line);
  WriteOutputBytes(output, "\n");
}

// The listing's view of a note the salvage walk found.
WalkedNote ListedNote(const SalvageItem& item) {
  WalkedNote note;
  note.number = item.number;
  note.header = item.header;
  note.layout = DecodeNoteLayout(item.header, item.offset);
  note.text = item.text;
  return note;
}

// The report line of a finding, as --list or --check writes it.
std::string ReportLine(const ConversionRun& run, const DamageFinding& finding) {
  const CommandLine& line = run.commandLine;
  if (line.json) return DamageJsonLine(finding);
  const std::string report = DamageReportLine(finding);
  return line.check ? ConsoleVisibleName(run.inputName) + ": " + report : report;
}

// Writes the report of every finding of a walk over the input. The report of
// a listing follows its notes, so it is written by a walk of its own, which
// holds nothing however many findings a hostile file gives.
void WriteReport(ConversionRun& run, OutputFile& listing) {
  Salvage salvage = BeginSalvage(RunSource(run));
  SalvageItem item;
  while (NextSalvageItem(salvage, item)) {
    if (item.kind != SalvageItemKind::IntactNote) WriteLine(listing, ReportLine(run, item.finding));
  }
}

// Walks the accepted input as --salvage does, so that the report says where
// every damaged note and skipped span is, writing what --list or --check asks for.
int WalkAndReport(ConversionRun& run) {
  const CommandLine& line = run.commandLine;
  const bool writes = line.list || !line.quiet;
  OutputFile listing;
  if (writes) {
    const Status opened = OpenStandardOutput(listing);
    if (!IsOk(opened)) {
      SetReason(run, "standard output", std::strerror(opened.error), false);
      return ExitRunFailed;
    }
  }
  if (line.list && !line.json) WriteLine(listing, ListingHeaderLine());
  Salvage salvage = BeginSalvage(RunSource(run));
  SalvageItem item;
  while (NextSalvageItem(salvage, item)) {
    if (line.check) {
      if (writes && item.kind != SalvageItemKind::IntactNote) WriteLine(listing, ReportLine(run, item.finding));
      continue;
    }
    if (item.kind == SalvageItemKind::SkippedBytes) continue;
    const std::string_view title = NoteTitle(item.header);
    const bool decode = run.conversion.charset != nullptr;
    const std::string shown = decode ? DecodeToUtf8(title, *run.conversion.charset) : std::string(title);
    const WalkedNote note = ListedNote(item);
    WriteLine(listing, line.json ? ListingJsonLine(note, shown) : ListingLine(note, shown));
  }
  const bool intact = SalvageIntact(salvage.totals);
  if (writes) {
    if (line.list && !intact) WriteReport(run, listing);
    if (line.check && intact) {
      WriteLine(listing, IntactCheckLine(ConsoleVisibleName(run.inputName), salvage.totals.intactNotes));
    }
    CloseOutputFile(listing);
  }
  return intact ? ExitConverted : ExitInputRejected;
}

}  // namespace

int InspectOpenInput(ConversionRun& run) {
  if (!SettleListingCharset(run)) return ExitRunFailed;
  NoteWalk walk;
  const int status = BeginInputWalk(run, false, walk);
  return status == ExitConverted ? WalkAndReport(run) : status;
}

int InspectInput(ConversionRun& run) {
  // The listing and the reasons name the input: escaped on a terminal, as
  // every message of a conversion does.
  ConsoleShowNamesAsStreamsAre();
  run.inputName = CompleteInputName(run.commandLine.names.front());
  // A failure to read the input or to write the listing is reported as in a conversion.
  NameFatalReport(run.programName, ConsoleVisibleName(run.inputName, ConsoleChannel::Error), "standard output");
  int status = ExitRunFailed;
  const Status found = FindInputFile(run.inputName);
  const Status opened = IsOk(found) ? OpenInputFile(run.input, run.inputName) : found;
  if (!IsOk(opened)) {
    SetReason(run, run.inputName, std::strerror(opened.error), false);
  } else if (run.input.stream) {
    SetReason(run, run.inputName, "not a regular file: a listing or a check reads it anywhere", false);
  } else {
    status = InspectOpenInput(run);
  }
  if (run.input.descriptor >= 0) CloseInputFile(run.input);
  WriteReason(run);
  return status;
}
