/*
 * Pins the exact wording of the damage report, since both the report line and the mark are
 * compared as whole strings. One table drives the test: each row holds a finding and the two texts
 * expected of it, so a changed phrase must be changed in both columns. The rows cover each kind
 * that DamageReason handles, and repeat some of them for the singular "byte".
 */
#include "salvage/damage_report.h"

#include <gtest/gtest.h>

TEST(DamageReport, LinesAndMarks) {
  struct Case {
    DamageFinding finding;
    const char* line;
    const char* mark;
  };
  // The findings are filled by position: kind, note, offset, end, textPresent, textLength,
  // beyondEnd, blocksDeclared, blocksFound. Reordering the fields of DamageFinding would silently
  // shift these numbers. In the CutInText row for note 12, 1200 is the text present and 4000 the
  // length declared; the trailing 0 and 2 of the BlocksMiscounted row are the blocks declared and
  // found.
  const Case cases[] = {
      {{DamageKind::CutInHeader, 3, 900, 1000, 0, 0, 0}, "note 3 at offset 900: cut short inside its header",
       "[damaged note 3: cut short inside its header]"},
      {{DamageKind::ExtraBlocksPastEnd, 1, 21, 500, 0, 10, 0}, "note 1 at offset 21: extra blocks run past the end",
       "[damaged note 1: extra blocks run past the end]"},
      {{DamageKind::CutInText, 12, 40000, 45457, 1200, 4000, 0},
       "note 12 at offset 40000: cut short inside its text: 1200 of 4000 bytes present",
       "[damaged note 12: cut short inside its text: 1200 of 4000 bytes present]"},
      {{DamageKind::TextPastEnd, 5, 7000, 8000, 0, 9000, 312},
       "note 5 at offset 7000: its text ends 312 bytes past the end of the file",
       "[damaged note 5: its text ends 312 bytes past the end of the file]"},
      {{DamageKind::ExtraBlocksIntoNote, 2, 300, 1200, 0, 5, 0}, "note 2 at offset 300: extra blocks run into the next note",
       "[damaged note 2: extra blocks run into the next note]"},
      {{DamageKind::TextIntoNote, 4, 2100, 2600, 86, 3000, 0},
       "note 4 at offset 2100: its text runs into the next note: 86 of 3000 bytes kept",
       "[damaged note 4: its text runs into the next note: 86 of 3000 bytes kept]"},
      {{DamageKind::TextShortOfNote, 6, 5000, 5400, 31, 0, 0},
       "note 6 at offset 5000: its text ends before the next note: 31 bytes kept instead of 0",
       "[damaged note 6: its text ends before the next note: 31 bytes kept instead of 0]"},
      {{DamageKind::BlocksMiscounted, 5, 1394, 2994, 197, 197, 0, 0, 2},
       "note 5 at offset 1394: its header says 0 extra blocks, but 2 lie before its text",
       "[damaged note 5: its header says 0 extra blocks, but 2 lie before its text]"},
      {{DamageKind::NoisyTextEnd, 4, 1213, 1410, 0, 197, 0},
       "note 4 at offset 1213: its text ends in bytes that do not read as text",
       "[damaged note 4: its text ends in bytes that do not read as text]"},
      // One byte is "1 byte".
      {{DamageKind::TextShortOfNote, 3, 626, 884, 1, 0, 0},
       "note 3 at offset 626: its text ends before the next note: 1 byte kept instead of 0",
       "[damaged note 3: its text ends before the next note: 1 byte kept instead of 0]"},
      {{DamageKind::TextPastEnd, 5, 7000, 8000, 0, 9000, 1},
       "note 5 at offset 7000: its text ends 1 byte past the end of the file",
       "[damaged note 5: its text ends 1 byte past the end of the file]"},
      {{DamageKind::CutInText, 7, 900, 1157, 0, 1, 0}, "note 7 at offset 900: cut short inside its text: 0 of 1 byte present",
       "[damaged note 7: cut short inside its text: 0 of 1 byte present]"},
      {{DamageKind::SkippedBytes, 0, 100, 200, 0, 0, 0}, "bytes 100 to 199 could not be read as notes",
       "[skipped bytes 100 to 199]"},
  };
  // A failed expectation does not stop the loop, so one run shows the mismatches of the whole
  // table.
  for (const Case& c : cases) {
    EXPECT_EQ(DamageReportLine(c.finding), c.line);
    EXPECT_EQ(DamageMark(c.finding), c.mark);
  }
}
