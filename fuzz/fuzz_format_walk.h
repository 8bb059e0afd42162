// What the targets of the formats for other notes programs (ENEX, JSON Lines)
// share: the first byte's settings, the walk of the rest from memory into a
// memory output in that format, and the notes the model says it must hold,
// decoded to UTF-8 as the format takes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_run.h"
#include "notesfile/notes_format.h"
#include "salvage/resync.h"
#include "testkit/reference_model.h"

enum class FormatKind { Enex, JsonLines };

// The first byte: bit 0 --salvage (taken only where the notes follow each
// other to the end, where it must give the same notes), bit 1 KOI8-R rather
// than the CP1252 the formats default to, bit 2 --eol=lf.
struct FormatSettings {
  bool salvage = false;
  bool koi8 = false;
  bool lf = false;
};

inline FormatSettings FormatSettingsOf(unsigned char first) {
  return {(first & 1) != 0, (first & 2) != 0, (first & 4) != 0};
}

struct FormatPlace {
  CharsetTable cp1252;
  CharsetTable koi8;
  RunPlace files;
};

inline FormatPlace* MakeFormatPlace(const char* target) {
  auto* place = new FormatPlace;
  if (!LoadCharset("CP1252", place->cp1252).empty() || !LoadCharset("KOI8-R", place->koi8).empty()) {
    FuzzFinding(target, "character sets not loaded");
  }
  MakeRunPlace(place->files);
  return place;
}

using FormatRun = RunResult;

// The conversion of the open files as a run with --enex or --json makes it,
// the files being memory: the walk, the closing and the reason.
inline FormatRun WalkIntoFormat(FormatPlace& place, std::string_view bytes, FormatKind kind, const FormatSettings& settings,
                                bool salvage) {
  const ByteReader source = MemoryByteReader(bytes);
  ConversionRun run;
  run.commandLine.enex = kind == FormatKind::Enex;
  run.commandLine.json = kind == FormatKind::JsonLines;
  run.commandLine.salvage = salvage;
  run.inputName = "in.lmn";
  run.outputName = kind == FormatKind::Enex ? "out.enex" : "out.jsonl";
  run.source = &source;
  run.conversion.charset = settings.koi8 ? &place.koi8 : &place.cp1252;
  if (settings.lf) run.conversion.lineEnd = "\n";
  return ConvertInMemory(place.files, run);
}

struct Utf8Note {
  std::string title;
  std::string text;
};

// The notes the model predicts, decoded with the run's set.
inline std::vector<Utf8Note> DecodedNotes(const PredictedRun& predicted, const CharsetTable& table) {
  std::vector<Utf8Note> notes;
  notes.reserve(predicted.notes.size());
  for (const ConvertedNote& note : predicted.notes) notes.push_back({DecodeToUtf8(note.title, table), DecodeToUtf8(note.text, table)});
  return notes;
}

// The walk checked for what every format shares: status, note count and
// reason (on standard error too) as the model says, nothing written without a note, the input
// unchanged. Calls check(output, notes) for the output's own property, once
// for the plain walk and once more for the salvage when the first byte asks
// and the notes follow each other to the end.
template <typename CheckOutput>
void CheckFormatWalk(FormatPlace& place, const char* target, const unsigned char* data, std::size_t size, FormatKind kind,
                     CheckOutput check) {
  if (size == 0) return;
  const FormatSettings settings = FormatSettingsOf(data[0]);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string before(bytes);
  const PredictedRun predicted = PredictConversion(bytes, "in.lmn");
  const std::vector<Utf8Note> notes = DecodedNotes(predicted, settings.koi8 ? place.koi8 : place.cp1252);
  const bool salvageToo = settings.salvage && predicted.status == ExitConverted &&
                          ArchiveChainReachesEnd(MemoryByteReader(bytes), NotesFileHeaderSize);
  for (const bool salvage : {false, true}) {
    if (salvage && !salvageToo) break;
    const FormatRun run = WalkIntoFormat(place, bytes, kind, settings, salvage);
    if (run.status != predicted.status) FuzzFinding(target, "exit status differs");
    if (run.notes != notes.size()) FuzzFinding(target, "note count differs");
    if ((run.reason.empty() ? "" : run.reason + "\n") != predicted.reason) FuzzFinding(target, "reason differs");
    if (run.errors != (predicted.reason.empty() ? "" : "fuzz: " + predicted.reason)) {
      FuzzFinding(target, "standard error other than the reason");
    }
    // The output is not touched before the first note.
    if (run.notes == 0 && !run.output.empty()) FuzzFinding(target, "an output written without a note");
    if (run.notes > 0) check(run.output, notes, settings, salvage);
  }
  if (bytes != before) FuzzFinding(target, "input changed");
}
