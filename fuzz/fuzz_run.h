// One conversion of the open files, as a run makes it, with every file in
// memory: the output, the input's descriptor, standard error and the
// console. The targets fill the run's options and source; this runs it and
// hands back what it wrote.
#pragma once

#include <string>

#include "converter/conversion.h"
#include "converter/plain_note.h"
#include "fuzz/fuzz_memory.h"

// The memory files a target's runs share, made once.
struct RunPlace {
  int output = -1;  // memory file the output is written into
  OutputFile kept;  // the output's buffer between runs
  int input = -1;   // stands in for the open input, which the run closes
  StandardErrorStandIn errors;
};

inline void MakeRunPlace(RunPlace& place) {
  place.output = MakeMemoryFile("output");
  place.input = MakeMemoryFile("input");
  place.errors = MakeStandardErrorStandIn();
  ConsoleIntoMemory();
}

struct RunResult {
  int status = 0;
  std::uint32_t notes = 0;
  std::string reason;
  std::string errors;   // what the run wrote on standard error
  std::string output;
  std::string console;  // what it wrote on standard output
};

// Converts the open files of run (its options, names and source set by the
// caller) with the plain note writer, into place's memory files.
inline RunResult ConvertInMemory(RunPlace& place, ConversionRun& run) {
  run.programName = "fuzz";
  run.input.descriptor = dup(place.input);
  OpenMemoryOutput(run.output, place.kept, place.output);
  const ConverterProfile profile{"fuzz", WritePlainNote, "fuzz", ""};
  RunResult result;
  StandardErrorIntoMemory(place.errors);
  result.status = ConvertOpenFiles(run, profile);
  StandardErrorBack(place.errors);
  CloseMemoryOutput(run.output, place.kept);
  result.output = TakeMemoryFile(place.output);
  result.errors = TakeMemoryFile(place.errors.memory);
  result.console = TakeMemoryFile(STDOUT_FILENO);
  result.notes = run.noteCount;
  result.reason = run.reason;
  return result;
}
