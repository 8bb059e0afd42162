#include "platform/fatal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/process.h"

namespace {

struct FatalNames {
  std::string program;
  std::string input;
  std::string output;
};

// Until a program name is stored here, the report has only its first line.
FatalNames names;

// The registered flushes, by FatalFlush; null where none is.
void (*flushes[2])() = {};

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
    case FailureSite::Memory:
      return "converting " + names.input;
  }
  return names.output;
}

// The system's reason; behind a short write, the cause tells a full disk.
std::string Reason(Status status) {
  if (status.error == ShortWriteError) {
    const bool told = status.cause == ENOSPC || status.cause == EDQUOT || status.cause == EFBIG;
    return told ? std::strerror(status.cause) : "short write";
  }
  if (status.error == ShortReadError) return "the file ended early";
  return std::strerror(status.error);
}

void WriteError(std::string_view text) {
  // Best effort: there is nobody left to tell if standard error is gone too.
  ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

void (*closedPipeEnd)() = nullptr;

// Given back when an allocation fails: the report's own strings need some.
// 64 KiB: the report's lines and the flushes' bookkeeping, well within it.
constexpr std::size_t AllocationReserveSize = 64 * 1024;
char* allocationReserve = nullptr;

void ReportFailedAllocation() {
  if (allocationReserve == nullptr) {
    // The report itself found none: its first line alone, made without memory.
    static const char report[] = "Runtime error 012 at 0003:0010.\n";
    WriteError(std::string_view(report, sizeof report - 1));
    ExitProcess(ENOMEM);
  }
  delete[] allocationReserve;
  allocationReserve = nullptr;
  FatalFailure(FailedStatus(ENOMEM), FailureSite::Memory);
}

}  // namespace

void ReportAllocationFailures() {
  if (allocationReserve == nullptr) allocationReserve = new (std::nothrow) char[AllocationReserveSize];
  std::set_new_handler(ReportFailedAllocation);
}

void RegisterFatalFlush(FatalFlush which, void (*flush)()) { flushes[static_cast<unsigned char>(which)] = flush; }

void RegisterClosedPipeEnd(void (*end)()) { closedPipeEnd = end; }

void NameFatalReport(std::string_view program, std::string_view input, std::string_view output) {
  names.program = program;
  names.input = input;
  names.output = output;
}

void NameFatalReportOutput(std::string_view output) { names.output = output; }

std::string NamedOutputLine(std::string_view what) {
  return names.program + ": " + names.output + ": " + std::string(what) + "\n";
}

void FatalFailure(Status status, FailureSite site) {
  const int errorNumber = status.error;
  for (void (*flush)() : flushes) {
    if (flush != nullptr) flush();
  }
  // The reader has all it wanted (head, a pager that quit): the end is quiet.
  if (errorNumber == EPIPE) {
    if (closedPipeEnd != nullptr) closedPipeEnd();
    ExitProcess(ClosedPipeExitStatus);
  }
  const auto location = static_cast<std::uint32_t>(site);
  char report[64];
  const int length = std::snprintf(report, sizeof report, "Runtime error %03d at %04X:%04X.\n", errorNumber,
                                   static_cast<unsigned>(location >> 16), static_cast<unsigned>(location & 0xFFFF));
  if (length > 0) WriteError(std::string(report, static_cast<std::size_t>(length)));
  if (!names.program.empty()) WriteError(names.program + ": " + Action(site) + ": " + Reason(status) + "\n");
  ExitProcess(errorNumber & 0xFF);
}

