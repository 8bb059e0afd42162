// Arbitrary bytes converted as a run with --salvage converts them, the files
// being memory (the first byte: bit 0 JSON Lines rather than note blocks, bit
// 1 --eol=lf, bit 2 the input a stream; the rest the archive), checked against the salvage walk's own items: every note
// found, whole or damaged, is in the output in order, a damaged one after its
// mark (or with it as "damage" in JSON), skipped bytes marked between the
// blocks; standard error holds one report line per finding, in order; the
// status says whether the file was whole. A file refused as no notes file is
// refused as the model says, with nothing written; a stream is not salvaged.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_run.h"
#include "notesfile/note_walk.h"
#include "notesfile/notes_format.h"
#include "salvage/damage_report.h"
#include "salvage/damaged_header.h"
#include "salvage/salvage_walk.h"
#include "testkit/reference_model.h"

namespace {

constexpr std::string_view InputName = "in.lmn";

struct Place {
  CharsetTable cp1252;
  RunPlace files;
};

Place* place = nullptr;

[[noreturn]] void Finding(const char* what) { FuzzFinding("salvage conversion", what); }

using Converted = RunResult;

struct Settings {
  bool json = false;
  bool lf = false;
  bool stream = false;
};

Converted Convert(std::string_view bytes, const Settings& settings) {
  const bool json = settings.json;
  const ByteReader source = MemoryByteReader(bytes);
  ConversionRun run;
  run.commandLine.salvage = true;
  run.commandLine.json = json;
  run.inputName = InputName;
  run.outputName = json ? "out.jsonl" : "out.txt";
  run.source = &source;
  if (json) run.conversion.charset = &place->cp1252;
  if (settings.lf) run.conversion.lineEnd = "\n";
  run.input.stream = settings.stream;
  return ConvertInMemory(place->files, run);
}

// The output of --eol=lf: each CR LF pair made LF, nothing else changed.
std::string WithLineFeeds(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') continue;
    out += bytes[at];
  }
  return out;
}

// A JSON line of a note: number, title and text decoded, damage mark or null.
void CheckJsonLine(std::string_view line, std::uint32_t number, const SalvageItem& item, const std::string& mark) {
  const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (object.is_discarded() || !object.is_object() || object.size() != 4) Finding("a note's line that is no object of its fields");
  if (object["note"] != number) Finding("a note's line numbered other than its place");
  if (!object["title"].is_string() || object["title"].get<std::string>() != DecodeToUtf8(NoteTitle(item.header), place->cp1252)) {
    Finding("a title that reads back as another");
  }
  if (!object["text"].is_string() || object["text"].get<std::string>() != DecodeToUtf8(TextBeforeZero(item.text), place->cp1252)) {
    Finding("a text that reads back as another");
  }
  const nlohmann::json& damage = object["damage"];
  if (mark.empty() ? !damage.is_null() : !damage.is_string() || damage.get<std::string>() != mark) {
    Finding("a note's damage other than its mark");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  place = new Place;
  if (!LoadCharset("CP1252", place->cp1252).empty()) Finding("CP1252 not loaded");
  MakeRunPlace(place->files);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const Settings settings{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0};
  const bool json = settings.json;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string before(bytes);
  const Converted converted = Convert(bytes, settings);
  if (bytes != before) Finding("input changed");

  const ByteReader source = MemoryByteReader(bytes);
  // A stream is never searched: the damaged file header is refused as any other.
  const bool headerDamaged = !settings.stream && NotesFollowDamagedHeader(source);
  if (!headerDamaged && BeginNoteWalk(source).end != WalkEnd::Walking) {
    // Refused before any salvage, as a plain conversion refuses it.
    const PredictedRun predicted = PredictConversion(bytes, InputName);
    if (converted.status != predicted.status || converted.notes != 0 || !converted.output.empty()) {
      Finding("a refused file converted");
    }
    if (converted.errors != "fuzz: " + predicted.reason) Finding("a refused file's reason differs");
    return 0;
  }
  if (settings.stream) {
    // Even one without notes: the run cannot do what was asked.
    if (converted.status != ExitRunFailed || converted.notes != 0 || !converted.output.empty()) Finding("a stream salvaged");
    if (converted.errors != "fuzz: in.lmn: --salvage needs a regular file, not a pipe or device\n") {
      Finding("a stream's reason differs");
    }
    return 0;
  }
  const std::string reportStart = "fuzz: " + std::string(InputName) + ": ";
  std::string errors = headerDamaged ? reportStart + DamagedHeaderReportLine() + "\n" : "";
  std::string output;
  std::size_t lineStart = 0;
  std::uint32_t notes = 0;
  Salvage salvage = BeginSalvage(source);
  SalvageItem item;
  while (NextSalvageItem(salvage, item)) {
    if (item.kind != SalvageItemKind::IntactNote) errors += reportStart + DamageReportLine(item.finding) + "\n";
    if (item.kind == SalvageItemKind::SkippedBytes) {
      // The mark, then the readable runs of plain skipped bytes (a header
      // cut short at the end has none).
      if (!json) {
        output += DamageMark(item.finding) + "\r\n";
        if (item.finding.kind == DamageKind::SkippedBytes) output += ReferenceReadableRuns(bytes, item.offset, item.end);
        output += "\r\n\r\n";
      }
      continue;
    }
    notes += 1;
    const std::string mark = item.kind == SalvageItemKind::DamagedNote ? DamageMark(item.finding) : std::string();
    if (!json) {
      if (!mark.empty()) output += mark + "\r\n";
      output += ReferencePlainBlock(NoteTitle(item.header), TextBeforeZero(item.text));
      continue;
    }
    // JSON Lines: one line per note, ended by LF.
    const std::size_t end = converted.output.find('\n', lineStart);
    if (end == std::string::npos) Finding("fewer JSON lines than notes");
    CheckJsonLine(std::string_view(converted.output).substr(lineStart, end - lineStart), notes, item, mark);
    lineStart = end + 1;
  }
  if (converted.notes != notes) Finding("note count differs");
  const int status = SalvageIntact(salvage.totals) && !headerDamaged ? ExitConverted : ExitInputRejected;
  if (converted.status != status) Finding("exit status differs");
  if (!converted.reason.empty()) Finding("a reason besides the report");
  if (converted.errors != errors) Finding("standard error other than the report of each finding");
  // Nothing is written without a note, the marks of skipped bytes included.
  if (!json && settings.lf) output = WithLineFeeds(output);
  if (json ? lineStart != converted.output.size() : converted.output != (notes > 0 ? output : "")) {
    Finding("output differs");
  }
  return 0;
}
