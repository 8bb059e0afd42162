// Arbitrary bytes listed from memory as --list and --list --json list them,
// or checked as --check checks them (the first byte picks the form and the
// titles' character set, the rest is the archive). A check: the report line
// of each finding, named after the archive, or the verdict of an intact file. Tab-separated: the header, one line of its column count per
// note the salvage walk finds, each title unescaped back to the title as
// stored (or as decoded, when a set is named), then one report line per finding. JSON: every line parses (a JSON
// parser of its own), the notes' titles decode to the title in UTF-8, and a
// finding's line says where it is.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "converter/inspection.h"
#include "fuzz/fuzz_memory.h"
#include "notesfile/note_walk.h"
#include "notesfile/notes_format.h"
#include "salvage/damage_report.h"
#include "salvage/damaged_header.h"
#include "salvage/note_listing.h"
#include "salvage/salvage_walk.h"

namespace {

constexpr std::string_view InputName = "in.lmn";

struct Place {
  CharsetTable koi8;  // a second set, besides the CP1252 a JSON listing takes
  int console = -1;   // standard output's memory file
};

Place* place = nullptr;

[[noreturn]] void Finding(const char* what) { FuzzFinding("listing", what); }

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// A listed title back as stored: \\ \t \r \n and \ooo undone; false when
// anything else follows a backslash, or a control byte stands unescaped.
bool Unescaped(std::string_view field, std::string& title) {
  for (std::size_t at = 0; at < field.size(); ++at) {
    const auto byte = static_cast<unsigned char>(field[at]);
    if (byte < 32 || byte == 127) return false;
    if (byte != '\\') {
      title += field[at];
      continue;
    }
    if (++at == field.size()) return false;
    const char next = field[at];
    if (next == '\\') {
      title += '\\';
    } else if (next == 't') {
      title += '\t';
    } else if (next == 'r') {
      title += '\r';
    } else if (next == 'n') {
      title += '\n';
    } else if (next >= '0' && next <= '3' && at + 2 < field.size()) {
      const int value = (next - '0') * 64 + (field[at + 1] - '0') * 8 + (field[at + 2] - '0');
      if (field[at + 1] < '0' || field[at + 1] > '7' || field[at + 2] < '0' || field[at + 2] > '7') return false;
      title += static_cast<char>(value);
      at += 2;
    } else {
      return false;
    }
  }
  return true;
}

struct Expected {
  std::vector<SalvageItem> notes;  // header and offset are what a listing shows
  std::size_t findings = 0;
  std::string report;  // each finding's line, as a check writes them
  bool intact = true;
};

Expected Salvaged(std::string_view bytes) {
  Expected expected;
  const ByteReader source = MemoryByteReader(bytes);
  Salvage salvage = BeginSalvage(source);
  SalvageItem item;
  while (NextSalvageItem(salvage, item)) {
    if (item.kind != SalvageItemKind::IntactNote) {
      expected.findings += 1;
      expected.report += std::string(InputName) + ": " + DamageReportLine(item.finding) + "\n";
    }
    if (item.kind != SalvageItemKind::SkippedBytes) expected.notes.push_back(item);
  }
  expected.intact = SalvageIntact(salvage.totals);
  return expected;
}

void CheckTabSeparated(const std::vector<std::string_view>& lines, const Expected& expected, const CharsetTable* table) {
  if (lines.empty()) Finding("no header line");
  const std::size_t columns = Split(lines.front(), '\t').size();
  if (columns != 6) Finding("a header of another column count");
  if (lines.size() != 1 + expected.notes.size() + (expected.intact ? 0 : expected.findings)) {
    Finding("lines for another count of notes and findings");
  }
  for (std::size_t at = 0; at < expected.notes.size(); ++at) {
    const std::vector<std::string_view> fields = Split(lines[1 + at], '\t');
    if (fields.size() != columns) Finding("a note's line of another column count");
    const SalvageItem& note = expected.notes[at];
    if (fields[0] != std::to_string(note.number) || fields[1] != std::to_string(note.offset)) {
      Finding("a note's line for another note");
    }
    std::string title;
    if (!Unescaped(fields[5], title)) Finding("a title escaped wrongly");
    const std::string_view stored = NoteTitle(note.header);
    if (title != (table != nullptr ? DecodeToUtf8(stored, *table) : std::string(stored))) {
      Finding("a title listed as another");
    }
  }
  for (std::size_t at = 1 + expected.notes.size(); at < lines.size(); ++at) {
    if (lines[at].find('\t') != std::string_view::npos || lines[at].empty()) Finding("a report line that is no report");
  }
}

void CheckJson(const std::vector<std::string_view>& lines, const Expected& expected, const CharsetTable& table) {
  std::size_t notes = 0;
  std::size_t findings = 0;
  for (const std::string_view line : lines) {
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) Finding("a line that is no JSON object");
    if (object.contains("damage")) {
      if (!object["damage"].is_string() || !object["offset"].is_number_unsigned() || !object["end"].is_number_unsigned()) {
        Finding("a finding's line without its fields");
      }
      if (object["end"].get<std::int64_t>() <= object["offset"].get<std::int64_t>()) Finding("a finding that ends first");
      findings += 1;
      continue;
    }
    if (findings != 0) Finding("a note's line after the report");
    if (notes == expected.notes.size()) Finding("more notes listed than found");
    const SalvageItem& note = expected.notes[notes++];
    if (!object["title"].is_string()) Finding("a note's line without its title");
    if (object["note"] != note.number || object["offset"] != note.offset) Finding("a note's line for another note");
    if (object["title"].get<std::string>() != DecodeToUtf8(NoteTitle(note.header), table)) {
      Finding("a title that does not decode to the note's");
    }
  }
  if (notes != expected.notes.size()) Finding("fewer notes listed than found");
  if (findings != (expected.intact ? 0 : expected.findings)) Finding("another count of findings");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  place = new Place;
  if (!LoadCharset("KOI8-R", place->koi8).empty()) Finding("KOI8-R not loaded");
  place->console = ConsoleIntoMemory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const bool check = (data[0] & 4) != 0;
  const bool json = !check && (data[0] & 1) != 0;
  const bool koi8 = (data[0] & 2) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const ByteReader source = MemoryByteReader(bytes);
  ConversionRun run;
  run.programName = "fuzz";
  run.inputName = InputName;
  run.source = &source;
  run.commandLine.list = !check;
  run.commandLine.check = check;
  run.commandLine.json = json;
  run.commandLine.names = {std::string(InputName)};
  if (koi8) run.conversion.charset = &place->koi8;
  // The listing closes standard output when done.
  StandardOutputIntoMemory(place->console);
  const int status = InspectOpenInput(run);
  const std::string listing = TakeMemoryFile(place->console);

