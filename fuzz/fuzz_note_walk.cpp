// Arbitrary bytes as the input file, walked to an output once with each
// writer; the console, the exit status and the output must be what the model
// predicts, and the input must be unchanged.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "converter/conversion.h"
#include "converter/plain_note.h"
#include "testkit/reference_model.h"
#include "testkit/test_support.h"
#include "wrap/wrapped_note.h"

namespace {

struct WalkPlace {
  std::string directory;
  std::string inputName;
  std::string outputName;
  int console = -1;  // memory file standing in for standard output
};

WalkPlace* place = nullptr;

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "note walk: %s\n", what);
  std::abort();
}

// Everything written to standard output since the last call.
std::string TakeConsole() {
  const off_t length = lseek(place->console, 0, SEEK_CUR);
  std::string text(static_cast<std::size_t>(length), '\0');
  if (length > 0 && pread(place->console, text.data(), text.size(), 0) != length) Finding("console unreadable");
  if (ftruncate(place->console, 0) != 0 || lseek(place->console, 0, SEEK_SET) != 0) Finding("console not reset");
  return text;
}

void WalkOnce(std::string_view bytes, WriteNoteOperation writeNote, const std::string& expectedOutput,
              const PredictedRun& predicted) {
  ConversionRun run;
  run.inputName = place->inputName;
  run.outputName = place->outputName;
  if (!IsOk(OpenInputFile(run.input, run.inputName))) Finding("input not opened");
  std::remove(run.outputName.c_str());
  if (!IsOk(CreateOutputFile(run.output, run.outputName))) Finding("output not created");
  const ConverterProfile profile{"fuzz", writeNote, "fuzz", ""};
  NoteSink sink = RunSink(run, profile, nullptr);
  const int status = WalkInput(run, sink);
  CloseFiles(run);

  if (status != predicted.status) Finding("exit status differs");
  if (TakeConsole() != predicted.console) Finding("console differs");
  if (run.noteCount != predicted.notes.size()) Finding("note count differs");
  if ((run.reason.empty() ? "" : run.reason + "\n") != predicted.reason) Finding("reason differs");
  if (predicted.outputErased) {
    if (PathExists(place->outputName)) Finding("output kept with no note");
  } else if (ReadFile(place->outputName) != expectedOutput) {
    Finding("output differs");
  }
  if (ReadFile(place->inputName) != bytes) Finding("input changed");
}

void RemovePlace() {
  std::remove(place->inputName.c_str());
  std::remove(place->outputName.c_str());
  rmdir(place->directory.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  place = new WalkPlace;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lmn-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Finding("no temporary directory");
  place->directory = pattern;
  place->inputName = pattern + "/in.lmn";
  place->outputName = pattern + "/out.txt";
  place->console = memfd_create("console", 0);
  if (place->console < 0 || dup2(place->console, STDOUT_FILENO) < 0) Finding("no console stand-in");
  // The stand-in is reached through standard output from now on.
  close(place->console);
  place->console = STDOUT_FILENO;
  std::atexit(RemovePlace);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  WriteFile(place->inputName, bytes);
  const PredictedRun predicted = PredictConversion(bytes, place->inputName);
  WalkOnce(bytes, WritePlainNote, ReferencePlainOutput(predicted.notes), predicted);
  WalkOnce(bytes, WriteWrappedNote, ReferenceWrappedOutput(predicted.notes), predicted);
  std::remove(place->outputName.c_str());
  return 0;
}
