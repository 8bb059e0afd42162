#include "platform/fatal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/writer_thread.h"

namespace {

struct FatalNames {
  std::string program;
  std::string input;
  std::string output;
};

FatalNames names;

// What failed, as "writing NAME".
std::string Action(FailureSite site) {
  switch (site) {
    case FailureSite::InputSizeQuery:
    case FailureSite::InputRead:
      return "reading " + names.input;
    case FailureSite::InputClose:
      return "closing " + names.input;
    case FailureSite::OutputWrite:
      return "writing " + names.output;
    case FailureSite::OutputClose:
      return "closing " + names.output;
    case FailureSite::OutputErase:
      return "removing " + names.output;
    case FailureSite::OutputEmpty:
      return "emptying " + names.output;
  }
  return names.output;
}

// The system's reason; for a short transfer, errno tells a full disk.
std::string Reason(int errorNumber, int systemError) {
  if (errorNumber == ShortWriteError) {
    const bool told = systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG;
    return told ? std::strerror(systemError) : "short write";
  }
  if (errorNumber == ShortReadError) return "the file ended early";
  return std::strerror(errorNumber);
}

bool IsOutputSite(FailureSite site) {
  return site == FailureSite::OutputWrite || site == FailureSite::OutputClose || site == FailureSite::OutputErase ||
         site == FailureSite::OutputEmpty;
}

void WriteError(const std::string& text) {
  // Best effort: there is nobody left to tell if standard error is gone too.
  ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

}  // namespace

void NameFatalReport(std::string_view program, std::string_view input, std::string_view output) {
  names.program = program;
  names.input = input;
  names.output = output;
}

void NameFatalReportOutput(std::string_view output) { names.output = output; }

void FatalFailure(int errorNumber, FailureSite site) {
  const int systemError = errno;
  AwaitHandedOverWrites();
  ConsoleWritePending();
  const auto location = static_cast<std::uint32_t>(site);
  char report[64];
  const int length = std::snprintf(report, sizeof report, "Runtime error %03d at %04X:%04X.\n", errorNumber,
                                   static_cast<unsigned>(location >> 16), static_cast<unsigned>(location & 0xFFFF));
  if (length > 0) WriteError(std::string(report, static_cast<std::size_t>(length)));
  if (!names.program.empty()) WriteError(names.program + ": " + Action(site) + ": " + Reason(errorNumber, systemError) + "\n");
  ExitProcess(errorNumber & 0xFF);
}

void FatalIoFailure(IoResult result, FailureSite site) {
  if (result.status == IoStatus::Failed) FatalFailure(result.error, site);
  // The report tells a full disk by errno, which a write made by the writer
  // thread left in that thread: the result carries it.
  errno = result.error;
  FatalFailure(IsOutputSite(site) ? ShortWriteError : ShortReadError, site);
}
