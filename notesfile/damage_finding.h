// What a walk found wrong in a notes file: the record both walks report
// damage in, and the words for it come from salvage/damage_report.h.
#pragma once

#include <cstdint>

enum class DamageKind {
  CutInHeader,           // the file ends inside the note's header
  ExtraBlocksPastEnd,    // its extra blocks go beyond the end of the file
  CutInText,             // the file ends inside its text
  TextPastEnd,           // its text would end beyond the file, yet notes follow it
  ExtraBlocksIntoNote,   // its extra blocks reach into the next note found
  TextIntoNote,          // its text reaches into the next note found
  TextShortOfNote,       // its text ends before the next note found, with bytes between
  BlocksMiscounted,      // it ends at the next note found with another extra-block count
  NoisyTextEnd,          // its length holds, but its text ends in bytes that do not read as text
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