  Expected expected = Salvaged(bytes);
  const NoteWalk walk = BeginNoteWalk(source);
  // A file whose own header is damaged is listed from byte 21 on when notes
  // follow it, the damaged header the first line of the report.
  const bool headerDamaged = walk.end != WalkEnd::Walking && NotesFollowDamagedHeader(source);
  if (walk.end != WalkEnd::Walking && !headerDamaged) {
    if (status != ExitInputRejected || !listing.empty() || run.reason.empty()) Finding("a refused input listed");
    return 0;
  }
  if (headerDamaged) {
    expected.intact = false;
    expected.findings += 1;
  }
  if (status != (expected.intact ? ExitConverted : ExitInputRejected)) Finding("exit status differs");
  if (check) {
    // The verdict: the report of every finding, the damaged file header's
    // first, or the count of notes of a file found intact.
    const std::string name(InputName);
    const std::string verdict = expected.intact ? IntactCheckLine(name, static_cast<std::uint32_t>(expected.notes.size())) + "\n"
                                                : (headerDamaged ? name + ": " + DamagedHeaderReportLine() + "\n" : "") + expected.report;
    if (listing != verdict) Finding("a check's verdict differs");
    return 0;
  }
  // A JSON listing of an archive without notes is empty; every other ends a line.
  if ((!listing.empty() || !json) && (listing.empty() || listing.back() != '\n')) {
    Finding("a listing that does not end a line");
  }
  std::vector<std::string_view> lines;
  if (!listing.empty()) lines = Split(std::string_view(listing).substr(0, listing.size() - 1), '\n');
  if (json) {
    CheckJson(lines, expected, *run.conversion.charset);
  } else {
    CheckTabSeparated(lines, expected, run.conversion.charset);
  }
  return 0;
}
