// Runs a note writer against a real output file and returns what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/files.h"
#include "testkit/test_support.h"

template <typename Writer>
std::string CaptureOutput(Writer write) {
  TempDir dir;
  WriteFile(dir / "in", "x");
  InputFile input;
  EXPECT_TRUE(OpenInputFile(input, dir / "in"));
  OutputFile output;
  EXPECT_EQ(CreateOutputFile(output, dir / "out", input.identity), CreateOutcome::Created);
  write(output);
  CloseOutputFile(output);
  CloseInputFile(input);
  return ReadFile(dir / "out");
}
