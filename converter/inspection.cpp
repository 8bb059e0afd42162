#include "converter/inspection.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "converter/file_dialogue.h"
#include "converter/input_check.h"
#include "converter/run_report.h"
#include "converter/name_completion.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file_identity.h"
#include "salvage/damage_report.h"
#include "salvage/damaged_header.h"
#include "platform/input_reader.h"
#include "platform/terminal_text.h"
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

// What the inspection of several inputs shares: the listing on standard
// output, opened once, and whether its header line was written.
struct Inspection {
  OutputFile listing;
  bool writes = false;
  bool manyInputs = false;  // a listing then names each line's archive
  bool headerWritten = false;
  // What starts each note's line when there are several inputs: the
  // archive's name as a column, or as a JSON field up to its comma.
  std::string archiveField;
  std::string line;  // the note's line being built, kept from note to note
};

// A name as a JSON string's contents: UTF-8 as it is, any other byte as the
// lone surrogate \udcXX, as a reader that escapes a file name's undecodable
// bytes so (surrogateescape) reads it back.
std::string JsonName(std::string_view name) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string utf8;
  std::size_t at = 0;
  while (at < name.size()) {
    const auto lead = static_cast<unsigned char>(name[at]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    bool valid = length != 0 && at + length <= name.size() && (length != 2 || lead >= 0xC2);
    for (std::size_t next = 1; valid && next < length; ++next) {
      valid = (static_cast<unsigned char>(name[at + next]) & 0xC0) == 0x80;
    }
    if (valid && length == 3) {
      const auto second = static_cast<unsigned char>(name[at + 1]);
      valid = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0);
    } else if (valid && length == 4) {
      const auto second = static_cast<unsigned char>(name[at + 1]);
      valid = lead <= 0xF4 && !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
    }
    if (valid) {
      utf8 += JsonEscaped(name.substr(at, length));
      at += length;
    } else {
      utf8 += "\\udc";
      utf8 += Hex[lead >> 4];
      utf8 += Hex[lead & 0x0F];
      ++at;
    }
  }
  return utf8;
}

// line of a listing, with the archive's name as its first field when there
// are several: a column of the tab-separated listing, a field of JSON.
std::string WithArchive(const ConversionRun& run, const Inspection& inspection, std::string line) {
  if (!inspection.manyInputs) return line;
  if (run.commandLine.json) return "{\"archive\":\"" + JsonName(run.inputName) + "\"," + line.substr(1);
  return TabSeparatedField(run.inputName, FieldControls::InOctal) + '\t' + line;
}

// The report line of a finding, as --list or --check writes it.
// A line of the damage report, about bytes offset to end (of note, or none
// for 0), as --list or --check writes it: JSON, or the text, named after the
// archive where a check or several inputs ask for it.
std::string ReportLine(const ConversionRun& run, const Inspection& inspection, const std::string& report,
                       std::uint32_t note, std::int64_t offset, std::int64_t end) {
  if (run.commandLine.json) return WithArchive(run, inspection, ReportJsonLine(report, note, offset, end));
  return run.commandLine.check || inspection.manyInputs ? ConsoleVisibleName(run.inputName) + ": " + report : report;
}

std::string ReportLine(const ConversionRun& run, const Inspection& inspection, const DamageFinding& finding) {
  return ReportLine(run, inspection, DamageReportLine(finding), finding.note, finding.offset, finding.end);
}

// The report line of a file header that is damaged.
std::string HeaderReportLine(const ConversionRun& run, const Inspection& inspection) {
  return ReportLine(run, inspection, DamagedHeaderReportLine(), 0, 0, NotesFileHeaderSize);
}

// The header line of a tab-separated listing, before its first line.
void BeginListing(const ConversionRun& run, Inspection& inspection) {
  if (!run.commandLine.list || run.commandLine.json || inspection.headerWritten) return;
  WriteLine(inspection.listing, inspection.manyInputs ? "archive\t" + ListingHeaderLine() : ListingHeaderLine());
  inspection.headerWritten = true;
}

