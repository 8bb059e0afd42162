// Runs a note writer against a real output file and returns what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/output_file.h"
#include "testkit/test_support.h"

template <typename Writer>
std::string CaptureOutput(Writer write) {
  TempDir dir;
  OutputFile output;
  if (!IsOk(CreateOutputFile(output, dir / "out"))) {
    ADD_FAILURE() << "output not opened";
    return "";
  }
  write(output);
  CloseOutputFile(output);
  return ReadFile(dir / "out");
}
