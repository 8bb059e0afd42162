// A temporary working directory in which the end-to-end tests run a program.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "testkit/notes_builder.h"
#include "testkit/reference_model.h"
#include "testkit/test_support.h"
#include "testkit/transcript.h"

// One of the two programs and the note block it writes.
struct ConverterProgram {
  std::string name;
  std::string path;
  std::string (*block)(std::string_view title, std::string_view text);
};

// Shown by its name in test names and messages.
inline void PrintTo(const ConverterProgram& program, std::ostream* out) { *out << program.name; }

inline const std::vector<ConverterProgram> ConverterPrograms = {
    {"lmnplain", LMNPLAIN_PATH, ReferencePlainBlock},
    {"lmnwrap", LMNWRAP_PATH, ReferenceWrappedBlock},
};

class ProgramTest : public testing::Test {
 protected:
  explicit ProgramTest(std::string program) : program_(std::move(program)) {}

  ProgramRun Run(const std::vector<std::string>& arguments, const std::string& typed = "") {
    return RunProgram(program_, arguments, InDirectory(dir.path, typed));
  }

  // Writes a notes file into the directory and remembers its bytes.
  void Input(const std::string& name, const std::string& bytes) {
    WriteFile(dir / name, bytes);
    inputs_[name] = bytes;
  }

  // Each argument vector is refused as a usage error: its message and the
  // hint on standard error, nothing on standard output, status 1.
  void ExpectUsageErrors(const std::string& name,
                         const std::vector<std::pair<std::vector<std::string>, std::string>>& cases) {
    for (const auto& [arguments, error] : cases) {
      const ProgramRun run = Run(arguments);
      EXPECT_EQ(run.out, "") << error;
      EXPECT_EQ(run.err, name + ": " + error + "\nTry '" + name + " --help' for more information.\n");
      EXPECT_EQ(run.status, 1) << error;
    }
  }

  // Every input is exactly as written: the programs never change it.
  void TearDown() override {
    for (const auto& [name, bytes] : inputs_) EXPECT_EQ(ReadFile(dir / name), bytes) << name << " changed";
  }

  TempDir dir;
  std::string program_;

 private:
  std::map<std::string, std::string> inputs_;
};

inline std::string OneNoteFile(const NoteFixture& note, std::uint8_t version = 20) {
  return NotesFileBytes(version, {note});
}
