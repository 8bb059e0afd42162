// Arbitrary bytes converted from a reader that fails every read that reaches
// the offset the first two bytes give (little-endian, 15 bits), but for the
// first read, the probe of the file, whose failure ends the process: with EIO,
// or, when the second byte's top bit is set, short, as if the file had
// shrunk to that offset. Until a read fails the run is the model's; after,
// the output holds the model's first notes, exactly those delivered, and an
// error stops the run: status 2, "Error reading input file." on the console,
// the reason naming the part whose read failed (the file header, or the note
// after those delivered) and the error, on standard error as well; a short
// read ends it as cut short, or complete where the notes delivered end there.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_run.h"
#include "testkit/reference_model.h"

namespace {

constexpr std::string_view InputName = "in.lmn";

RunPlace* place = nullptr;

[[noreturn]] void Finding(const char* what) { FuzzFinding("read failure", what); }

struct FailingBytes {
  std::string_view bytes;
  std::int64_t failFrom = 0;
  bool shrinks = false;  // a failed read is short rather than an error
  bool probed = false;   // the first read is done
  bool failed = false;
};

// Delivers at least what was asked, up to where reads fail, from memory.
Result<ByteSpan> ReadFailing(const ByteReader& reader, std::int64_t offset, std::size_t count) {
  auto& source = *static_cast<FailingBytes*>(reader.context);
  const auto size = static_cast<std::int64_t>(source.bytes.size());
  const auto* start = reinterpret_cast<const unsigned char*>(source.bytes.data());
  if (offset >= size) return {{start + size, 0, size}, {}};
  const std::int64_t wanted = offset + static_cast<std::int64_t>(count);
  const bool probe = !source.probed;
  source.probed = true;
  // Only bytes the file holds are withheld: a read past the end is short anyway.
  if (!probe && wanted > source.failFrom && source.failFrom < size) {
    source.failed = true;
    if (!source.shrinks) return {{}, FailedStatus(EIO)};
    const std::int64_t end = std::max(offset, source.failFrom);
    return {{start + offset, static_cast<std::size_t>(end - offset), end}, {}};
  }
  const std::int64_t end = std::min(size, std::max(wanted, source.failFrom));
  return {{start + offset, static_cast<std::size_t>(end - offset), end}, {}};
}

bool HoldsFailing(const ByteReader& reader, std::int64_t offset) {
  return offset >= 0 && offset < static_cast<std::int64_t>(static_cast<FailingBytes*>(reader.context)->bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  place = new RunPlace;
  MakeRunPlace(*place);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 2) return 0;
  FailingBytes failing{std::string_view(reinterpret_cast<const char*>(data + 2), size - 2), data[0] | ((data[1] & 0x7F) << 8),
                       (data[1] & 0x80) != 0};
  const ByteReader source{&failing, ReadFailing, HoldsFailing, static_cast<std::int64_t>(failing.bytes.size())};
  ConversionRun run;
  run.inputName = InputName;
  run.outputName = "out.txt";
  run.source = &source;
  const RunResult result = ConvertInMemory(*place, run);
  const int status = result.status;
  const std::string& output = result.output;
  const std::string& errors = result.errors;
  const std::string& console = result.console;

  const PredictedRun predicted = PredictConversion(failing.bytes, InputName);
  if (errors != (run.reason.empty() ? "" : "fuzz: " + run.reason + "\n")) Finding("standard error other than the reason");
  if (!failing.failed) {
    if (status != predicted.status || run.noteCount != predicted.notes.size()) Finding("a run without a failure not the model's");
    if ((run.reason.empty() ? "" : run.reason + "\n") != predicted.reason) Finding("a run without a failure with another reason");
    if (!predicted.outputErased && output != ReferencePlainOutput(predicted.notes)) Finding("a run without a failure with another output");
    return 0;
  }
  // Either way the notes delivered are the model's first ones, and the output exactly those.
  if (run.noteCount > predicted.notes.size()) Finding("notes beyond the model's delivered");
  const std::vector<ConvertedNote> delivered(predicted.notes.begin(), predicted.notes.begin() + run.noteCount);
  if (run.noteCount > 0 && output != ReferencePlainOutput(delivered)) Finding("an output other than the notes delivered");
  const std::string name(InputName);
  if (failing.shrinks) {
    // A file that shrinks under the walk: cut short where the walk met its
    // end, or complete where the notes it delivered end there (an empty
    // note's extra blocks may run past the end).
    if ((status == ExitInputRejected) == run.reason.empty() || (status != ExitInputRejected && status != ExitConverted)) {
      Finding("a shrunk file's status and reason disagree");
    }
    if (!run.reason.empty() && run.reason.rfind(name + ": cut short in ", 0) != 0) Finding("a shrunk file with another reason");
    return 0;
  }
  if (status != ExitInputRejected) Finding("a failed read not rejected");
  const std::string error = std::string(": ") + std::strerror(EIO);
  if (run.reason != name + ": reading note " + std::to_string(run.noteCount + 1) + error &&
      run.reason != name + ": reading the file header" + error) {
    Finding("a reason that does not name the failed read");
  }
  if (console.find("Error reading input file.\n") == std::string::npos) Finding("no message of the failed read");
  return 0;
}
