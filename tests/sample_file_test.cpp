// The bundled sample is what the builder makes of the sample notes, so tests
// that use either see the same file.
#include <gtest/gtest.h>

#include "testkit/notes_builder.h"
#include "testkit/test_support.h"

TEST(SampleFile, MatchesTheBuilder) {
  const std::string committed = ReadFile(LMN_SOURCE_DIR "/examples/sample.lmn");
  EXPECT_EQ(committed, NotesFileBytes(SampleVersion, SampleNotes()))
      << "examples/sample.lmn is stale: rebuild it with the 'sample' target";
  EXPECT_EQ(SampleNotes().size(), 12u);
}
