// The bundled sample is what the builder makes of the sample notes, so tests
// that use either see the same file.
#include <gtest/gtest.h>

#include "testkit/damaged_files.h"
#include "testkit/notes_builder.h"
#include "testkit/test_support.h"

TEST(SampleFile, MatchesTheBuilder) {
  const std::string committed = ReadFile(LMN_SOURCE_DIR "/examples/sample.lmn");
  EXPECT_EQ(committed, NotesFileBytes(SampleVersion, SampleNotes()))
      << "examples/sample.lmn is stale: rebuild it with the 'sample' target";
  EXPECT_EQ(SampleNotes().size(), 12u);
}

TEST(SampleFile, DamagedSampleMatchesTheBuilder) {
  const std::string committed = ReadFile(LMN_SOURCE_DIR "/examples/damaged.lmn");
  EXPECT_EQ(committed, DamagedSample().bytes) << "examples/damaged.lmn is stale: rebuild it with the 'sample' target";
  // Its damage costs only the notes it touches.
  const SalvageScore score = ScoreSalvage(DamagedSampleOriginal(), DamagedSample());
  EXPECT_EQ(score.untouchedNotes, 7);
  EXPECT_EQ(score.untouchedWhole, 7);
  EXPECT_EQ(score.touchedMarked, 3);
  EXPECT_EQ(score.falseNotes, 0);
}
