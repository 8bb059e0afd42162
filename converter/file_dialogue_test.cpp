/*
 * Checks the name and answer helpers with tables of literals, and the existence check against a
 * temporary directory, without running the dialogue itself.
 */
#include "converter/file_dialogue.h"

#include <gtest/gtest.h>

#include "testkit/test_support.h"

TEST(FileDialogue, ExtensionIsLookedForInTheFinalPathComponent) {
  struct Case {
    const char* name;
    const char* component;
    bool extension;
  };
  // A slash or backslash outranks a colon: "C:old.dir\notes" is cut at the backslash, leaving
  // "notes", so the full stop in the directory doesn't count as an extension.
  const Case cases[] = {
      {"notes", "notes", false},
      {"notes.", "notes.", true},
      {"notes.lmn", "notes.lmn", true},
      {"old.dir/notes", "notes", false},
      {"old.dir\\notes", "notes", false},
      {"C:notes", "notes", false},
      {"C:old.dir\\notes", "notes", false},
      {"a:b/c.d", "c.d", true},
      {"dir/", "", false},
      {".hidden", ".hidden", true},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FinalPathComponent(c.name), c.component) << c.name;
    EXPECT_EQ(HasExtension(c.name), c.extension) << c.name;
  }
}

TEST(FileDialogue, OnlyAnAnswerStartingWithYMeansYes) {
  for (const char* yes : {"y", "Y", "Yes", "yes please", "yn"}) EXPECT_TRUE(IsYes(yes)) << yes;
  // Only the first character decides, so leading blanks make a no.
  for (const char* no : {"", "n", "no", "OK", " y", "\ty"}) EXPECT_FALSE(IsYes(no)) << no;
}

TEST(FileDialogue, FileExistsIsFalseForDirectoriesAndMissingNames) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  EXPECT_TRUE(FileExists(dir / "file"));
  // A device counts as existing; only directories and failed lookups don't.
  EXPECT_TRUE(FileExists("/dev/null"));
  EXPECT_FALSE(FileExists(dir.path));
  EXPECT_FALSE(FileExists(dir / "missing"));
  EXPECT_FALSE(FileExists(""));
}