// True when a decoding with table leaves title as it is: its bytes are below
// 0x80 and the set's lower half is ASCII.
bool DecodesAsItIs(std::string_view title, const CharsetTable& table) {
  if (!table.lowerHalfAscii) return false;
  return std::all_of(title.begin(), title.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

// The listing's line of the note numbered number, with header, layout and
// text as stored, its title decoded when a set was named: built in the
// inspection's one buffer and written with its line end at once.
void WriteNoteLine(const ConversionRun& run, Inspection& inspection, std::uint32_t number, const NoteHeader& header,
                   const NoteLayout& layout, std::string_view text) {
  const std::string_view title = NoteTitle(header);
  const CharsetTable* charset = run.conversion.charset;
  const bool decode = charset != nullptr && !DecodesAsItIs(title, *charset);
  const std::string decoded = decode ? DecodeToUtf8(title, *charset) : std::string();
  const std::string_view shown = decode ? std::string_view(decoded) : title;
  if (!inspection.manyInputs) {
    // Most lines need no escape: built where the output buffer goes on, or
    // on the stack when it is nearly full.
    char bytes[ListingLineRoom];
    char* const room = OutputRoom(inspection.listing, ListingLineRoom);
    char* const out = room != nullptr ? room : bytes;
    const char* const end = WritePlainListingLine(out, run.commandLine.json, number, layout, text, shown);
    if (end != nullptr && room != nullptr) {
      KeepOutputRoom(inspection.listing, end);
      return;
    }
    if (end != nullptr) {
      WriteOutputBytes(inspection.listing, std::string_view(bytes, static_cast<std::size_t>(end - bytes)));
      return;
    }
  }
  std::string& line = inspection.line;
  line.clear();
  if (inspection.manyInputs) line += inspection.archiveField;
  const std::size_t start = line.size();
  if (run.commandLine.json) {
    AppendListingJsonLine(line, number, layout, text, shown);
    // The archive's field opens the object: the note's fields follow it.
    if (inspection.manyInputs) line[start] = ',';
  } else {
    AppendListingLine(line, number, layout, text, shown);
  }
  line += '\n';
  WriteOutputBytes(inspection.listing, line);
}

// Writes the report of every finding of a walk over the input. The report of
// a listing follows its notes, so it is written by a walk of its own, which
// holds nothing however many findings a hostile file gives.
void WriteReport(ConversionRun& run, Inspection& inspection, bool headerDamaged) {
  if (headerDamaged) WriteLine(inspection.listing, HeaderReportLine(run, inspection));
  Salvage salvage = BeginSalvage(RunSource(run));
  SalvageItem item;
  while (NextSalvageItem(salvage, item)) {
    if (item.kind != SalvageItemKind::IntactNote) WriteLine(inspection.listing, ReportLine(run, inspection, item.finding));
  }
}

// Walks the accepted input as --salvage does, so that the report says where
// every damaged note and skipped span is, writing what --list or --check asks
// for. headerDamaged: the file's own header is damaged, and notes follow it.
int WalkAndReport(ConversionRun& run, Inspection& inspection, bool headerDamaged) {
  const CommandLine& line = run.commandLine;
  BeginListing(run, inspection);
  // A check reads the trusted chain's headers once, to its end: its walk
  // reads no faster ahead (measured on the tiny notes' bench file).
  run.readsTrustedChainAhead = line.list;
  if (line.check && inspection.writes && headerDamaged) WriteLine(inspection.listing, HeaderReportLine(run, inspection));
  Salvage salvage = BeginSalvage(RunSource(run));
  SalvageItem item;
  // A check needs no note of a chain trusted to the end: they are all intact.
  while (!(line.check && BookTrustedChain(salvage)) && NextSalvageItem(salvage, item)) {
    if (line.check) {
      if (inspection.writes && item.kind != SalvageItemKind::IntactNote) {
        WriteLine(inspection.listing, ReportLine(run, inspection, item.finding));
      }
      continue;
    }
    if (item.kind == SalvageItemKind::SkippedBytes) continue;
    WriteNoteLine(run, inspection, item.number, item.header, DecodeNoteLayout(item.header, item.offset), item.text);
    // After the line: the item's text lies in the read-ahead.
    ReadTrustedChainAhead(run, salvage);
  }
  const bool intact = SalvageIntact(salvage.totals) && !headerDamaged;
  if (inspection.writes) {
    if (line.list && !intact) WriteReport(run, inspection, headerDamaged);
    if (line.check && intact) {
      WriteLine(inspection.listing, IntactCheckLine(ConsoleVisibleName(run.inputName), salvage.totals.intactNotes));
    }
  }
  return intact ? ExitConverted : ExitInputRejected;
}

// A stream is read once: the plain walk goes on from the file header it
// accepted, and the report is of where its chain breaks, the first damage
// (what follows it cannot be told from notes without reading back).
int WalkStreamAndReport(ConversionRun& run, Inspection& inspection, NoteWalk& walk) {
  const CommandLine& line = run.commandLine;
  BeginListing(run, inspection);
  WalkedNote note;
  while (NextWalkedNote(walk, note)) {
    if (line.list) WriteNoteLine(run, inspection, note.number, note.header, note.layout, note.text);
  }
  if (walk.end == WalkEnd::ReadFailed) {
    SetWalkReason(run, walk);
    return ExitInputRejected;
  }
  const bool intact = walk.end == WalkEnd::AtEnd;
  if (inspection.writes) {
    if (!intact) WriteLine(inspection.listing, ReportLine(run, inspection, walk.finding));
    if (line.check && intact) {
      WriteLine(inspection.listing, IntactCheckLine(ConsoleVisibleName(run.inputName), walk.notes));
    }
  }
  return intact ? ExitConverted : ExitInputRejected;
}

// Lists or checks an input that can be read anywhere (run's open file, or
// run.source). A file whose own header is damaged is searched for notes from
// byte 21 on, and rejected as any other when none is found there.
int InspectReadable(ConversionRun& run, Inspection& inspection) {
  const bool headerDamaged = NotesFollowDamagedHeader(RunSource(run));
  NoteWalk walk;
  const int status = headerDamaged ? ExitConverted : BeginInputWalk(run, false, walk);
  return status == ExitConverted ? WalkAndReport(run, inspection, headerDamaged) : status;
}

// Lists or checks the input named name: returns its exit status, a reason
// written on standard error.
int InspectOne(ConversionRun& run, Inspection& inspection, const std::string& name) {
  const bool standardInput = name == StandardStreamName;
  run.inputName = standardInput ? name : CompleteInputName(name);
  run.reason.clear();
  if (inspection.manyInputs) {
    inspection.archiveField = run.commandLine.json ? "{\"archive\":\"" + JsonName(run.inputName) + "\""
                                                   : TabSeparatedField(run.inputName, FieldControls::InOctal) + '\t';
  }
  // A failure to read the input or to write the listing is reported as in a conversion.
  NameFatalReport(run.programName, ConsoleVisibleName(run.inputName, ConsoleChannel::Error), "standard output");
  int status = ExitRunFailed;
  const Status found = standardInput ? Status{} : FindInputFile(run.inputName);
  const Status opened = !IsOk(found)     ? found
                        : standardInput ? OpenStandardInput(run.input)
                                        : OpenInputFile(run.input, run.inputName);
  if (!IsOk(opened)) {
    SetReason(run, run.inputName, std::strerror(opened.error), false);
  } else if (run.input.stream) {
    NoteWalk walk;
    status = BeginInputWalk(run, false, walk);
    if (status == ExitConverted) status = WalkStreamAndReport(run, inspection, walk);
  } else {
    status = InspectReadable(run, inspection);
  }
  if (run.input.descriptor >= 0) CloseInputFile(run.input);
  WriteReason(run);
  return status;
}

// The first input, by its name in names, that is the file standard error is
// on, or standard output when listing writes there; null when none is. Its
// lines would go into the archive.
const std::string* InputOnTheConsole(const std::vector<std::string>& names, bool writes, ConsoleOnFile& on) {
  for (const std::string& name : names) {
    FileIdentity input;
    const bool found = name == StandardStreamName ? IsOk(IdentifyDescriptor(STDIN_FILENO, input))
                                                  : IsOk(IdentifyName(CompleteInputName(name), input));
    on = found ? ConsoleIsOnFile(input) : ConsoleOnFile::No;
    if (on == ConsoleOnFile::StandardError || (on == ConsoleOnFile::StandardOutput && writes)) return &name;
  }
  return nullptr;
}

}  // namespace

int InspectInputs(ConversionRun& run) {
  // The listing and the reasons name the inputs: escaped on a terminal, as
  // every message of a conversion does.
  ConsoleShowNamesAsStreamsAre();
  if (!SettleListingCharset(run)) {
    WriteReason(run);
    return ExitRunFailed;
  }
  const CommandLine& line = run.commandLine;
  Inspection inspection;
  inspection.writes = line.list || !line.quiet;
  inspection.manyInputs = line.names.size() > 1;
  ConsoleOnFile on = ConsoleOnFile::No;
  if (const std::string* input = InputOnTheConsole(line.names, inspection.writes, on)) {
    // Said on standard error unless that is the file.
    if (on == ConsoleOnFile::StandardOutput) {
      const std::string shown = *input == StandardStreamName ? *input : CompleteInputName(*input);
      ConsoleWriteError("Standard output is the input file \"" + ConsoleVisibleName(shown, ConsoleChannel::Error) +
                        "\".\n");
    }
    return ExitRunFailed;
  }
  if (inspection.writes) {
    const Status opened = OpenStandardOutput(inspection.listing);
    if (!IsOk(opened)) {
      SetReason(run, "standard output", std::strerror(opened.error), false);
      WriteReason(run);
      return ExitRunFailed;
    }
  }
  int status = ExitConverted;
  for (const std::string& name : line.names) status = std::max(status, InspectOne(run, inspection, name));
  if (inspection.writes) CloseOutputFile(inspection.listing);
  return status;
}

int InspectOpenInput(ConversionRun& run) {
  if (!SettleListingCharset(run)) return ExitRunFailed;
  Inspection inspection;
  inspection.writes = run.commandLine.list || !run.commandLine.quiet;
  if (inspection.writes) {
    const Status opened = OpenStandardOutput(inspection.listing);
    if (!IsOk(opened)) {
      SetReason(run, "standard output", std::strerror(opened.error), false);
      return ExitRunFailed;
    }
  }
  const int status = InspectReadable(run, inspection);
  if (inspection.writes) CloseOutputFile(inspection.listing);
  return status;
}
