// The fatal report: the one way an unhandled input/output failure ends a run.
// It depends on nothing above it: what must be finished before the report
// (the writer thread's writes, the console's gathered dots) is registered by
// the module that owns it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

// Where a fatal failure happened: segment in the high 16 bits, offset in the low.
// The values are fixed, so a report names the same place in every build.
enum class FailureSite : std::uint32_t {
  InputSizeQuery = 0x00010010,
  InputRead = 0x00010020,
  InputClose = 0x00010030,
  OutputWrite = 0x00020010,
  OutputClose = 0x00020020,
  OutputErase = 0x00020030,
  OutputEmpty = 0x00020040,
  Memory = 0x00030010,
};

// What a fatal end finishes before its report, in this order: the writes still
// under way, then the console's gathered text.
enum class FatalFlush : unsigned char { PendingWrites, ConsoleText };

// Has flush called at a fatal end, in the place which gives; a later call for
// the same place replaces the earlier.
void RegisterFatalFlush(FatalFlush which, void (*flush)());

// The status of a run whose output's reader closed the pipe: what a shell
// shows for a program ended by SIGPIPE.
inline constexpr int ClosedPipeExitStatus = 141;

// Has end called when a write fails because the reader closed its end of the
// pipe (EPIPE): after the flushes, instead of the report, before the exit with
// ClosedPipeExitStatus. Null for none.
void RegisterClosedPipeEnd(void (*end)());

// Names the program and the two files for the report's second line.
void NameFatalReport(std::string_view program, std::string_view input, std::string_view output);

// Names another output for the report, the file now being written.
void NameFatalReportOutput(std::string_view output);

// "PROGRAM: OUTPUT: what" and a line end, the output as the report names it.
std::string NamedOutputLine(std::string_view what);

// Writes "Runtime error NNN at SSSS:OOOO." on standard error, NNN the
// status's error (a system's error number, ShortReadError or
// ShortWriteError), then, once the files are named, "PROGRAM: writing NAME:
// reason" (reading, closing, removing as the site says; the reason is the
// system's, for a short write its cause), and ends the process with the low 8
// bits of the error as its status. No banner, nothing closed. A closed pipe
// is no fault: no report, the end registered for it, ClosedPipeExitStatus.
[[noreturn]] void FatalFailure(Status status, FailureSite site);

// From now on an allocation that fails (operator new, as a note's text is
// decoded or formatted) is a fatal failure, ENOMEM at FailureSite::Memory,
// not an abort: a reserve of memory set aside here is given back for the
// report and the exit's cleanup.
void ReportAllocationFailures();
