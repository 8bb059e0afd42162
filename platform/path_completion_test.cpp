/*
 * Checks path completion against a small tree of real files and directories. The first test makes
 * that tree the working directory for each relative path, calls CompletePath, and compares both
 * the addition and the choices. The second uses absolute paths, which need no change of directory.
 */
#include "platform/path_completion.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testkit/test_support.h"

namespace {

// Runs CompletePath with dir as the working directory.
PathCompletion CompleteIn(const TempDir& dir, std::string_view typed) {
  // The working directory belongs to the whole process, so it is put back before returning; the
  // other tests would otherwise start from dir.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  PathCompletion completion = CompletePath(typed);
  std::filesystem::current_path(before);
  return completion;
}

}  // namespace

TEST(PathCompletion, CompletesFromTheNamesInTheTypedDirectory) {
  TempDir dir;
  for (const char* file : {"notes.lmn", "notes-2023.lmn", "notes-2024.lmn", "only.txt", "my notes.lmn",
                           ".hidden.lmn", ".hidden-too", "sub/inner.lmn", "sub/deeper/x.lmn", "archive/a.lmn"}) {
    std::filesystem::create_directories(std::filesystem::path(dir / file).parent_path());
    WriteFile(dir / file, "x");
  }
  // Shares the start "sub" with the directory sub, so typing "sub" has two matches and nothing to
  // add, and both are listed.
  std::filesystem::create_directory(dir / "sub-empty");
  struct Case {
    std::string typed;
    std::string addition;
    std::vector<std::string> choices;
  };
  // Choices are expected in byte order: "-" sorts before ".", so notes-2023.lmn comes ahead of
  // notes.lmn.
  const std::vector<Case> cases = {
      {"o", "nly.txt", {}},                                  // one file, completed whole
      {"my", " notes.lmn", {}},                              // blanks are part of names
      {"no", "tes", {}},                                     // as far as the names agree
      {"notes", "", {"notes-2023.lmn", "notes-2024.lmn", "notes.lmn"}},
      {"notes-", "202", {}},
      {"ar", "chive/", {}},                                  // a directory gets its "/"
      {"sub", "", {"sub/", "sub-empty/"}},
      {"sub/", "", {"deeper/", "inner.lmn"}},
      {"sub/i", "nner.lmn", {}},
      {"sub/d", "eeper/", {}},
      {"", "", {"archive/", "my notes.lmn", "notes-2023.lmn", "notes-2024.lmn", "notes.lmn", "only.txt", "sub/",
                "sub-empty/"}},                               // hidden names left out
      {".h", "idden", {}},                                   // unless typed with their dot
      {"x", "", {}},                                         // no match
      {"missing/no", "", {}},                                // no such directory
      {"only.txt", "", {}},                                  // already complete
  };
  for (const Case& c : cases) {
    const PathCompletion completion = CompleteIn(dir, c.typed);
    EXPECT_EQ(completion.addition, c.addition) << '"' << c.typed << '"';
    EXPECT_EQ(completion.choices, c.choices) << '"' << c.typed << '"';
  }
}

TEST(PathCompletion, AbsolutePathsAreCompletedFromTheirDirectory) {
  TempDir dir;
  WriteFile(dir / "unique-name.lmn", "x");
  EXPECT_EQ(CompletePath(dir / "uni").addition, "que-name.lmn");
  // Without a slash at its end, the path's last component is looked up in the parent directory; as
  // the single match, already typed whole, it gains just the "/".
  EXPECT_EQ(CompletePath(dir.path).addition, "/");
}
