// Arbitrary bytes as the input, walked from memory into a memory output once
// with each writer; the console, the exit status, the notes, the reason and
// the output must be what the model predicts, and the input must be unchanged.
// An input whose notes follow each other exactly to its end is salvaged too
// (--salvage): the same status, notes and output.
#include <string>
#include <string_view>

#include "converter/conversion.h"
#include "converter/plain_note.h"
#include "fuzz/fuzz_memory.h"
#include "notesfile/notes_format.h"
#include "salvage/resync.h"
#include "testkit/reference_model.h"
#include "wrap/wrapped_note.h"

namespace {

constexpr std::string_view InputName = "in.lmn";

struct WalkPlace {
  int output = -1;  // memory file the output is written into
  OutputFile kept;  // the output's buffer between runs
};

WalkPlace* place = nullptr;

[[noreturn]] void Finding(const char* what) { FuzzFinding("note walk", what); }

void WalkOnce(std::string_view bytes, WriteNoteOperation writeNote, const std::string& expectedOutput,
              const PredictedRun& predicted, bool salvage = false) {
  const ByteReader source = MemoryByteReader(bytes);
  ConversionRun run;
  run.commandLine.salvage = salvage;
  run.inputName = InputName;
  run.outputName = "out.txt";
  run.source = &source;
  OpenMemoryOutput(run.output, place->kept, place->output);
  const ConverterProfile profile{"fuzz", writeNote, "fuzz", ""};
  NoteSink sink = RunSink(run, profile, nullptr);
  const int status = WalkInput(run, sink);
  CloseMemoryOutput(run.output, place->kept);
  const std::string output = TakeMemoryFile(place->output);

  const std::string console = TakeMemoryFile(STDOUT_FILENO);
  if (status != predicted.status) Finding("exit status differs");
  // The salvage's console says more: its own counts.
  if (!salvage && console != predicted.console) Finding("console differs");
  if (run.noteCount != predicted.notes.size()) Finding("note count differs");
  if ((run.reason.empty() ? "" : run.reason + "\n") != predicted.reason) Finding("reason differs");
  // An output that took no note is erased by the closing.
  if (predicted.outputErased != (run.noteCount == 0)) Finding("output kept or erased against the model");
  if (!predicted.outputErased && output != expectedOutput) Finding("output differs");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  place = new WalkPlace;
  place->output = MakeMemoryFile("output");
  ConsoleIntoMemory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string before(bytes);
  const PredictedRun predicted = PredictConversion(bytes, InputName);
  const std::string plainOutput = ReferencePlainOutput(predicted.notes);
  WalkOnce(bytes, WritePlainNote, plainOutput, predicted);
  WalkOnce(bytes, WriteWrappedNote, ReferenceWrappedOutput(predicted.notes), predicted);
  if (predicted.status == ExitConverted && ArchiveChainReachesEnd(MemoryByteReader(bytes), NotesFileHeaderSize)) {
    WalkOnce(bytes, WritePlainNote, plainOutput, predicted, true);
  }
  if (bytes != before) Finding("input changed");
  return 0;
}
