// What was found wrong in a notes file, and the words the programs use for it.
#pragma once

#include <cstdint>
#include <string>

enum class DamageKind {
  CutInHeader,           // the file ends inside the note's header
  ExtraBlocksPastEnd,    // its extra blocks go beyond the end of the file
  CutInText,             // the file ends inside its text
  TextPastEnd,           // its text would end beyond the file, yet notes follow it
  ExtraBlocksIntoNote,   // its extra blocks reach into the next note found
  TextIntoNote,          // its text reaches into the next note found
  TextShortOfNote,       // its text ends before the next note found, with bytes between
  BlocksMiscounted,      // it ends at the next note found with another extra-block count
  SkippedBytes,          // bytes in which no note could be found
};

struct DamageFinding {
  DamageKind kind = DamageKind::CutInHeader;
  std::uint32_t note = 0;        // the note's number from 1; 0 for skipped bytes
  std::int64_t offset = 0;       // of the note's header, or of the first skipped byte
  std::int64_t end = 0;          // one past the last byte the finding covers
  std::int64_t textPresent = 0;  // text bytes there are (CutInText) or kept (TextIntoNote, TextShortOfNote)
  std::int64_t textLength = 0;   // text bytes the header declares
  std::int64_t beyondEnd = 0;    // bytes the declared text goes past the end (TextPastEnd)
  std::int64_t blocksDeclared = 0;  // extra blocks the header declares (BlocksMiscounted)
  std::int64_t blocksFound = 0;     // and those that lie before its text
};

// "cut short inside its text: 1200 of 4000 bytes present", and so on.
std::string DamageReason(const DamageFinding& finding);

// One line of the damage report: "note 7 at offset 12345: " and the reason,
// or "bytes 100 to 199 could not be read as notes" (the last byte included).
std::string DamageReportLine(const DamageFinding& finding);

// The line that stands in the output before a damaged note, "[damaged note 7:
// reason]", or in place of skipped bytes, "[skipped bytes 100 to 199]".
std::string DamageMark(const DamageFinding& finding);
